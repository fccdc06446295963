/*
 * Creates, tightens and chooses folders that only the current user may enter, reporting a failure
 * as a sentence for the user. preparePrivateFolder builds missing levels through makeFolder and
 * then strips group and other access from the last one, while tightenOwnFolder only touches a
 * folder that is already there. runtimeFolder picks the place for session files, and
 * pathInRuntimeFolder refuses the empty answer it gives on failure.
 */
#include "platform/PrivateFolder.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr mode_t ownerOnlyFolder = S_IRWXU;
constexpr mode_t ownerOnlyFile = S_IRUSR | S_IWUSR;

// Callers pass errno as an argument, so its value is taken before building the message can disturb
// it.
QString failure(char const* step, QString const& path, int error)
{
    // All three texts go into one arg call, so a "%2" inside the path is not mistaken for a
    // placeholder.
    return QStringLiteral("The folder \"%1\" could not be %2: %3").arg(path, QString::fromLatin1(step), QString::fromLocal8Bit(std::strerror(error)));
}

// Works from the bottom up: when the path is missing it first makes the parent by calling itself,
// then the folder. For "/a/b/c" with only "/a" present, "/a/b" is made before "/a/b/c", and "/a"
// keeps its mode because the recursion stops at the first level that exists.
std::optional<QString> makeFolder(QString const& path)
{
    auto native = QFile::encodeName(path);
    struct stat info {};
    if (::stat(native.constData(), &info) == 0)
        return S_ISDIR(info.st_mode) ? std::nullopt : std::optional(failure("created", path, ENOTDIR));
    // Only a missing path leads to creation; a parent that may not be searched, for example, is
    // reported at once.
    if (errno != ENOENT)
        return failure("examined", path, errno);
    auto parent = QDir::cleanPath(path + QStringLiteral("/.."));
    if (parent != path)
        if (auto error = makeFolder(parent))
            return error;
    // The umask can only take bits away; chmod gives back exactly the owner's.
    if (::mkdir(native.constData(), ownerOnlyFolder) != 0 && errno != EEXIST)
        return failure("created", path, errno);
    if (::chmod(native.constData(), ownerOnlyFolder) != 0)
        return failure("protected", path, errno);
    return std::nullopt;
}

}

std::optional<QString> preparePrivateFolder(QString const& path)
{
    auto clean = QDir::cleanPath(QDir(path).absolutePath());
    if (auto error = makeFolder(clean))
        return error;
    auto native = QFile::encodeName(clean);
    struct stat info {};
    // makeFolder does not tell whether the folder was already there, so its owner and mode are
    // read afresh.
    if (::stat(native.constData(), &info) != 0)
        return failure("examined", clean, errno);
    // Someone else's folder is not ours to change.
    if (info.st_uid != ::geteuid() || (info.st_mode & (S_IRWXG | S_IRWXO)) == 0)
        return std::nullopt;
    // The mask 07777 drops the file type bits that chmod does not take. The owner's bits stay as
    // they are: 0755 becomes 0700 and 0550 becomes 0500.
    if (::chmod(native.constData(), (info.st_mode & 07777) & ~mode_t(S_IRWXG | S_IRWXO)) != 0)
        return failure("protected", clean, errno);
    return std::nullopt;
}

std::optional<QString> tightenOwnFolder(QString const& path)
{
    // Opened without following a link, and changed through that very descriptor.
    int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    // A missing path, a plain file or a link is no failure here, since there is no folder of ours
    // to tighten.
    if (fd < 0)
        return errno == ENOENT || errno == ENOTDIR || errno == ELOOP ? std::nullopt : std::optional(failure("examined", path, errno));
    std::optional<QString> error;
    struct stat info {};
    // The message is built before close, which may overwrite errno.
    if (::fstat(fd, &info) != 0)
        error = failure("examined", path, errno);
    else if (info.st_uid == ::geteuid() && (info.st_mode & (S_IRWXG | S_IRWXO)) != 0
        && ::fchmod(fd, (info.st_mode & 07777) & ~mode_t(S_IRWXG | S_IRWXO)) != 0)
        error = failure("protected", path, errno);
    ::close(fd);
    return error;
}

bool makeOwnerOnly(int fileDescriptor) { return ::fchmod(fileDescriptor, ownerOnlyFile) == 0; }

QString standardRuntimeFolder(QString* error)
{
    return runtimeFolder(QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation), QStringLiteral("/tmp"), error);
}

QString runtimeFolder(QString const& runtimeLocation, QString const& fallbackParent, QString* error)
{
    // An empty or relative location, or the root itself, is passed over in favour of the fallback.
    if (!runtimeLocation.isEmpty() && QDir::isAbsolutePath(runtimeLocation) && QDir::cleanPath(runtimeLocation) != u"/")
        return QDir::cleanPath(runtimeLocation);
    // One fixed name per user, so that every instance of this user finds the same lock.
    auto path = QDir::cleanPath(fallbackParent) + QStringLiteral("/orlune-runtime-") + QString::number(::geteuid());
    auto native = QFile::encodeName(path);
    bool made = ::mkdir(native.constData(), ownerOnlyFolder) == 0;
    // EEXIST is the usual case from the second start on; whether the existing folder may be used
    // is settled by the checks below.
    if (!made && errno != EEXIST) {
        if (error)
            *error = failure("created", path, errno);
        return {};
    }
    // In a shared folder anyone may have made that name first: only our own private folder serves.
    struct stat info {};
    // lstat describes a link itself instead of its target, so a link fails the folder test below.
    if (::lstat(native.constData(), &info) != 0) {
        if (error)
            *error = failure("examined", path, errno);
        return {};
    }
    // A strict umask may have cut the mode of the folder just made, for example 0277 leaves 0500.
    // Only a folder made by this call is put right; the mode in info is then updated by hand so
    // that the next test sees the new state.
    if (made && S_ISDIR(info.st_mode) && (info.st_mode & 07777) != ownerOnlyFolder && ::chmod(native.constData(), ownerOnlyFolder) == 0)
        info.st_mode = S_IFDIR | ownerOnlyFolder;
    // The mode must match exactly: an existing folder with 0755 is refused, not tightened.
    if (!S_ISDIR(info.st_mode) || info.st_uid != ::geteuid() || (info.st_mode & 07777) != ownerOnlyFolder) {
        if (error)
            *error = QStringLiteral("The folder \"%1\" is not a private folder of this user's (it must be a folder, not a link, "
                                    "owned by this user, with mode 0700)").arg(path);
        return {};
    }
    return path;
}

QString pathInRuntimeFolder(QString const& runtimeFolder, QString const& name)
{
    if (runtimeFolder.isEmpty() || !QDir::isAbsolutePath(runtimeFolder) || QDir::cleanPath(runtimeFolder) == u"/")
        return {};
    return QDir::cleanPath(runtimeFolder) + QLatin1Char('/') + name;
}
