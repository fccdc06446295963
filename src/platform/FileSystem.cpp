/*
 * Wraps Linux file calls so that a refusal becomes a FileSystemError carrying errno, the call's
 * name and a path. PosixFileSystem opens descriptors and hands them to the two file classes of the
 * unnamed namespace, whose Descriptor member closes them on destruction. Attributes come either
 * from a path or from an open descriptor, and both routes fill the fields that sameIdentity
 * compares. copyRange needs both files to be of those two classes, since it works on their
 * descriptors. The two buffer functions at the end stand apart and ignore a refusal.
 */
#include "platform/FileSystem.h"

#include <cerrno>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <utility>

FileSystemError::FileSystemError(int error, std::string const& operation, std::string const& path)
    : std::system_error(error, std::generic_category(), operation + " \"" + path + "\"")
    , m_path(path)
{
}

bool sameIdentity(FileAttributes const& a, FileAttributes const& b)
{
    // The change time also moves on a chmod, so mode and owner need no comparison of their own.
    return a.type == b.type && a.device == b.device && a.inode == b.inode && a.size == b.size
        && a.modifiedNs == b.modifiedNs && a.changedNs == b.changedNs;
}

namespace {

// Reads errno as the failed call left it, so nothing that may alter errno can come between that
// call and this one. Descriptors closed by the unwinding come later and do no harm.
[[noreturn]] void fail(char const* operation, std::string const& path)
{
    throw FileSystemError(errno, operation, path);
}

FileType typeOf(unsigned mode)
{
    if (S_ISREG(mode))
        return FileType::regular;
    if (S_ISDIR(mode))
        return FileType::directory;
    if (S_ISLNK(mode))
        return FileType::symbolicLink;
    return FileType::other;
}

FileAttributes attributesOf(struct stat const& st)
{
    FileAttributes a;
    a.type = typeOf(st.st_mode);
    a.size = st.st_size;
    a.device = st.st_dev;
    a.inode = st.st_ino;
    // Keeps the permission, set-id and sticky bits and drops the type: 0100644 gives regular above
    // and 0644 here.
    a.mode = st.st_mode & 07777;
    a.owner = st.st_uid;
    // Widened before multiplying, so the product is made in 64 bits; 2 s and 5 ns give 2000000005.
    a.modifiedNs = std::int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    a.changedNs = std::int64_t(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
    return a;
}

class Descriptor {
public:
    explicit Descriptor(int fd) : m_fd(fd) {}
    Descriptor(Descriptor const&) = delete;
    Descriptor& operator=(Descriptor const&) = delete;
    ~Descriptor() { reset(); }
    int get() const { return m_fd; }
    int release() { return std::exchange(m_fd, -1); }
    void reset()
    {
        // A failed open leaves -1 here, which is skipped. The field is cleared before the close,
        // so a second reset does nothing.
        if (m_fd >= 0)
            ::close(std::exchange(m_fd, -1));
    }

private:
    int m_fd;
};

class PosixReadableFile final : public ReadableFile {
public:
    PosixReadableFile(int fd, FileAttributes attributes, std::string path)
        : m_fd(fd), m_attributes(attributes), m_path(std::move(path)) {}

    FileAttributes const& attributes() const override { return m_attributes; }

    std::size_t read(char* buffer, std::size_t size) override
    {
        for (;;) {
            // One successful call is enough, so the count may be short of size before the end of
            // the file. Only an interrupted call is repeated.
            auto n = ::read(m_fd.get(), buffer, size);
            if (n >= 0)
                return static_cast<std::size_t>(n);
            if (errno != EINTR)
                fail("read", m_path);
        }
    }

    std::size_t readAt(char* buffer, std::size_t size, std::int64_t offset) override
    {
        for (;;) {
            auto n = ::pread(m_fd.get(), buffer, size, off_t(offset));
            if (n >= 0)
                return static_cast<std::size_t>(n);
            if (errno != EINTR)
                fail("pread", m_path);
        }
    }

    int descriptor() const { return m_fd.get(); }
    std::string const& path() const { return m_path; }

private:
    Descriptor m_fd;
    FileAttributes m_attributes;
    std::string m_path;
};

class PosixWritableFile final : public WritableFile {
public:
    PosixWritableFile(int fd, std::string path) : m_fd(fd), m_path(std::move(path)) {}

    void write(char const* data, std::size_t size) override
    {
        // The system may take only part: of 10 bytes with 6 taken, data moves on by 6 and 4 remain
        // for the next turn.
        while (size > 0) {
            auto n = ::write(m_fd.get(), data, size);
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                fail("write", m_path);
            }
            data += n;
            size -= static_cast<std::size_t>(n);
        }
    }

    FileAttributes attributes() override
    {
        struct stat st {};
        if (::fstat(m_fd.get(), &st) != 0)
            fail("fstat", m_path);
        return attributesOf(st);
    }

    void sync() override
    {
        if (::fsync(m_fd.get()) != 0)
            fail("fsync", m_path);
    }

    void close() override
    {
        // Released first, so the destructor cannot close the same number again. An interrupted
        // close is not repeated, because Linux has freed the descriptor by then and another thread
        // may already have been given its number.
        if (::close(m_fd.release()) != 0 && errno != EINTR)
            fail("close", m_path);
    }

    int descriptor() const { return m_fd.get(); }

private:
    Descriptor m_fd;
    std::string m_path;
};

} // namespace

