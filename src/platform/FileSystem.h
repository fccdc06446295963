#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

enum class FileType { regular, directory, symbolicLink, other };

struct FileAttributes {
    FileType type = FileType::other;
    std::int64_t size = 0;
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    unsigned mode = 0;
    unsigned owner = 0;
    // Nanoseconds since the Unix epoch, as fine as the file system keeps them.
    std::int64_t modifiedNs = 0;
    std::int64_t changedNs = 0;
    // When the item was made, where the file system keeps it (statx birth time).
    std::optional<std::int64_t> bornNs;
};

// The same item, not changed since: device, inode, size and both times alike.
bool sameIdentity(FileAttributes const& a, FileAttributes const& b);

// A refused file-system call, with its errno, the call and the path.
class FileSystemError : public std::system_error {
public:
    FileSystemError(int error, std::string const& operation, std::string const& path);
    int error() const { return code().value(); }
    std::string const& path() const { return m_path; }

private:
    std::string m_path;
};

class ReadableFile {
public:
    virtual ~ReadableFile() = default;
    // The item that was opened, as it was when opened.
    virtual FileAttributes const& attributes() const = 0;
    // Up to size bytes; 0 at the end of the file.
    virtual std::size_t read(char* buffer, std::size_t size) = 0;
    // Up to size bytes from offset on, leaving the read position alone; 0 past the end.
    virtual std::size_t readAt(char* buffer, std::size_t size, std::int64_t offset);
};

class WritableFile {
public:
    virtual ~WritableFile() = default;
    virtual void write(char const* data, std::size_t size) = 0;
    // The file as it is now.
    virtual FileAttributes attributes() = 0;
    virtual void sync() = 0;
    virtual void close() = 0;
};

// The few POSIX calls the saved clips need; paths are the bytes the system lists.
// Every call throws FileSystemError when the system refuses it.
class FileSystem {
public:
    virtual ~FileSystem() = default;

    // The item itself; a final symbolic link is not followed.
    virtual FileAttributes linkAttributes(std::string const& path) = 0;
    // The names of a folder's direct children, hidden ones included, without "." and "..".
    virtual std::vector<std::string> directoryNames(std::string const& path) = 0;
    // Opens without following a final link and without blocking on a pipe; the caller
    // checks what was opened through attributes().
    virtual std::unique_ptr<ReadableFile> openForReading(std::string const& path) = 0;
    // Fails when anything of that name exists.
    virtual std::unique_ptr<WritableFile> createFile(std::string const& path, unsigned mode) = 0;
    virtual void makeDirectory(std::string const& path, unsigned mode) = 0;
    // Fails when newPath exists.
    virtual void link(std::string const& existing, std::string const& newPath) = 0;
    // Puts from in place of to in one step, replacing it.
    virtual void replace(std::string const& from, std::string const& to) = 0;
    // Fails when to exists.
    virtual void renameNoReplace(std::string const& from, std::string const& to) = 0;
    virtual void syncDirectory(std::string const& path) = 0;
    virtual void removeFile(std::string const& path) = 0;
    // Only an empty folder.
    virtual void removeDirectory(std::string const& path) = 0;
    // Appends up to length bytes of from, starting at offset, to what was written to to,
    // without passing them through this process; answers how many, 0 where from ends.
    // Where the system cannot, it refuses (EXDEV, EOPNOTSUPP, EINVAL or ENOSYS).
    virtual std::size_t copyRange(ReadableFile& from, std::int64_t offset, WritableFile& to, std::size_t length);
};

// Asks the system to back a big buffer about to be filled with large pages, which makes
// filling it several times cheaper; a hint only.
void adviseLargeBuffer(char* data, std::size_t size);
// Makes the pages of a buffer about to be written whole all at once, rather than one by one
// as each is first written, which costs several times more on some machines; a hint only.
void populateLargeBuffer(char* data, std::size_t size);

class PosixFileSystem final : public FileSystem {
public:
    FileAttributes linkAttributes(std::string const& path) override;
    std::vector<std::string> directoryNames(std::string const& path) override;
    std::unique_ptr<ReadableFile> openForReading(std::string const& path) override;
    std::unique_ptr<WritableFile> createFile(std::string const& path, unsigned mode) override;
    void makeDirectory(std::string const& path, unsigned mode) override;
    void link(std::string const& existing, std::string const& newPath) override;
    void replace(std::string const& from, std::string const& to) override;
    void renameNoReplace(std::string const& from, std::string const& to) override;
    void syncDirectory(std::string const& path) override;
    void removeFile(std::string const& path) override;
    void removeDirectory(std::string const& path) override;
    std::size_t copyRange(ReadableFile& from, std::int64_t offset, WritableFile& to, std::size_t length) override;
};
