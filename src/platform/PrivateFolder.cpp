#include "platform/PrivateFolder.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr mode_t ownerOnlyFolder = S_IRWXU;
constexpr mode_t ownerOnlyFile = S_IRUSR | S_IWUSR;

QString failure(char const* step, QString const& path, int error)
{
    return QStringLiteral("The folder \"%1\" could not be %2: %3").arg(path, QString::fromLatin1(step), QString::fromLocal8Bit(std::strerror(error)));
}

std::optional<QString> makeFolder(QString const& path)
{
    auto native = QFile::encodeName(path);
    struct stat info {};
    if (::stat(native.constData(), &info) == 0)
        return S_ISDIR(info.st_mode) ? std::nullopt : std::optional(failure("created", path, ENOTDIR));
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
    if (::stat(native.constData(), &info) != 0)
        return failure("examined", clean, errno);
    // Someone else's folder is not ours to change.
    if (info.st_uid != ::geteuid() || (info.st_mode & (S_IRWXG | S_IRWXO)) == 0)
        return std::nullopt;
    if (::chmod(native.constData(), (info.st_mode & 07777) & ~mode_t(S_IRWXG | S_IRWXO)) != 0)
        return failure("protected", clean, errno);
    return std::nullopt;
}

bool makeOwnerOnly(int fileDescriptor) { return ::fchmod(fileDescriptor, ownerOnlyFile) == 0; }