std::size_t ReadableFile::readAt(char*, std::size_t, std::int64_t)
{
    throw FileSystemError(EOPNOTSUPP, "pread", {});
}

std::size_t FileSystem::copyRange(ReadableFile&, std::int64_t, WritableFile&, std::size_t)
{
    throw FileSystemError(EOPNOTSUPP, "copy_file_range", {});
}

FileAttributes PosixFileSystem::linkAttributes(std::string const& path)
{
    struct statx sx {};
    if (::statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS | STATX_BTIME, &sx) != 0) {
        // Only a kernel without statx leads to lstat, which leaves bornNs empty; other errors,
        // such as a missing file, are reported at once.
        if (errno != ENOSYS)
            fail("statx", path);
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0)
            fail("lstat", path);
        return attributesOf(st);
    }
    FileAttributes a;
    a.type = typeOf(sx.stx_mode);
    a.size = std::int64_t(sx.stx_size);
    // Joined into the form st_dev has, so that sameIdentity can match these attributes with those
    // of an opened file.
    a.device = makedev(sx.stx_dev_major, sx.stx_dev_minor);
    a.inode = sx.stx_ino;
    a.mode = sx.stx_mode & 07777;
    a.owner = sx.stx_uid;
    auto ns = [](struct statx_timestamp const& t) { return std::int64_t(t.tv_sec) * 1000000000 + t.tv_nsec; };
    a.modifiedNs = ns(sx.stx_mtime);
    a.changedNs = ns(sx.stx_ctime);
    // The kernel clears this bit where the file system keeps no birth time.
    if (sx.stx_mask & STATX_BTIME)
        a.bornNs = ns(sx.stx_btime);
    return a;
}

std::vector<std::string> PosixFileSystem::directoryNames(std::string const& path)
{
    Descriptor fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (fd.get() < 0)
        fail("open", path);
    DIR* dir = ::fdopendir(fd.get());
    if (!dir)
        fail("fdopendir", path);
    // The stream owns the descriptor from here on and closedir closes it; keeping it in fd as well
    // would close it twice.
    fd.release();
    std::unique_ptr<DIR, int (*)(DIR*)> owner(dir, ::closedir);
    std::vector<std::string> names;
    for (;;) {
        // readdir answers null both at the end and on an error, and only errno tells them apart.
        // It is cleared on each turn because storing a name may change it.
        errno = 0;
        auto* entry = ::readdir(dir);
        if (!entry) {
            if (errno != 0)
                fail("readdir", path);
            return names;
        }
        std::string name(entry->d_name);
        if (name != "." && name != "..")
            names.push_back(std::move(name));
    }
}

std::unique_ptr<ReadableFile> PosixFileSystem::openForReading(std::string const& path)
{
    Descriptor fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (fd.get() < 0)
        fail("open", path);
    // Asked of the descriptor, not the path, so the attributes belong to the opened item even if
    // the name has since been given to another.
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0)
        fail("fstat", path);
    // The descriptor stays non-blocking; on a regular file that changes nothing.
    return std::make_unique<PosixReadableFile>(fd.release(), attributesOf(st), path);
}

