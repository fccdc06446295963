/*
 * Creates a text file under the first free name in a folder and either writes it completely or
 * removes it again. The exclusive create itself decides whether a name is free, so no other
 * process can slip in between a check and the creation.
 */
#include "platform/PrivateFile.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace {

bool writeAll(int fd, QByteArray const& bytes)
{
    qsizetype written = 0;
    while (written < bytes.size()) {
        auto const n = ::write(fd, bytes.constData() + written, std::size_t(bytes.size() - written));
        if (n < 0 && errno == EINTR)
            continue;
        // A write that takes nothing counts as failure too, or the loop would never end.
        if (n <= 0)
            return false;
        written += n;
    }
    return true;
}

}

std::optional<QString> writeNewPrivateTextFile(QString const& folder, QString const& stem, QByteArray const& bytes)
{
    for (int attempt = 1; attempt < 100; ++attempt) {
        // For the stem "notes" the names run "notes.txt", "notes-2.txt" up to "notes-99.txt"; when
        // all are taken the answer is nothing.
        auto const name = attempt == 1 ? stem + QStringLiteral(".txt") : stem + u'-' + QString::number(attempt) + QStringLiteral(".txt");
        auto const path = QDir(folder).filePath(name);
        auto const encoded = QFile::encodeName(path);
        int const fd = ::open(encoded.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            return std::nullopt;
        }
        bool const complete = writeAll(fd, bytes);
        // close comes first in the condition so that the descriptor is released even after a
        // failed write; it can also report a write error that surfaced late.
        if (::close(fd) != 0 || !complete) {
            ::unlink(encoded.constData());
            return std::nullopt;
        }
        return path;
    }
    return std::nullopt;
}
