#pragma once

#include <QDateTime>

#include <cstdint>
#include <functional>
#include <string>

class FileSystem;
struct FileAttributes;

// The desktop's trash, as file managers keep it: the item moves into a "files" folder beside
// a ".trashinfo" record in "info" of where it was and when, so the file manager can put it
// back. Items on the home's drive go to the trash in the user's data folder; items on another
// drive to that drive's own trash at its top (".Trash/<uid>" when the drive offers a shared
// one, else ".Trash-<uid>"), since an item cannot move between drives in one step.
class DesktopTrash {
public:
    DesktopTrash(FileSystem& fileSystem, std::string dataHome, std::function<QDateTime()> now = [] { return QDateTime::currentDateTime(); });

    // Moves the item itself (a final link is not followed) and answers its place in the
    // trash. Throws FileSystemError; then the item has not moved and no record is left.
    std::string trashItem(std::string const& path);

private:
    struct Trash {
        std::string folder;
        // What the record names: the absolute path, or the path below the drive's top.
        std::string recordedPath;
    };

    Trash trashFor(std::string const& path, FileAttributes const& item);
    std::uint64_t homeTrashDevice();
    std::string topOfDrive(std::string const& path, std::uint64_t device);
    void makeFolders(std::string const& trash);
    bool writeRecord(std::string const& recordPath, std::string const& recordedPath);

    FileSystem& m_fileSystem;
    std::string m_homeTrash;
    std::function<QDateTime()> m_now;
};