std::unique_ptr<WritableFile> PosixFileSystem::createFile(std::string const& path, unsigned mode)
{
    // The process's umask still takes bits away from mode.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd < 0)
        fail("create", path);
    return std::make_unique<PosixWritableFile>(fd, path);
}

void PosixFileSystem::makeDirectory(std::string const& path, unsigned mode)
{
    if (::mkdir(path.c_str(), mode) != 0)
        fail("mkdir", path);
}

void PosixFileSystem::link(std::string const& existing, std::string const& newPath)
{
    // The error names newPath even when existing is the one at fault.
    if (::link(existing.c_str(), newPath.c_str()) != 0)
        fail("link", newPath);
}

void PosixFileSystem::replace(std::string const& from, std::string const& to)
{
    if (::rename(from.c_str(), to.c_str()) != 0)
        fail("rename", to);
}

void PosixFileSystem::renameNoReplace(std::string const& from, std::string const& to)
{
#ifndef RENAME_NOREPLACE
    constexpr unsigned RENAME_NOREPLACE = 1;
#endif
    if (::syscall(SYS_renameat2, AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) != 0)
        fail("renameat2", to);
}

void PosixFileSystem::syncDirectory(std::string const& path)
{
    // Syncing a file does not by itself make its directory entry durable; this does so for names
    // added, renamed or removed in the folder.
    Descriptor fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.get() < 0)
        fail("open", path);
    if (::fsync(fd.get()) != 0)
        fail("fsync", path);
}

void PosixFileSystem::removeFile(std::string const& path)
{
    if (::unlink(path.c_str()) != 0)
        fail("unlink", path);
}

void PosixFileSystem::removeDirectory(std::string const& path)
{
    if (::rmdir(path.c_str()) != 0)
        fail("rmdir", path);
}

std::size_t PosixFileSystem::copyRange(ReadableFile& from, std::int64_t offset, WritableFile& to, std::size_t length)
{
    auto* source = dynamic_cast<PosixReadableFile*>(&from);
    auto* target = dynamic_cast<PosixWritableFile*>(&to);
    if (!source || !target)
        throw FileSystemError(EOPNOTSUPP, "copy_file_range", {});
    for (;;) {
        // Set anew on each attempt, as the call moves it. Passing it leaves the source's read
        // position alone, while the null target offset writes at the target's own position and
        // advances it.
        loff_t position = offset;
        auto n = ::copy_file_range(source->descriptor(), &position, target->descriptor(), nullptr, length, 0);
        if (n >= 0)
            return static_cast<std::size_t>(n);
        if (errno != EINTR)
            fail("copy_file_range", source->path());
    }
}

void adviseLargeBuffer(char* data, std::size_t size)
{
    constexpr std::uintptr_t largePage = 2 * 1024 * 1024;
    // Rounded inwards to whole large pages: a buffer at 3 MiB of 6 MiB gives 4 to 8 MiB. One lying
    // inside a single large page gives an end below begin, whose difference would wrap, hence the
    // test.
    auto begin = (reinterpret_cast<std::uintptr_t>(data) + largePage - 1) & ~(largePage - 1);
    auto end = (reinterpret_cast<std::uintptr_t>(data) + size) & ~(largePage - 1);
    if (end > begin)
        ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

void populateLargeBuffer(char* data, std::size_t size)
{
#ifndef MADV_POPULATE_WRITE
    constexpr int MADV_POPULATE_WRITE = 23;
#endif
    // A small buffer is mostly made of pages already in use.
    constexpr std::size_t populatedFrom = 64 * 1024;
    if (size < populatedFrom)
        return;
    static std::uintptr_t const page = std::uintptr_t(::sysconf(_SC_PAGESIZE));
    // Pages shared with neighbouring data are left out: with 4096-byte pages, 65536 bytes at 4100
    // give 8192 to 69632, which is 15 pages. The mask needs a power of two.
    auto begin = (reinterpret_cast<std::uintptr_t>(data) + page - 1) & ~(page - 1);
    auto end = (reinterpret_cast<std::uintptr_t>(data) + size) & ~(page - 1);
    // An older system refuses the request, and the pages are then made as they are written.
    if (end > begin)
        ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_POPULATE_WRITE);
}
