/*
 * Passes file operations on to another file system, logging them and failing chosen ones. The
 * overrides first hand their step and path to `before`, which logs the call, runs the hook and may
 * throw; only then is the inner system called, so an injected failure has no effect on disk.
 * Opened and created files come back wrapped, so that their reads, writes, syncs and closes go
 * through the same log and faults.
 */
#include "support/FaultyFileSystem.h"

#include <algorithm>

namespace {

// Both kinds of read are reported as FileStep::read, under the path the file was opened with. The
// file refers back to the file system, which must outlive it.
class FaultyReadableFile final : public ReadableFile {
public:
    FaultyReadableFile(FaultyFileSystem& fs, std::unique_ptr<ReadableFile> inner, std::string path)
        : m_fs(fs), m_inner(std::move(inner)), m_path(std::move(path)) {}

    FileAttributes const& attributes() const override { return m_inner->attributes(); }
    std::size_t read(char* buffer, std::size_t size) override
    {
        m_fs.before(FileStep::read, m_path);
        return m_inner->read(buffer, size);
    }
    std::size_t readAt(char* buffer, std::size_t size, std::int64_t offset) override
    {
        m_fs.before(FileStep::read, m_path);
        return m_inner->readAt(buffer, size, offset);
    }
    ReadableFile& inner() { return *m_inner; }
    std::string const& path() const { return m_path; }

private:
    FaultyFileSystem& m_fs;
    std::unique_ptr<ReadableFile> m_inner;
    std::string m_path;
};

// Steps are reported under the path given at creation, even after the file has been renamed, so a
// fault for a later write must name the old path.
class FaultyWritableFile final : public WritableFile {
public:
    FaultyWritableFile(FaultyFileSystem& fs, std::unique_ptr<WritableFile> inner, std::string path)
        : m_fs(fs), m_inner(std::move(inner)), m_path(std::move(path)) {}

    void write(char const* data, std::size_t size) override
    {
        m_fs.before(FileStep::write, m_path);
        m_inner->write(data, size);
    }
    FileAttributes attributes() override { return m_inner->attributes(); }
    void sync() override
    {
        m_fs.before(FileStep::syncFile, m_path);
        m_inner->sync();
    }
    void close() override
    {
        // An injected error here leaves the inner file without its close call.
        m_fs.before(FileStep::closeFile, m_path);
        m_inner->close();
    }
    WritableFile& inner() { return *m_inner; }

private:
    FaultyFileSystem& m_fs;
    std::unique_ptr<WritableFile> m_inner;
    std::string m_path;
};

} // namespace

// Faults add up, and each fires once. An occurrence of zero or less would never fire.
void FaultyFileSystem::failAt(FileStep step, int error, std::string pathPart, int occurrence)
{
    m_faults.push_back({step, error, std::move(pathPart), occurrence});
}

// Includes calls that were made to fail, as they are logged before the fault is thrown.
int FaultyFileSystem::count(FileStep step) const
{
    return static_cast<int>(std::count_if(m_calls.begin(), m_calls.end(), [step](auto const& c) { return c.first == step; }));
}

void FaultyFileSystem::before(FileStep step, std::string const& path)
{
    m_calls.emplace_back(step, path);
    // The hook runs ahead of the fault search, so it can call failAt for the very call it is told
    // of. If it throws, the operation is not carried out.
    if (m_hook)
        m_hook(step, path);
    for (auto& fault : m_faults) {
        // An empty pathPart is found in every path, so such a fault matches on the step alone.
        // Spent faults stay in the list with remaining at 0 and are passed over.
        if (fault.step != step || fault.remaining <= 0 || path.find(fault.pathPart) == std::string::npos)
            continue;
        // With an occurrence of 3, matching calls take remaining to 2, 1 and 0, and the third
        // throws. The throw ends the loop, so faults further down the list do not count this call:
        // two equal faults with occurrence 1 fail two calls in a row.
        if (--fault.remaining == 0)
            throw FileSystemError(fault.error, "injected", path);
    }
}

FileAttributes FaultyFileSystem::linkAttributes(std::string const& path)
{
    before(FileStep::linkAttributes, path);
    return m_inner.linkAttributes(path);
}

std::vector<std::string> FaultyFileSystem::directoryNames(std::string const& path)
{
    before(FileStep::directoryNames, path);
    return m_inner.directoryNames(path);
}

std::unique_ptr<ReadableFile> FaultyFileSystem::openForReading(std::string const& path)
{
    before(FileStep::openForReading, path);
    return std::make_unique<FaultyReadableFile>(*this, m_inner.openForReading(path), path);
}

std::unique_ptr<WritableFile> FaultyFileSystem::createFile(std::string const& path, unsigned mode)
{
    before(FileStep::createFile, path);
    return std::make_unique<FaultyWritableFile>(*this, m_inner.createFile(path, mode), path);
}

void FaultyFileSystem::makeDirectory(std::string const& path, unsigned mode)
{
    before(FileStep::makeDirectory, path);
    m_inner.makeDirectory(path, mode);
}

void FaultyFileSystem::link(std::string const& existing, std::string const& newPath)
{
    // Operations with two paths, here and in the two renames below, are reported under the
    // destination, and a pathPart is matched against that alone.
    before(FileStep::link, newPath);
    m_inner.link(existing, newPath);
}

void FaultyFileSystem::replace(std::string const& from, std::string const& to)
{
    before(FileStep::replace, to);
    m_inner.replace(from, to);
}

void FaultyFileSystem::renameNoReplace(std::string const& from, std::string const& to)
{
    before(FileStep::renameNoReplace, to);
    m_inner.renameNoReplace(from, to);
}

void FaultyFileSystem::syncDirectory(std::string const& path)
{
    before(FileStep::syncDirectory, path);
    m_inner.syncDirectory(path);
}

void FaultyFileSystem::removeFile(std::string const& path)
{
    before(FileStep::removeFile, path);
    m_inner.removeFile(path);
}

void FaultyFileSystem::removeDirectory(std::string const& path)
{
    before(FileStep::removeDirectory, path);
    m_inner.removeDirectory(path);
}

std::size_t FaultyFileSystem::copyRange(ReadableFile& from, std::int64_t offset, WritableFile& to, std::size_t length)
{
    // The inner system gets its own file objects back instead of the wrappers. A source that is
    // not wrapped is passed as it is and reported with an empty path, so only a fault without a
    // pathPart can match it. The copy is logged as one copyRange, not as reads and writes.
    auto* source = dynamic_cast<FaultyReadableFile*>(&from);
    auto* target = dynamic_cast<FaultyWritableFile*>(&to);
    before(FileStep::copyRange, source ? source->path() : std::string());
    return m_inner.copyRange(source ? source->inner() : from, offset, target ? target->inner() : to, length);
}
