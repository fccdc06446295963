#include "store/StartupHistoryBackup.h"

#include "store/CanonicalText.h"
#include "store/Sha256.h"
#include "store/StreamingJSONCheck.h"

#include <QByteArrayView>

#include <algorithm>
#include <map>
#include <cerrno>

namespace StartupHistoryBackup {

namespace {

void sortByCanonicalOrder(std::vector<Entry>& entries, std::vector<QString>& directories)
{
    auto keyed = [](auto& list, auto pathOf) {
        std::vector<std::pair<std::string, std::size_t>> keys;
        keys.reserve(list.size());
        for (std::size_t i = 0; i < list.size(); ++i)
            keys.emplace_back(canonicalOrderKey(pathOf(list[i])), i);
        std::stable_sort(keys.begin(), keys.end(), [](auto const& a, auto const& b) { return a.first < b.first; });
        std::remove_reference_t<decltype(list)> sorted;
        sorted.reserve(list.size());
        for (auto const& k : keys)
            sorted.push_back(std::move(list[k.second]));
        list = std::move(sorted);
    };
    keyed(entries, [](Entry const& e) { return e.path; });
    keyed(directories, [](QString const& d) { return d; });
}

constexpr std::size_t readPiece = 1024 * 1024;
// Whole files are read into buffers with room to spare, which also lets a reader that
// scans in blocks (ParsedJSON) work on them in place.
constexpr qsizetype spareRoom = 64;
// What one open may hold of kept files at once, beyond which files are read twice. The
// files kept are the ones an open reads whole anyway, so reading them twice would only
// cost time: no bound short of the address space.
constexpr std::int64_t keptBudget = std::int64_t(1) << 46;

struct Keeper {
    std::function<bool(QString const&)> const& wanted;
    KeptFiles& files;
    std::int64_t budgetLeft;
};

// Reads the whole file into memory in the same pieces as a hashed walk, hashing each piece
// as it arrives, so the bytes kept are exactly the bytes hashed.
Entry keptEntry(QString const& relativePath, QString const& path, FileSystem& fileSystem, Keeper& keeper)
{
    auto file = fileSystem.openForReading(fileSystemPath(path));
    if (file->attributes().type != FileType::regular)
        throw Failure(Failure::unsupportedPath);
    // A file that cannot be read is refused at its first bad byte, however big it is.
    StreamingJSONCheck check(relativePath.toStdString());
    auto expected = std::max<std::int64_t>(file->attributes().size, 0);
    QByteArray bytes;
    bytes.resize(qsizetype(expected) + spareRoom);
    adviseLargeBuffer(bytes.data(), std::size_t(bytes.size()));
    Sha256 hash;
    qsizetype filled = 0;
    for (;;) {
        if (filled == bytes.size())
            bytes.resize(bytes.size() * 2 + 4096);
        auto room = std::min<std::size_t>(readPiece, std::size_t(bytes.size() - filled));
        auto n = file->read(bytes.data() + filled, room);
        if (n == 0)
            break;
        hash.update(bytes.data() + filled, n);
        check.feed(bytes.data() + filled, n);
        filled += qsizetype(n);
    }
    check.finish();
    bytes.truncate(filled);
    auto digest = hash.hexDigest();
    keeper.budgetLeft -= filled;
    keeper.files.keep(relativePath, std::move(bytes), digest);
    return Entry{relativePath, filled, digest};
}

Entry hashedEntry(QString const& relativePath, QString const& path, std::int64_t listedSize, FileSystem& fileSystem, Keeper* keeper)
{
    if (keeper && keeper->wanted(relativePath)) {
        if (listedSize <= keeper->budgetLeft)
            return keptEntry(relativePath, path, fileSystem, *keeper);
        keeper->files.markIncomplete();
        auto file = fileSystem.openForReading(fileSystemPath(path));
        if (file->attributes().type != FileType::regular)
            throw Failure(Failure::unsupportedPath);
        StreamingJSONCheck check(relativePath.toStdString());
        std::int64_t count = 0;
        auto digest = hashedContent(*file, &count, [&](char const* data, std::size_t size) { check.feed(data, size); });
        check.finish();
        return {relativePath, count, digest};
    }
    auto [count, digest] = hashedFile(path, fileSystem, Failure::unsupportedPath);
    return {relativePath, count, digest};
}

void walkDirectory(QString const& folder, QString const& prefix, Inventory& result, FileSystem& fileSystem, Keeper* keeper)
{
    for (auto const& rawName : fileSystem.directoryNames(fileSystemPath(folder))) {
        // A name that is not text cannot be listed faithfully, so the folder is refused.
        auto name = QString::fromStdString(rawName);
        auto path = folder + QLatin1Char('/') + name;
        if (!QByteArrayView(rawName).isValidUtf8())
            throw concerning(Failure(Failure::unsupportedPath), path);
        auto attributes = fileSystem.linkAttributes(fileSystemPath(path));
        if (attributes.type == FileType::symbolicLink)
            throw concerning(Failure(Failure::unsupportedPath), path);
        auto relative = prefix.isEmpty() ? name : prefix + QLatin1Char('/') + name;
        if (attributes.type == FileType::directory) {
            result.directories.push_back(relative);
            walkDirectory(path, relative, result, fileSystem, keeper);
            continue;
        }
        if (attributes.type != FileType::regular)
            throw concerning(Failure(Failure::unsupportedPath), path);
        result.entries.push_back(aboutFile(path, [&] { return hashedEntry(relative, path, attributes.size, fileSystem, keeper); }));
    }
}

// The first path, in order, that one inventory lists and the other lists otherwise or not
// at all; empty when they list the same.
QString firstDifference(std::optional<Inventory> const& before, std::optional<Inventory> const& after)
{
    auto listing = [](std::optional<Inventory> const& inventory) {
        std::map<QString, QString> listed;
        if (!inventory)
            return listed;
        for (auto const& entry : inventory->entries)
            listed[canonicalText(entry.path)] = QString::number(entry.bytes) + QLatin1Char(' ') + canonicalText(entry.sha256);
        for (auto const& directory : inventory->directories)
            listed[canonicalText(directory)] = QStringLiteral("folder");
        return listed;
    };
    auto a = listing(before), b = listing(after);
    auto i = a.begin();
    auto j = b.begin();
    while (i != a.end() || j != b.end()) {
        if (j == b.end() || (i != a.end() && i->first < j->first))
            return i->first;
        if (i == a.end() || j->first < i->first)
            return j->first;
        if (i->second != j->second)
            return i->first;
        ++i;
        ++j;
    }
    return {};
}

std::optional<Inventory> walkedInventory(QString const& folder, FileSystem& fileSystem, Keeper* keeper)
{
    auto attributes = attributesIfExists(folder, fileSystem);
    if (!attributes)
        return std::nullopt;
    if (attributes->type != FileType::directory)
        throw concerning(Failure(Failure::unsupportedPath), folder);
    Inventory result;
    walkDirectory(folder, QString(), result, fileSystem, keeper);
    sortByCanonicalOrder(result.entries, result.directories);
    return result;
}

} // namespace

std::optional<QByteArray> KeptFiles::take(Entry const& entry)
{
    auto file = m_files.find(entry.path);
    if (file == m_files.end()) {
        markIncomplete();
        return std::nullopt;
    }
    auto kept = std::move(file->second);
    m_files.erase(file);
    if (kept.bytes.size() != entry.bytes || kept.sha256 != entry.sha256) {
        markIncomplete();
        return std::nullopt;
    }
    return std::move(kept.bytes);
}

void KeptFiles::keep(QString const& path, QByteArray bytes, QString sha256)
{
    m_files[path] = File{std::move(bytes), std::move(sha256)};
}

bool Entry::operator==(Entry const& other) const
{
    return bytes == other.bytes && canonicallyEqual(sha256, other.sha256) && canonicallyEqual(path, other.path);
}

bool Inventory::operator==(Inventory const& other) const
{
    if (entries != other.entries || directories.size() != other.directories.size())
        return false;
    for (std::size_t i = 0; i < directories.size(); ++i)
        if (!canonicallyEqual(directories[i], other.directories[i]))
            return false;
    return true;
}

QString Failure::errorDescription() const
{
    return QString::fromUtf8(what());
}

char const* Failure::what() const noexcept
{
    switch (m_case) {
    case unsupportedPath:
        return "The saved-clips folder contains an unsupported path. No saved clips were opened or changed.";
    case changedOrIncomplete:
        break;
    }
    return "The backup did not match the saved clips. No saved clips were opened or changed.";
}

std::optional<Inventory> inventory(QString const& folder, FileSystem& fileSystem)
{
    return walkedInventory(folder, fileSystem, nullptr);
}

Input inputKeeping(QString const& folder, FileSystem& fileSystem, std::function<bool(QString const&)> const& wanted)
{
    auto files = std::make_shared<KeptFiles>();
    Keeper keeper{wanted, *files, keptBudget};
    auto taken = walkedInventory(folder, fileSystem, &keeper);
    if (!taken)
        files.reset();
    return Input{folder, std::move(taken), nullptr, std::move(files)};
}

std::optional<QByteArray> Input::verifiedData(QString const& relativePath, FileSystem& fileSystem) const
{
    if (!inventory)
        return std::nullopt;
    for (auto const& directory : inventory->directories)
        if (canonicallyEqual(directory, relativePath))
            throw concerning(Failure(Failure::unsupportedPath), source + QLatin1Char('/') + directory);
    auto entry = std::find_if(inventory->entries.begin(), inventory->entries.end(),
        [&](Entry const& e) { return canonicallyEqual(e.path, relativePath); });
    if (entry == inventory->entries.end())
        return std::nullopt;
    // Bytes kept by the walk that made this very entry are the ones it hashed.
    if (kept)
        if (auto bytes = kept->take(*entry))
            return bytes;
    // Opened by the name as it was listed, whatever form the caller asked with.
    auto path = source + QLatin1Char('/') + entry->path;
    auto bytes = aboutFile(path, [&] { return readWholeFile(path, fileSystem); });
    if (bytes.size() != entry->bytes || Sha256::hexDigest(bytes) != entry->sha256)
        throw concerning(Failure(Failure::changedOrIncomplete), path);
    return bytes;
}

void Input::verifySourceUnchanged(FileSystem& fileSystem) const
{
    auto fresh = StartupHistoryBackup::inventory(source, fileSystem);
    if (!fresh && !inventory)
        return;
    if (!fresh || !inventory || !(*fresh == *inventory)) {
        auto changed = firstDifference(inventory, fresh);
        throw concerning(Failure(Failure::changedOrIncomplete), changed.isEmpty() ? source : source + QLatin1Char('/') + changed);
    }
}

} // namespace StartupHistoryBackup

