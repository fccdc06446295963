/*
 * Trashes one item by renaming it, without copying its contents. After the folders are made,
 * numbered names are tried until one is free both as a record and as a file. Creating the record
 * claims the name, the rename follows, and a failed rename takes the record away again. The record
 * is therefore flushed before the item arrives beside it.
 */
#include "move-to-applications/DesktopTrash.h"

#include "platform/FileSystem.h"

#include <QByteArray>

#include <cerrno>
#include <vector>

namespace {

constexpr int maximumAttempts = 1000;

std::string lastComponent(std::string const& path)
{
    auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string parentFolder(std::string const& path)
{
    auto slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

void removeQuietly(FileSystem& fileSystem, std::string const& path)
{
    // A failed removal is swallowed so that the caller goes on with the error it was already
    // handling.
    try {
        fileSystem.removeFile(path);
    } catch (FileSystemError const&) {
    }
}

}

DesktopTrash::DesktopTrash(FileSystem& fileSystem, std::string dataHome, std::function<QDateTime()> now)
    : m_fileSystem(fileSystem)
    , m_trash(std::move(dataHome) + "/Trash")
    , m_now(std::move(now))
{
}

// The data folder too may not exist yet in a new home; what is made here is private.
void DesktopTrash::makeFolders()
{
    std::vector<std::string> folders;
    // The search starts at 1 to pass over the root slash: "/home/u/data/Trash" gives "/home",
    // "/home/u" and "/home/u/data", parents first because each folder needs the one above it.
    for (auto slash = m_trash.find('/', 1); slash != std::string::npos; slash = m_trash.find('/', slash + 1))
        folders.push_back(m_trash.substr(0, slash));
    folders.insert(folders.end(), {m_trash, filesFolder(), infoFolder()});
    for (auto const& folder : folders) {
        try {
            m_fileSystem.makeDirectory(folder, 0700);
        } catch (FileSystemError const& error) {
            if (error.error() != EEXIST)
                throw;
        }
    }
}

// "Name.AppImage", then "Name.2.AppImage", "Name.3.AppImage"…
std::string DesktopTrash::candidateName(std::string const& name, int attempt) const
{
    if (attempt == 1)
        return name;
    // The number goes before the last dot, so "a.tar.gz" becomes "a.tar.2.gz"; a leading dot
    // starts no extension, so ".profile" becomes ".profile.2".
    auto dot = name.find_last_of('.');
    if (dot == std::string::npos || dot == 0)
        return name + "." + std::to_string(attempt);
    return name.substr(0, dot) + "." + std::to_string(attempt) + name.substr(dot);
}

// False when the name is taken; the record is on disk when this returns true.
bool DesktopTrash::writeRecord(std::string const& recordPath, std::string const& originalPath)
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
        // Percent-encoding keeps a line break in the path from ending the Path line early; slashes
        // stay as they are, so "/a b" is written "/a%20b".
        auto record = QByteArray("[Trash Info]\nPath=") + QByteArray::fromStdString(originalPath).toPercentEncoding("/")
            + "\nDeletionDate=" + m_now().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")).toLatin1() + "\n";
        file->write(record.constData(), std::size_t(record.size()));
        file->sync();
        file->close();
    } catch (...) {
        // The handle is dropped before the half-written record is removed, and the first error
        // goes on to the caller.
        file.reset();
        removeQuietly(m_fileSystem, recordPath);
        throw;
    }
    return true;
}

std::string DesktopTrash::trashItem(std::string const& path)
{
    // The result is not used; an error thrown here ends the call before any folder or record is
    // made.
    m_fileSystem.linkAttributes(path);
    makeFolders();
    auto name = lastComponent(path);
    for (int attempt = 1; attempt <= maximumAttempts; ++attempt) {
        auto candidate = candidateName(name, attempt);
        auto record = infoFolder() + "/" + candidate + ".trashinfo";
        if (!writeRecord(record, path))
            continue;
        auto place = filesFolder() + "/" + candidate;
        try {
            m_fileSystem.renameNoReplace(path, place);
        } catch (FileSystemError const& error) {
            // A file can hold the name without a record, so the claim just made is withdrawn
            // before the next number is tried.
            removeQuietly(m_fileSystem, record);
            if (error.error() == EEXIST)
                continue;
            throw;
        }
        try {
            m_fileSystem.syncDirectory(filesFolder());
            m_fileSystem.syncDirectory(parentFolder(path));
        } catch (FileSystemError const&) {
            // Moved already; a folder that cannot be flushed changes nothing about that.
        }
        return place;
    }
    throw FileSystemError(EEXIST, "trash", path);
}
