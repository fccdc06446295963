#pragma once

#include <QDateTime>

#include <functional>
#include <string>

class FileSystem;

// The desktop's trash in the user's data folder, as file managers keep it: the item moves
// into "files" beside a ".trashinfo" record in "info" of where it was and when, so the file
// manager can put it back.
class DesktopTrash {
public:
    DesktopTrash(FileSystem& fileSystem, std::string dataHome, std::function<QDateTime()> now = [] { return QDateTime::currentDateTime(); });

    // Moves the item itself (a final link is not followed) and answers its place in the
    // trash. Throws FileSystemError; then the item has not moved and no record is left.
    // An item on another file system than the trash is refused (EXDEV).
    std::string trashItem(std::string const& path);

    std::string filesFolder() const { return m_trash + "/files"; }
    std::string infoFolder() const { return m_trash + "/info"; }

private:
    void makeFolders();
    std::string candidateName(std::string const& name, int attempt) const;
    bool writeRecord(std::string const& recordPath, std::string const& originalPath);

    FileSystem& m_fileSystem;
    std::string m_trash;
    std::function<QDateTime()> m_now;
};
