#pragma once

#include "platform/FileSystem.h"

// A file system that keeps file times to the whole second, as FAT, ext4 with small inodes
// and some network and FUSE file systems do: every time it reports has no sub-second part.
// Everything else is the inner file system's. With `wholeSeconds` unset, times show as the
// inner system keeps them, as on one device that shows both (a union of two file systems).
class WholeSecondFileSystem final : public FileSystem {
public:
    explicit WholeSecondFileSystem(FileSystem& inner) : m_inner(inner) {}

    bool wholeSeconds = true;
    static FileAttributes truncated(FileAttributes attributes);
    FileAttributes shown(FileAttributes attributes) const { return wholeSeconds ? truncated(attributes) : attributes; }

    FileAttributes linkAttributes(std::string const& path) override;
    std::vector<std::string> directoryNames(std::string const& path) override { return m_inner.directoryNames(path); }
    std::unique_ptr<ReadableFile> openForReading(std::string const& path) override;
    std::unique_ptr<WritableFile> createFile(std::string const& path, unsigned mode) override;
    void makeDirectory(std::string const& path, unsigned mode) override { m_inner.makeDirectory(path, mode); }
    void link(std::string const& existing, std::string const& newPath) override { m_inner.link(existing, newPath); }
    void replace(std::string const& from, std::string const& to) override { m_inner.replace(from, to); }
    void renameNoReplace(std::string const& from, std::string const& to) override { m_inner.renameNoReplace(from, to); }
    void syncDirectory(std::string const& path) override { m_inner.syncDirectory(path); }
    void removeFile(std::string const& path) override { m_inner.removeFile(path); }
    void removeDirectory(std::string const& path) override { m_inner.removeDirectory(path); }
    std::size_t copyRange(ReadableFile& from, std::int64_t offset, WritableFile& to, std::size_t length) override;

private:
    FileSystem& m_inner;
};
