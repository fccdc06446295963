#pragma once

#include "platform/FileSystem.h"

#include <functional>
#include <string>
#include <vector>

enum class FileStep {
    linkAttributes, directoryNames, openForReading, read,
    createFile, write, syncFile, closeFile,
    makeDirectory, link, replace, renameNoReplace, syncDirectory, removeFile, removeDirectory,
    copyRange,
};

// The real file system with faults on demand: before each call the hook runs, and a
// call chosen by failAt throws the given errno instead of reaching the system.
class FaultyFileSystem final : public FileSystem {
public:
    using Hook = std::function<void(FileStep, std::string const& path)>;

    explicit FaultyFileSystem(FileSystem& inner) : m_inner(inner) {}

    // The occurrence-th later call of the step (on a path containing pathPart) fails.
    void failAt(FileStep step, int error, std::string pathPart = {}, int occurrence = 1);
    void setHook(Hook hook) { m_hook = std::move(hook); }
    int count(FileStep step) const;
    std::vector<std::pair<FileStep, std::string>> const& calls() const { return m_calls; }

    void before(FileStep step, std::string const& path);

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
    // The path is the source's.
    std::size_t copyRange(ReadableFile& from, std::int64_t offset, WritableFile& to, std::size_t length) override;

private:
    struct Fault {
        FileStep step;
        int error;
        std::string pathPart;
        int remaining;
    };

    FileSystem& m_inner;
    Hook m_hook;
    std::vector<Fault> m_faults;
    std::vector<std::pair<FileStep, std::string>> m_calls;
};
