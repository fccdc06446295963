/*
 * Moves one item into a trash folder by renaming it, so its contents are not copied. trashItem
 * first picks a trash on the item's own drive and makes its folders. It then tries one candidate
 * name after another: writing the record reserves the name, and the rename follows. A name taken
 * in "info" or in "files" leads to the next candidate, while another failure takes the record away
 * again and reaches the caller.
 */
#include "move-to-applications/DesktopTrash.h"

#include "platform/FileSystem.h"

#include <QByteArray>

#include <cerrno>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int maximumAttempts = 1000;

std::string lastComponent(std::string const& path)
{
    auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// "/a/b" gives "/a", "/a" gives "/" and a bare "a" gives ".". Both "/" and "." lead back to
// themselves, so the loops that climb with this must stop there.
std::string parentFolder(std::string const& path)
{
    auto slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// "Name.AppImage", then "Name.2.AppImage", "Name.3.AppImage"…
std::string candidateName(std::string const& name, int attempt)
{
    if (attempt == 1)
        return name;
    // The number goes before the last dot to keep the extension: "a.tar.gz" at attempt 2 becomes
    // "a.tar.2.gz". A name with no dot, or with just a leading one, gets it at the end, as in
    // ".profile.2".
    auto dot = name.find_last_of('.');
    if (dot == std::string::npos || dot == 0)
        return name + "." + std::to_string(attempt);
    return name.substr(0, dot) + "." + std::to_string(attempt) + name.substr(dot);
}

// Used while another error is being handled, so a failed removal must not replace the error the
// caller is to see.
void removeQuietly(FileSystem& fileSystem, std::string const& path)
{
    try {
        fileSystem.removeFile(path);
    } catch (FileSystemError const&) {
    }
}

}

DesktopTrash::DesktopTrash(FileSystem& fileSystem, std::string dataHome, std::function<QDateTime()> now)
    : m_fileSystem(fileSystem)
    , m_homeTrash(std::move(dataHome) + "/Trash")
    , m_now(std::move(now))
{
}

// The drive the home trash is on, or will be once made.
std::uint64_t DesktopTrash::homeTrashDevice()
{
    // Climbs until a folder exists, since the trash may not have been made yet. Only ENOENT goes
    // on upwards; a folder that cannot be examined for another reason ends the search with that
    // error.
    for (auto folder = m_homeTrash;; folder = parentFolder(folder)) {
        try {
            return m_fileSystem.linkAttributes(folder).device;
        } catch (FileSystemError const& error) {
            if (error.error() != ENOENT || folder == "/" || folder == ".")
                throw;
        }
    }
}

// The highest folder above the path that is still on the item's drive.
std::string DesktopTrash::topOfDrive(std::string const& path, std::uint64_t device)
{
    auto top = parentFolder(path);
    while (top != "/" && top != ".") {
        auto above = parentFolder(top);
        // A change of device marks the mount point. For "/media/usb/a/b.iso" the climb goes from
        // "/media/usb/a" to "/media/usb" and stops there when "/media" is on another device.
        if (m_fileSystem.linkAttributes(above).device != device)
            break;
        top = above;
    }
    return top;
}

DesktopTrash::Trash DesktopTrash::trashFor(std::string const& path, FileAttributes const& item)
{
    if (item.device == homeTrashDevice())
        return {m_homeTrash, path};
    auto top = topOfDrive(path, item.device);
    // Skips the top and its slash: with top "/media/usb", 11 characters go and "a/b.iso" is left.
    // The top "/" is itself the slash, so there just 1 goes.
    auto below = path.substr(top == "/" ? 1 : top.size() + 1);
    auto user = std::to_string(::getuid());
    try {
        // A shared trash is a real folder with the sticky bit, so that no user can empty another's.
        auto shared = m_fileSystem.linkAttributes(top + "/.Trash");
        if (shared.type == FileType::directory && (shared.mode & S_ISVTX))
            return {top + "/.Trash/" + user, below};
    } catch (FileSystemError const&) {
    }
    return {(top == "/" ? std::string() : top) + "/.Trash-" + user, below};
}

// Parents missing on the way (the data folder of a new home) are made too, private.
void DesktopTrash::makeFolders(std::string const& trash)
{
    std::vector<std::string> folders;
    // Starting at 1 passes over the root slash. "/a/b/Trash" yields "/a" and "/a/b", so parents
    // are made before what they hold.
    for (auto slash = trash.find('/', 1); slash != std::string::npos; slash = trash.find('/', slash + 1))
        folders.push_back(trash.substr(0, slash));
    folders.insert(folders.end(), {trash, trash + "/files", trash + "/info"});
    for (auto const& folder : folders) {
        try {
            m_fileSystem.makeDirectory(folder, 0700);
        } catch (FileSystemError const& error) {
            if (error.error() != EEXIST)
                throw;
        }
    }
}

// False when the name is taken; the record is on disk when this returns true.
bool DesktopTrash::writeRecord(std::string const& recordPath, std::string const& recordedPath)
{
    std::unique_ptr<WritableFile> file;
    try {
        file = m_fileSystem.createFile(recordPath, 0600);
    } catch (FileSystemError const& error) {
        if (error.error() == EEXIST)
            return false;
        throw;
    }
    try {
        // Encoding keeps a line break in a file name from ending the Path line early; "/" is left
        // as it is.
        auto record = QByteArray("[Trash Info]\nPath=") + QByteArray::fromStdString(recordedPath).toPercentEncoding("/")
            + "\nDeletionDate=" + m_now().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")).toLatin1() + "\n";
        file->write(record.constData(), std::size_t(record.size()));
        file->sync();
        file->close();
    } catch (...) {
        file.reset();
        removeQuietly(m_fileSystem, recordPath);
        throw;
    }
    return true;
}

std::string DesktopTrash::trashItem(std::string const& path)
{
    auto trash = trashFor(path, m_fileSystem.linkAttributes(path));
    makeFolders(trash.folder);
    auto name = lastComponent(path);
    for (int attempt = 1; attempt <= maximumAttempts; ++attempt) {
        auto candidate = candidateName(name, attempt);
        auto record = trash.folder + "/info/" + candidate + ".trashinfo";
        if (!writeRecord(record, trash.recordedPath))
            continue;
        auto place = trash.folder + "/files/" + candidate;
        try {
            // "files" can hold a name that has no record in "info", so a reserved name may still
            // collide here. The record is then dropped before the next number is tried.
            m_fileSystem.renameNoReplace(path, place);
        } catch (FileSystemError const& error) {
            removeQuietly(m_fileSystem, record);
            if (error.error() == EEXIST)
                continue;
            throw;
        }
        try {
            m_fileSystem.syncDirectory(trash.folder + "/files");
            m_fileSystem.syncDirectory(parentFolder(path));
        } catch (FileSystemError const&) {
            // Moved already; a folder that cannot be flushed changes nothing about that.
        }
        return place;
    }
    throw FileSystemError(EEXIST, "trash", path);
}
