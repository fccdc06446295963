/*
 * Lists a folder as files with size and SHA-256 plus its subfolders, and later proves that what is
 * read still matches that list. The walk hashes files through hashedEntry(), which, given a
 * Keeper, can also keep the bytes or a reader fed with them, so one pass serves both purposes.
 * Input::verifiedData() and verifiedRead() hand out such a kept result once, and otherwise read
 * the file again and compare it with its entry. File identities recorded along the way let
 * verifySourceUnchanged() skip hashing files that still have them.
 */
#include "store/StartupHistoryBackup.h"

#include "store/CanonicalText.h"
#include "store/FileIdentity.h"
#include "store/Sha256.h"
#include "store/StreamDigest.h"
#include "store/StreamingJSONCheck.h"

#include <QByteArrayView>

#include <algorithm>
#include <map>
#include <cerrno>

namespace StartupHistoryBackup {

namespace {

// Inventories are compared position by position, so their order must not depend on how the file
// system returns names.
void sortByCanonicalOrder(std::vector<Entry>& entries, std::vector<QString>& directories)
{
    // Each key is computed once and sorted together with its index, instead of being rebuilt in
    // every comparison. Items with equal keys stay in the order of the walk.
    auto keyed = [](auto& list, auto pathOf) {
        std::vector<std::pair<std::string, std::size_t>> keys;
        keys.reserve(list.size());
        for (std::size_t i = 0; i < list.size(); ++i)
            keys.emplace_back(canonicalOrderKey(pathOf(list[i])), i);
        std::stable_sort(keys.begin(), keys.end(), [](auto const& a, auto const& b) { return a.first < b.first; });
        std::remove_reference_t<decltype(list)> sorted;
        sorted.reserve(list.size());
        // Each index occurs exactly once, so no item is moved from twice.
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

// What a walk carries along when it also keeps what it reads. The references point to objects of
// inputKeeping(), so a Keeper must not outlive that call. Only keptEntry() lowers budgetLeft;
// streamed files do not count, as they are not held whole.
struct Keeper {
    std::function<bool(QString const&)> const& wanted;
    StreamedReads const& streamed;
    KeptFiles& files;
    KnownIdentities& identities;
    std::int64_t budgetLeft;
};

// What a proof of the folder already knows: the listed entries and the identities that stand
// for their bytes.
class Known {
public:
    // Stores a reference to the identities and pointers into the inventory, so both must outlive
    // this object and the entries must not move meanwhile.
    Known(Inventory const& inventory, KnownIdentities const& identities)
        : m_identities(identities)
    {
        for (auto const& entry : inventory.entries)
            m_entries.emplace(entry.path, &entry);
    }

    // The listed entry of a file that still has the identity known for its listed bytes.
    Entry const* unchanged(QString const& relativePath, FileAttributes const& now) const
    {
        auto entry = m_entries.find(relativePath);
        if (entry == m_entries.end())
            return nullptr;
        auto identity = m_identities.find(relativePath);
        // A missing or different identity does not mean that the file changed. The null result
        // only makes the walk hash it, and the digest then decides.
        return identity && sameIdentity(*identity, now) ? entry->second : nullptr;
    }

private:
    KnownIdentities const& m_identities;
    std::map<QString, Entry const*> m_entries;
};

// Opens a regular file for `read` (which makes its entry from the open file) and, when
// `identities` is given, records the identity the file had when opened, if it stands for
// the bytes read: the same identity after the read, with times that any change must move.
template<class Read>
Entry readEntry(QString const& path, FileSystem& fileSystem, Failure::Case whenNotRegular, KnownIdentities* identities,
    QString const& relativePath, Read&& read)
{
    // Taken before the open, so the moment that the file's times are judged against is no later
    // than the read.
    auto takenNs = FileIdentity::clockNs();
    auto file = fileSystem.openForReading(fileSystemPath(path));
    auto opened = file->attributes();
    if (opened.type != FileType::regular)
        throw Failure(whenNotRegular);
    Entry entry = read(*file);
    if (identities && FileIdentity::standsForContent(opened, takenNs)) {
        // The path is looked up again, so a file that changed during the read, or was replaced
        // under its name, gets no identity recorded. Its entry still stands, and a later check
        // hashes the file again.
        auto after = attributesIfExists(path, fileSystem);
        if (after && sameIdentity(*after, opened))
            identities->record(relativePath, opened);
    }
    return entry;
}

// Reads the whole file into memory in the same pieces as a hashed walk, hashing each piece
// as it arrives, so the bytes kept are exactly the bytes hashed.
Entry keptEntry(QString const& relativePath, ReadableFile& file, Keeper& keeper)
{
    // A file that cannot be read is refused at its first bad byte, however big it is.
    StreamingJSONCheck check(relativePath.toStdString());
    // The size is only a first guess for the buffer. The loop reads until the end of the file, and
    // the entry gets the number of bytes that really came.
    auto expected = std::max<std::int64_t>(file.attributes().size, 0);
    QByteArray bytes;
    bytes.resize(qsizetype(expected) + spareRoom);
    adviseLargeBuffer(bytes.data(), std::size_t(bytes.size()));
    Sha256 hash;
    qsizetype filled = 0;
    for (;;) {
        // Reached only when the file is longer than its reported size plus the spare room. A full
        // buffer of 64 bytes grows to 64 * 2 + 4096 = 4224.
        if (filled == bytes.size())
            bytes.resize(bytes.size() * 2 + 4096);
        auto room = std::min<std::size_t>(readPiece, std::size_t(bytes.size() - filled));
        auto n = file.read(bytes.data() + filled, room);
        if (n == 0)
            break;
        hash.update(bytes.data() + filled, n);
        check.feed(bytes.data() + filled, n);
        filled += qsizetype(n);
    }
    // Comes before keep(), so a file that the check refuses is never kept.
    check.finish();
    bytes.truncate(filled);
    auto digest = hash.hexDigest();
    keeper.budgetLeft -= filled;
    keeper.files.keep(relativePath, std::move(bytes), digest);
    return Entry{relativePath, filled, digest};
}

// The file goes once through its reader as it is hashed (beside it, when it is long), so that
// it is never held whole; the reader is kept with the entry it read.
Entry streamedEntry(QString const& relativePath, ReadableFile& file, std::unique_ptr<StreamedRead> reader, Keeper& keeper)
{
    StreamDigest hash;
    auto count = hash.readFrom(file, [&](char const* data, std::size_t size) { reader->feed(data, size); });
    // Errors from the reader go straight to the caller here. There is no listed entry yet to
    // compare the bytes with, unlike in Input::verifiedRead().
    reader->finish();
    Entry entry{relativePath, count, hash.hexDigest()};
    keeper.files.keepRead(entry, std::move(reader));
    return entry;
}

// For a wanted file that no longer fits the budget: it gets the same JSON check and digest as in
// keptEntry(), but its bytes are dropped piece by piece.
Entry checkedEntry(QString const& relativePath, ReadableFile& file)
{
    StreamingJSONCheck check(relativePath.toStdString());
    std::int64_t count = 0;
    auto digest = hashedContent(file, &count, [&](char const* data, std::size_t size) { check.feed(data, size); });
    check.finish();
    return {relativePath, count, digest};
}

// Chooses how a file is read: through a streamed reader if one is offered, else kept whole if
// wanted and within the budget, else checked or merely hashed. Each way yields the same kind of
// entry, and with a Keeper each also records the identity.
Entry hashedEntry(QString const& relativePath, QString const& path, std::int64_t listedSize, FileSystem& fileSystem, Keeper* keeper)
{
    auto read = [&](auto&& entryOf) {
        return readEntry(path, fileSystem, Failure::unsupportedPath, keeper ? &keeper->identities : nullptr, relativePath, entryOf);
    };
    if (keeper && keeper->streamed) {
        // A null reader means that this file is not streamed, and the choice goes on below.
        if (auto reader = keeper->streamed(relativePath, listedSize))
            return read([&](ReadableFile& file) { return streamedEntry(relativePath, file, std::move(reader), *keeper); });
    }
    if (keeper && keeper->wanted(relativePath)) {
        if (listedSize <= keeper->budgetLeft)
            return read([&](ReadableFile& file) { return keptEntry(relativePath, file, *keeper); });
        // verifiedData() will not find this file among the kept ones and will read it a second
        // time.
        keeper->files.markIncomplete();
        return read([&](ReadableFile& file) { return checkedEntry(relativePath, file); });
    }
    return read([&](ReadableFile& file) {
        std::int64_t count = 0;
        auto digest = hashedContent(file, &count);
        return Entry{relativePath, count, digest};
    });
}

// Goes depth first and adds to `result`, with paths relative to the top folder: `prefix` "a" and
// name "b" give "a/b". The order is left to sortByCanonicalOrder(). Anything but folders and
// regular files refuses the whole folder.
void walkDirectory(QString const& folder, QString const& prefix, Inventory& result, FileSystem& fileSystem, Keeper* keeper,
    Known const* known)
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
            walkDirectory(path, relative, result, fileSystem, keeper, known);
            continue;
        }
        if (attributes.type != FileType::regular)
            throw concerning(Failure(Failure::unsupportedPath), path);
        // A file that still has its known identity gets its listed entry back without being
        // opened. Without `known`, every file is read.
        if (auto const* entry = known ? known->unchanged(relative, attributes) : nullptr) {
            result.entries.push_back(*entry);
            continue;
        }
        // The size passed on only helps to choose the way of reading; the entry counts the bytes
        // itself.
        result.entries.push_back(aboutFile(path, [&] { return hashedEntry(relative, path, attributes.size, fileSystem, keeper); }));
    }
}

// The first path, in order, that one inventory lists and the other lists otherwise or not
// at all; empty when they list the same.
QString firstDifference(std::optional<Inventory> const& before, std::optional<Inventory> const& after)
{
    // Maps each path to a text that says what is there, such as "12 " and the digest for a file of
    // 12 bytes. A folder's text has no number, so a file replaced by a folder of the same name
    // shows as a difference.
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
    // Walks both sorted maps side by side; the smaller key is missing on the other side. With x, y
    // before and x, z after, x matches and then y is returned, because y sorts before z.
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

// A missing folder gives nullopt, an empty one an inventory without entries.
// verifySourceUnchanged() needs the difference to notice that a folder vanished or appeared.
std::optional<Inventory> walkedInventory(QString const& folder, FileSystem& fileSystem, Keeper* keeper, Known const* known = nullptr)
{
    auto attributes = attributesIfExists(folder, fileSystem);
    if (!attributes)
        return std::nullopt;
    if (attributes->type != FileType::directory)
        throw concerning(Failure(Failure::unsupportedPath), folder);
    Inventory result;
    walkDirectory(folder, QString(), result, fileSystem, keeper, known);
    sortByCanonicalOrder(result.entries, result.directories);
    return result;
}

} // namespace

// Hands out each kept file at most once and gives up its memory to the caller. On nullopt the
// caller has to read the file itself.
std::optional<QByteArray> KeptFiles::take(Entry const& entry)
{
    auto file = m_files.find(entry.path);
    if (file == m_files.end()) {
        markIncomplete();
        return std::nullopt;
    }
    auto kept = std::move(file->second);
    m_files.erase(file);
    // The bytes are good only for the entry they were hashed for. On a mismatch they are already
    // out of the map and are dropped.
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

std::unique_ptr<StreamedRead> KeptFiles::takeRead(Entry const& entry)
{
    auto read = m_reads.find(entry.path);
    if (read == m_reads.end()) {
        markIncomplete();
        return nullptr;
    }
    auto kept = std::move(read->second);
    m_reads.erase(read);
    // Path, size and digest must all match the entry that the reader was fed for, else its result
    // is thrown away and the file is read anew.
    if (!(kept.first == entry)) {
        markIncomplete();
        return nullptr;
    }
    return std::move(kept.second);
}

void KeptFiles::keepRead(Entry const& entry, std::unique_ptr<StreamedRead> read)
{
    m_reads[entry.path] = {entry, std::move(read)};
}

void KnownIdentities::record(QString const& path, FileAttributes const& identity)
{
    std::lock_guard lock(m_mutex);
    m_byPath[path] = identity;
}

std::optional<FileAttributes> KnownIdentities::find(QString const& path) const
{
    // Returns a copy, so the caller holds no reference into the map once the lock is released.
    std::lock_guard lock(m_mutex);
    auto found = m_byPath.find(path);
    return found == m_byPath.end() ? std::nullopt : std::optional(found->second);
}

bool Entry::operator==(Entry const& other) const
{
    // The size comes first because it is the cheapest way to tell two entries apart.
    return bytes == other.bytes && canonicallyEqual(sha256, other.sha256) && canonicallyEqual(path, other.path);
}

bool Inventory::operator==(Inventory const& other) const
{
    // Relies on both sides being sorted, as walkedInventory() leaves them: the same files in
    // another order would count as different.
    if (entries != other.entries || directories.size() != other.directories.size())
        return false;
    for (std::size_t i = 0; i < directories.size(); ++i)
        if (!canonicallyEqual(directories[i], other.directories[i]))
            return false;
    return true;
}

QString Failure::errorDescription() const
{
    // what() is virtual, so a derived failure such as SavedFilesChanged supplies its own text
    // here.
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

// Walks the folder once and returns its inventory together with what was kept on the way. An error
// in any file leaves no Input at all.
Input inputKeeping(QString const& folder, FileSystem& fileSystem, std::function<bool(QString const&)> const& wanted,
    StreamedReads const& streamed)
{
    auto files = std::make_shared<KeptFiles>();
    auto identities = std::make_shared<KnownIdentities>();
    Keeper keeper{wanted, streamed, *files, *identities, keptBudget};
    auto taken = walkedInventory(folder, fileSystem, &keeper);
    // A missing folder leaves nothing kept, so later reads do not ask for it.
    if (!taken)
        files.reset();
    return Input{folder, std::move(taken), nullptr, std::move(files), std::move(identities)};
}

namespace {

// The entry a verified read of the path reads: nothing without an inventory or such a file.
Entry const* listedEntry(Input const& input, QString const& relativePath)
{
    if (!input.inventory)
        return nullptr;
    // A path listed as a folder is refused instead of being reported as absent, because the caller
    // expects a file there.
    for (auto const& directory : input.inventory->directories)
        if (canonicallyEqual(directory, relativePath))
            throw concerning(Failure(Failure::unsupportedPath), input.source + QLatin1Char('/') + directory);
    auto const& entries = input.inventory->entries;
    auto entry = std::find_if(entries.begin(), entries.end(), [&](Entry const& e) { return canonicallyEqual(e.path, relativePath); });
    // Points into the inventory of `input`, so it is valid only while that inventory stays
    // unchanged.
    return entry == entries.end() ? nullptr : &*entry;
}

} // namespace

// nullopt means that the file is not in the inventory. A listed file whose bytes no longer match
// is an error instead, so callers can tell "never there" from "changed".
std::optional<QByteArray> Input::verifiedData(QString const& relativePath, FileSystem& fileSystem) const
{
    auto const* entry = listedEntry(*this, relativePath);
    if (!entry)
        return std::nullopt;
    // Bytes kept by the walk that made this very entry are the ones it hashed.
    if (kept)
        if (auto bytes = kept->take(*entry))
            return bytes;
    // Opened by the name as it was listed, whatever form the caller asked with.
    auto path = source + QLatin1Char('/') + entry->path;
    QByteArray bytes;
    aboutFile(path, [&] {
        return readEntry(path, fileSystem, Failure::changedOrIncomplete, identities.get(), entry->path, [&](ReadableFile& file) {
            bytes = readWhole(file);
            // Thrown inside the callback, so readEntry() ends before it could record an identity
            // for bytes that are not the listed ones.
            if (bytes.size() != entry->bytes || Sha256::hexDigest(bytes) != entry->sha256)
                throw Failure(Failure::changedOrIncomplete);
            return *entry;
        });
    });
    return bytes;
}

std::unique_ptr<StreamedRead> Input::verifiedRead(QString const& relativePath, StreamedReads const& make, FileSystem& fileSystem) const
{
    auto const* entry = listedEntry(*this, relativePath);
    if (!entry)
        return nullptr;
    if (kept)
        if (auto read = kept->takeRead(*entry))
            return read;
    auto reader = make(entry->path, entry->bytes);
    auto path = source + QLatin1Char('/') + entry->path;
    aboutFile(path, [&] {
        return readEntry(path, fileSystem, Failure::changedOrIncomplete, identities.get(), entry->path, [&](ReadableFile& file) {
            // What the reader finds counts only once the bytes prove to be the listed ones.
            std::exception_ptr readerError;
            StreamDigest hash;
            auto count = hash.readFrom(file, [&](char const* data, std::size_t size) {
                // After its first error the reader gets no more pieces, but the hashing runs on,
                // because the digest needs every byte of the file.
                if (readerError)
                    return;
                try {
                    reader->feed(data, size);
                } catch (...) {
                    readerError = std::current_exception();
                }
            });
            // Comes before the reader's own error: if the file was altered, that is the cause to
            // report, not the reading error that follows from it.
            if (count != entry->bytes || hash.hexDigest() != entry->sha256)
                throw Failure(Failure::changedOrIncomplete);
            if (readerError)
                std::rethrow_exception(readerError);
            // finish() runs only when the bytes have proved to be the listed ones and every piece
            // was accepted.
            reader->finish();
            return *entry;
        });
    });
    return reader;
}

// Walks the source again and throws on any difference in files or folders. Nothing is kept or
// recorded by this walk, and with known identities only files without a matching one are hashed.
void Input::verifySourceUnchanged(FileSystem& fileSystem) const
{
    std::optional<Inventory> fresh;
    if (inventory && identities) {
        Known known(*inventory, *identities);
        fresh = walkedInventory(source, fileSystem, nullptr, &known);
    } else {
        fresh = StartupHistoryBackup::inventory(source, fileSystem);
    }
    // Missing then and missing now counts as unchanged.
    if (!fresh && !inventory)
        return;
    if (!fresh || !inventory || !(*fresh == *inventory)) {
        // No path differs when a missing folder is compared with an empty one, since both list
        // nothing. The failure then names the source folder itself.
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
        // Only "no such file" counts as absent. Other errors, such as a denied access, go on to
        // the caller, so an unreadable path is not mistaken for a missing one.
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
    return readWhole(*file);
}

QByteArray readWhole(ReadableFile& file)
{
    QByteArray bytes;
    // The spare bytes let a file of the expected size end without growing the buffer: 100 bytes
    // get a buffer of 164, the first read may fill 100, and the next still has 64 bytes of room in
    // which to find the end.
    auto expected = std::max<std::int64_t>(file.attributes().size, 0);
    bytes.resize(qsizetype(expected) + StartupHistoryBackup::spareRoom);
    adviseLargeBuffer(bytes.data(), std::size_t(bytes.size()));
    qsizetype filled = 0;
    for (;;) {
        if (filled == bytes.size())
            bytes.resize(bytes.size() * 2 + 4096);
        auto n = file.read(bytes.data() + filled, std::size_t(bytes.size() - filled));
        // Zero bytes mean the end of the file, so a read must never be asked for zero bytes;
        // growing a full buffer first ensures that.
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

// Adds to *count without resetting it, so callers start it at zero. `observe` sees each piece in
// order, after it is hashed, and must not keep the pointer, because the next read overwrites the
// buffer.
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