std::optional<FileAttributes> attributesIfExists(QString const& path, FileSystem& fileSystem)
{
    try {
        return fileSystem.linkAttributes(fileSystemPath(path));
    } catch (FileSystemError const& error) {
        if (error.error() == ENOENT)
            return std::nullopt;
        throw;
    }
}

std::string fileSystemPath(QString const& path)
{
    return path.toStdString();
}

QByteArray readWholeFile(QString const& path, FileSystem& fileSystem)
{
    auto file = fileSystem.openForReading(fileSystemPath(path));
    if (file->attributes().type != FileType::regular)
        throw StartupHistoryBackup::Failure(StartupHistoryBackup::Failure::changedOrIncomplete);
    QByteArray bytes;
    auto expected = std::max<std::int64_t>(file->attributes().size, 0);
    bytes.resize(qsizetype(expected) + StartupHistoryBackup::spareRoom);
    adviseLargeBuffer(bytes.data(), std::size_t(bytes.size()));
    qsizetype filled = 0;
    for (;;) {
        if (filled == bytes.size())
            bytes.resize(bytes.size() * 2 + 4096);
        auto n = file->read(bytes.data() + filled, std::size_t(bytes.size() - filled));
        if (n == 0)
            break;
        filled += qsizetype(n);
    }
    bytes.truncate(filled);
    return bytes;
}

std::pair<std::int64_t, QString> hashedFile(QString const& path, FileSystem& fileSystem, StartupHistoryBackup::Failure::Case whenNotRegular)
{
    auto file = fileSystem.openForReading(fileSystemPath(path));
    if (file->attributes().type != FileType::regular)
        throw StartupHistoryBackup::Failure(whenNotRegular);
    std::int64_t count = 0;
    auto digest = hashedContent(*file, &count);
    return {count, digest};
}

QString hashedContent(ReadableFile& file, std::int64_t* count, std::function<void(char const*, std::size_t)> const& observe)
{
    using StartupHistoryBackup::readPiece;
    Sha256 hash;
    std::unique_ptr<char[]> buffer(new char[readPiece]);
    for (;;) {
        auto n = file.read(buffer.get(), readPiece);
        if (n == 0)
            break;
        hash.update(buffer.get(), n);
        if (observe)
            observe(buffer.get(), n);
        if (count)
            *count += std::int64_t(n);
    }
    return hash.hexDigest();
}
