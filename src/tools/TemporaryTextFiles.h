#pragma once

#include <QDateTime>
#include <QString>

#include <functional>

class Workspace;

// Texts handed to the desktop's text editor go through files only this user can read, in a
// private folder of the user's runtime folder that goes away with this object (at quit).
class TemporaryTextFiles {
public:
    using Clock = std::function<QDateTime()>;

    explicit TemporaryTextFiles(Workspace& workspace, QString runtimeFolder = standardRuntimeFolder(),
        Clock now = &QDateTime::currentDateTimeUtc);
    ~TemporaryTextFiles();
    TemporaryTextFiles(TemporaryTextFiles const&) = delete;
    TemporaryTextFiles& operator=(TemporaryTextFiles const&) = delete;

    // Writes the text to "clip-<seconds>.txt" and opens it with the default application
    // for plain text; false when the file could not be written or nothing opened it.
    bool openInEditor(QString const& text);
    // Empty until the first file is written.
    QString folder() const { return m_folder; }

    static QString standardRuntimeFolder();

private:
    bool makeFolder();
    QString writeFile(QByteArray const& bytes);

    Workspace& m_workspace;
    QString m_runtimeFolder;
    Clock m_now;
    QString m_folder;
};
