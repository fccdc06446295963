#pragma once

#include <QString>

#include <utility>

// The part of an error about the saved clips that names the file it concerns, so that the
// console can say where to look; the texts shown to the user do not change with it.
class FileConcern {
public:
    // Empty when no one file is concerned.
    QString const& file() const { return m_file; }
    // The first file named stays: it is the most precise.
    void concern(QString const& file)
    {
        if (m_file.isEmpty())
            m_file = file;
    }

private:
    QString m_file;
};

template<class Error>
Error concerning(Error error, QString const& file)
{
    error.concern(file);
    return error;
}

// Runs `work` on one file: an error that names no file yet then names this one.
template<class Work>
decltype(auto) aboutFile(QString const& file, Work&& work)
{
    try {
        return std::forward<Work>(work)();
    } catch (FileConcern& error) {
        error.concern(file);
        throw;
    }
}
