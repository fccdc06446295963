/*
 * Opens a lock file, tries an exclusive flock on it without waiting, and hands the open descriptor
 * to an object whose destruction closes it and so frees the lock.
 */
#include "app/OtherInstanceLock.h"

#include "platform/PrivateFolder.h"

#include <QFile>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

OtherInstanceLock::Result OtherInstanceLock::acquire(QString const& path)
{
    if (path.isEmpty())
        return {nullptr, false, QStringLiteral("there is no runtime folder for the lock")};
    auto name = QFile::encodeName(path);
    // Close-on-exec: a program we start must not keep the lock after we quit.
    int fd = ::open(name.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
    if (fd < 0)
        return {nullptr, false, QStringLiteral("%1: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno)))};
    struct stat info {};
    // A FIFO or a device node can open without an error; just a regular file goes on to be locked.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return {nullptr, false, QStringLiteral("%1: not a regular file").arg(path)};
    }
    int result;
    do {
        result = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (result != 0 && errno == EINTR);
    if (result != 0) {
        // Kept before close, which may overwrite errno.
        int error = errno;
        ::close(fd);
        // Someone else holding the lock is an ordinary answer with no error text; other failures
        // carry the reason.
        if (error == EWOULDBLOCK)
            return {nullptr, true, {}};
        return {nullptr, false, QStringLiteral("%1: %2").arg(path, QString::fromLocal8Bit(std::strerror(error)))};
    }
    return {std::unique_ptr<OtherInstanceLock>(new OtherInstanceLock(fd)), false, {}};
}

QString OtherInstanceLock::standardPath(QString const& runtimeFolder, QString const& identifier)
{
    auto name = identifier;
    name.replace(u'/', u'_');
    // ".x" becomes "orlune.x.lock", and "a/b" has already become "a_b", so the name stays one path
    // component.
    if (name.isEmpty() || name.startsWith(u'.'))
        name.prepend(QStringLiteral("orlune"));
    return pathInRuntimeFolder(runtimeFolder, name + QStringLiteral(".lock"));
}

OtherInstanceLock::~OtherInstanceLock() { ::close(m_fd); }
