/*
 * Wraps another file system and passes the attributes it reports through shown(), with truncated()
 * to cut file times to whole seconds. Opened and created files come back in wrappers that do the
 * same and forward the reading and writing to the inner file.
 */
#include "support/WholeSecondFileSystem.h"

namespace {

std::int64_t wholeSecond(std::int64_t ns)
{
    constexpr std::int64_t second = 1'000'000'000;
    // Rounds down for times before 1970 too, where % gives a negative remainder: -1.5 s has the
    // remainder -0.5 s, which becomes 0.5 s, and the result is -2 s.
    return ns - ((ns % second) + second) % second;
}

class WholeSecondReadableFile final : public ReadableFile {
public:
    // The attributes are taken once, at opening, through m_inner, which must therefore stay
    // declared before m_attributes.
    WholeSecondReadableFile(std::unique_ptr<ReadableFile> inner, WholeSecondFileSystem const& owner)
        : m_inner(std::move(inner)), m_attributes(owner.shown(m_inner->attributes())) {}

    FileAttributes const& attributes() const override { return m_attributes; }
    std::size_t read(char* buffer, std::size_t size) override { return m_inner->read(buffer, size); }
    std::size_t readAt(char* buffer, std::size_t size, std::int64_t offset) override { return m_inner->readAt(buffer, size, offset); }
    ReadableFile& inner() { return *m_inner; }

private:
    std::unique_ptr<ReadableFile> m_inner;
    FileAttributes m_attributes;
};

class WholeSecondWritableFile final : public WritableFile {
public:
    WholeSecondWritableFile(std::unique_ptr<WritableFile> inner, WholeSecondFileSystem const& owner)
        : m_inner(std::move(inner)), m_owner(owner) {}

    void write(char const* data, std::size_t size) override { m_inner->write(data, size); }
    // Asked anew on each call, as writing changes the file's size and times.
    FileAttributes attributes() override { return m_owner.shown(m_inner->attributes()); }
    void sync() override { m_inner->sync(); }
    void close() override { m_inner->close(); }
    WritableFile& inner() { return *m_inner; }

private:
    std::unique_ptr<WritableFile> m_inner;
    // Only a reference, so the file system must outlive the files it creates.
    WholeSecondFileSystem const& m_owner;
};

} // namespace

FileAttributes WholeSecondFileSystem::truncated(FileAttributes attributes)
{
    attributes.modifiedNs = wholeSecond(attributes.modifiedNs);
    attributes.changedNs = wholeSecond(attributes.changedNs);
    if (attributes.bornNs)
        attributes.bornNs = wholeSecond(*attributes.bornNs);
    return attributes;
}

FileAttributes WholeSecondFileSystem::linkAttributes(std::string const& path)
{
    return shown(m_inner.linkAttributes(path));
}

std::unique_ptr<ReadableFile> WholeSecondFileSystem::openForReading(std::string const& path)
{
    return std::make_unique<WholeSecondReadableFile>(m_inner.openForReading(path), *this);
}

std::unique_ptr<WritableFile> WholeSecondFileSystem::createFile(std::string const& path, unsigned mode)
{
    return std::make_unique<WholeSecondWritableFile>(m_inner.createFile(path, mode), *this);
}

std::size_t WholeSecondFileSystem::copyRange(ReadableFile& from, std::int64_t offset, WritableFile& to, std::size_t length)
{
    // The wrappers come off so that the inner file system gets the files it made itself. A file of
    // another type makes the cast null and is passed on as it is.
    auto* source = dynamic_cast<WholeSecondReadableFile*>(&from);
    auto* target = dynamic_cast<WholeSecondWritableFile*>(&to);
    return m_inner.copyRange(source ? source->inner() : from, offset, target ? target->inner() : to, length);
}
