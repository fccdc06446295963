#include "store/ClipboardStore.h"

#include "model/PreferencesManager.h"
#include "platform/Alerts.h"
#include "platform/FileSystem.h"
#include "platform/StringCatalog.h"
#include "platform/UserDefaults.h"
#include "store/CanonicalText.h"
#include "store/EncodedHistory.h"
#include "store/HistoryReading.h"
#include "store/HistorySaving.h"
#include "store/HistoryStream.h"
#include "store/SavedFilesChanged.h"
#include "store/Sha256.h"

#include <QDir>

#include <cstdio>
#include <exception>
#include <functional>
#include <future>
#include <map>
#include <set>
#include <system_error>

namespace {

using Failure = StartupHistoryBackup::Failure;

struct CanonicalName {
    char const* lowerCased;
    char const* canonical;
};
constexpr CanonicalName topLevelNames[] = {
    {"cliphistory.json", "ClipHistory.json"},
    {"metadata.json", "metadata.json"},
    {"clipsets", "ClipSets"},
};

void refuseCaseVariants(QString const& folder, QString const& path)
{
    if (path.contains(QLatin1Char('/')))
        return;
    auto lower = path.toLower();
    for (auto const& name : topLevelNames)
        if (canonicallyEqual(lower, QLatin1String(name.lowerCased)) && !canonicallyEqual(path, QLatin1String(name.canonical)))
            throw concerning(Failure(Failure::unsupportedPath), folder + QLatin1Char('/') + path);
}

bool endsInJSON(QString const& name)
{
    return name.endsWith(QLatin1String(".json"), Qt::CaseInsensitive);
}

// The file name of an archive file ("ClipSets/NAME.json", the extension in any case).
std::optional<QString> archiveFileName(QString const& path)
{
    auto parts = path.split(QLatin1Char('/'));
    if (parts.size() != 2 || parts[0] != QLatin1String("ClipSets") || !endsInJSON(parts[1]))
        return std::nullopt;
    return parts[1];
}

constexpr QLatin1String historyPath("ClipHistory.json");

// The files an open reads: the history, the metadata and the archive files.
bool isReadWhenLoading(QString const& path)
{
    return path == historyPath || path == QLatin1String("metadata.json") || archiveFileName(path).has_value();
}

// The bytes of the clips held now, by clip: a clip read again with the very same bytes takes
// them, so that reading back an unchanged history holds its data once, not twice until the
// clips held go. Used from the reading threads, while the held clips stay as they are.
class HeldBytes {
public:
    explicit HeldBytes(ClipboardStore::Clips const& clips)
    {
        for (auto const& clip : clips)
            m_byID.emplace(clip->id(), clip);
    }

    void share(ClipboardItem& clip) const
    {
        auto held = m_byID.find(clip.id());
        if (held == m_byID.end())
            return;
        auto const& old = *held->second;
        for (auto& [type, bytes] : clip.pasteboardData)
            if (auto same = old.pasteboardData.find(type); same != old.pasteboardData.end() && same->second == bytes)
                bytes = same->second;
        if (clip.thumbnailData && old.thumbnailData && *clip.thumbnailData == *old.thumbnailData)
            clip.thumbnailData = old.thumbnailData;
    }

private:
    std::map<QUuid, std::shared_ptr<ClipboardItem const>> m_byID;
};

// The history file goes once through a reader of its clips as it is hashed.
StartupHistoryBackup::StreamedReads historyReaders(HeldBytes const* held)
{
    return [held](QString const&, std::int64_t listedSize) {
        HistoryStream::ClipRead share;
        if (held)
            share = [held](ClipboardItem& clip) { held->share(clip); };
        return std::make_unique<HistoryStream>(listedSize, std::move(share));
    };
}

// The walk's readers: only a history this long streams, so that it is never held whole.
StartupHistoryBackup::StreamedReads streamedHistory(std::int64_t streamedFrom, HeldBytes const* held)
{
    return [streamedFrom, readers = historyReaders(held)](QString const& path, std::int64_t listedSize) {
        return path == historyPath && listedSize >= streamedFrom ? readers(path, listedSize) : nullptr;
    };
}

std::int64_t listedSize(StartupHistoryBackup::Input const& input, QString const& relativePath)
{
    if (!input.inventory)
        return 0;
    for (auto const& entry : input.inventory->entries)
        if (canonicallyEqual(entry.path, relativePath))
            return entry.bytes;
    return 0;
}

// The digest the inventory lists for the entry Input::verifiedData reads under that path:
// the digest of the very bytes it returns.
QString listedDigest(StartupHistoryBackup::Input const& input, QString const& relativePath)
{
    if (!input.inventory)
        return {};
    for (auto const& entry : input.inventory->entries)
        if (canonicallyEqual(entry.path, relativePath))
            return entry.sha256;
    return {};
}

// Runs `proof` on another thread while `work` runs here. Both always finish; an error of
// `work` comes first, as when the two run one after the other.
template<class Work>
void alongsideProof(std::function<void()> const& proof, Work&& work)
{
    std::future<void> running;
    try {
        running = std::async(std::launch::async, proof);
    } catch (std::system_error const&) {
        work();
        proof();
        return;
    }
    std::exception_ptr workError;
    try {
        work();
    } catch (...) {
        workError = std::current_exception();
    }
    running.wait();
    if (workError)
        std::rethrow_exception(workError);
    running.get();
}

// The history file through the inventory, read as the walk left it: by its reader as it
// was hashed when long, else whole and parsed where it lies. Nothing when none is listed.
std::optional<ReadHistory> readListedHistory(StartupHistoryBackup::Input const& input, std::int64_t streamedFrom,
    HeldBytes const* held, FileSystem& fileSystem, QString const& url)
{
    if (listedSize(input, historyPath) >= streamedFrom) {
        auto read = input.verifiedRead(historyPath, historyReaders(held), fileSystem);
        if (!read)
            return std::nullopt;
        return aboutFile(url, [&] {
            auto& stream = dynamic_cast<HistoryStream&>(*read);
            auto clips = stream.takeClips();
            return ReadHistory {std::move(clips), stream.takePlacements()};
        });
    }
    auto bytes = input.verifiedData(historyPath, fileSystem);
    if (!bytes)
        return std::nullopt;
    auto read = aboutFile(url, [&] { return readHistoryFile(std::move(*bytes)); });
    if (held)
        for (auto const& clip : read.clips)
            held->share(*clip);
    return read;
}

} // namespace

void ClipboardStore::loadSavedClips(std::optional<Input> input, bool keep)
{
    bool load = prefs.saveClipsOnQuit() || keep;
    if (!input && load)
        input = StartupHistoryBackup::inputKeeping(storeFolderURL(), m_fileSystem, isReadWhenLoading,
            streamedHistory(historyStreamedFrom, nullptr));
    else if (!input)
        input = StartupHistoryBackup::inputKeeping(storeFolderURL(), m_fileSystem, [](QString const&) { return false; });
    // The proofs of the folder, at the end of the open and before the first write, need not
    // read again what the open read and found to be as listed, while it keeps its identity.
    if (!input->identities)
        input->identities = std::make_shared<StartupHistoryBackup::KnownIdentities>();
    if (!canonicallyEqual(QDir::cleanPath(input->source), QDir::cleanPath(storeFolderURL())))
        throw concerning(Failure(Failure::unsupportedPath), input->source);
    if (input->inventory) {
        for (auto const& entry : input->inventory->entries)
            refuseCaseVariants(input->source, entry.path);
        for (auto const& directory : input->inventory->directories)
            refuseCaseVariants(input->source, directory);
    }
    if (load) {
        loadSavedStore(*input);
        input->kept.reset();
        openedSavedStore = true;
    } else {
        input->verifySourceUnchanged(m_fileSystem);
        resetToDefaultArchive();
    }
    tightenOwnFolders(*input);
    firstWriteInput = std::move(input);
    if (keep)
        prefs.setSaveClipsOnQuit(true);
    persistenceReady = true;
}

void ClipboardStore::loadSavedStore(Input const& input)
{
    // The history is not encoded again for a digest: the clips read are remembered as the
    // last saved ones, each with the element the file holds for it where those are the
    // encoder's bytes, so an unchanged history is never written, and a changed one copies
    // those elements and encodes only the rest.
    auto readHistory = readListedHistory(input, historyStreamedFrom, nullptr, m_fileSystem, historyFileURL());
    auto loadedClipSets = loadClipSetFiles(input);
    std::optional<Metadata> metadata;
    if (auto bytes = input.verifiedData(QStringLiteral("metadata.json"), m_fileSystem))
        metadata = aboutFile(metadataFileURL(), [&] { return readMetadata(std::move(*bytes)); });
    // Every read is done: the closing proof runs beside the archive digests (pure
    // computation); the store changes only after both.
    auto const& entries = input.inventory ? input.inventory->entries : std::vector<StartupHistoryBackup::Entry>{};
    std::map<QUuid, QString> archiveHashes;
    alongsideProof([&] { input.verifySourceUnchanged(m_fileSystem); }, [&] {
        for (auto const& [clipSet, fileName] : loadedClipSets)
            archiveHashes[clipSet->id()] = digestOf(clipSetContent(*clipSet));
    });

    // Nothing above changed the store; from here on nothing can fail.
    diskHashes.clear();
    diskIdentities.clear();
    m_historySaving->encoded.forget();
    lastSavedHistoryHash.reset();
    Clips loadedHistory;
    if (readHistory) {
        loadedHistory = std::move(readHistory->clips);
        m_historySaving->encoded.rememberRead(snapshotOf(loadedHistory), readHistory->placements, listedDigest(input, historyPath));
    }
    for (auto const& entry : entries) {
        auto key = canonicalText(savedFileURL(entry.path));
        diskHashes[key] = entry.sha256;
        // An identity that stands for the listed bytes serves the first save's proof of the
        // file as our own write's identity serves a later one.
        if (auto identity = input.identities ? input.identities->find(entry.path) : std::nullopt)
            diskIdentities[key] = WrittenIdentity{*identity, true};
    }
    lastSavedArchiveHashes = std::move(archiveHashes);
    lastSavedActiveArchive = metadata ? std::optional(metadata->activeClipSetName) : std::nullopt;

    trim(loadedHistory, historyLimit(prefs.maxHistoryClips()));
    history = std::move(loadedHistory);
    ClipSets sets;
    archiveFiles.clear();
    for (auto const& [clipSet, fileName] : loadedClipSets) {
        sets.push_back(clipSet);
        archiveFiles[clipSet->id()] = fileName;
    }
    clipSets = std::move(sets);

    if (metadata)
        activeClipSetName = metadata->activeClipSetName;
    if (clipSets().empty()) {
        auto defaultArchive = ClipSet::create(localizedString(QStringLiteral("clipSet.defaultArchive")));
        clipSets = ClipSets{defaultArchive};
        activeClipSetName = defaultArchive->name();
    } else if (!activeClipSet()) {
        activeClipSetName = clipSets().front()->name();
    }
    rememberActiveArchiveName();
}

std::vector<std::pair<std::shared_ptr<ClipSet>, QString>> ClipboardStore::loadClipSetFiles(Input const& input)
{
    if (!input.inventory)
        return {};
    auto const& inventory = *input.inventory;
    for (auto const& entry : inventory.entries)
        if (entry.path == QLatin1String("ClipSets"))
            throw concerning(ArchiveNameError(ArchiveNameError::invalid), savedFileURL(entry.path));
    for (auto const& directory : inventory.directories)
        if (archiveFileName(directory))
            throw concerning(Failure(Failure::unsupportedPath), savedFileURL(directory));

    std::set<QString> nameKeys, fileKeys;
    std::set<QUuid> ids;
    std::vector<std::pair<std::shared_ptr<ClipSet>, QString>> loaded;
    for (auto const& entry : inventory.entries) {
        auto fileName = archiveFileName(entry.path);
        if (!fileName)
            continue;
        aboutFile(savedFileURL(entry.path), [&] {
            auto fileKey = archiveNameKey(fileName->chopped(5));
            auto bytes = input.verifiedData(entry.path, m_fileSystem);
            if (!bytes)
                throw ArchiveNameError(ArchiveNameError::changed);
            auto clipSet = readClipSet(std::move(*bytes));
            auto nameKey = archiveNameKey(clipSet->name());
            if (!nameKeys.insert(nameKey).second || !ids.insert(clipSet->id()).second || !fileKeys.insert(fileKey).second)
                throw ArchiveNameError(ArchiveNameError::duplicate);
            loaded.emplace_back(std::move(clipSet), *fileName);
        });
    }
    return loaded;
}

void ClipboardStore::rememberActiveArchiveName()
{
    prefs.lastClipSet = activeClipSetName();
    prefs.defaults().setObject(activeClipSetName(), QStringLiteral("LastClipSet"));
}

void ClipboardStore::resetToDefaultArchive()
{
    history = Clips{};
    searchResults = Clips{};
    auto defaultArchive = ClipSet::create(localizedString(QStringLiteral("clipSet.defaultArchive")));
    clipSets = ClipSets{defaultArchive};
    activeClipSetName = defaultArchive->name();
    rememberActiveArchiveName();
}

void ClipboardStore::reloadActiveArchiveFromDisk()
{
    finishSaving();
    auto active = activeClipSet();
    if (!active)
        return;
    auto file = archiveFiles.find(active->id());
    if (file == archiveFiles.end())
        return;
    try {
        auto url = readArchiveIdentity(active->id(), file->second);
        auto bytes = readWholeFile(url, m_fileSystem);
        auto digest = Sha256::hexDigest(bytes);
        auto read = readClipSet(std::move(bytes));
        if (read->id() != active->id() || !canonicallyEqual(read->name(), active->name()))
            throw ArchiveNameError(ArchiveNameError::changed);
        active->takeContents(*read);
        diskHashes[canonicalText(url)] = digest;
        diskIdentities.erase(canonicalText(url));
        lastSavedArchiveHashes[active->id()] = digestOf(clipSetContent(*active));
    } catch (...) {
        auto line = QStringLiteral("Failed to reload archive from disk: ") + plainDescription(std::current_exception());
        std::puts(line.toUtf8().constData());
        std::fflush(stdout);
        return;
    }
    objectWillChange.send();
}

void ClipboardStore::reloadHistoryFromDisk()
{
    finishSaving();
    std::optional<ReadHistory> read;
    QString entryDigest, encodedDigest;
    std::int64_t readBytes = 0;
    std::shared_ptr<StartupHistoryBackup::KnownIdentities> identities;
    try {
        // Read as the open reads it; what the file holds unchanged shares the bytes held now.
        HeldBytes held(history());
        auto input = StartupHistoryBackup::inputKeeping(storeFolderURL(), m_fileSystem,
            [&](QString const& path) { return path == historyPath; }, streamedHistory(historyStreamedFrom, &held));
        // The proof reads again only the files whose identity cannot stand for their bytes, as
        // the open's does; the history file's identity serves the next save's proof too.
        identities = input.identities;
        entryDigest = listedDigest(input, historyPath);
        readBytes = listedSize(input, historyPath);
        if (entryDigest.isEmpty())
            throw concerning(Failure(Failure::changedOrIncomplete), historyFileURL());
        read = readListedHistory(input, historyStreamedFrom, &held, m_fileSystem, historyFileURL());
        if (!read)
            throw concerning(Failure(Failure::changedOrIncomplete), historyFileURL());
        input.verifySourceUnchanged(m_fileSystem);
        // The digest of step 5, made of its elements': the file's own where it holds the
        // encoder's bytes, else encoded now.
        std::vector<EncodedHistory::Placement> elements;
        for (std::size_t i = 0; i < read->clips.size(); ++i) {
            auto const& placed = read->placements[i];
            elements.push_back(placed ? *placed : EncodedHistory::Placement {0, 0, EncodedHistory::digestOfEncoding(*read->clips[i])});
        }
        encodedDigest = EncodedHistory::contentDigest(elements);
    } catch (...) {
        read.reset();
        giveBackFreedMemory(readBytes);
        auto error = describedAs(std::current_exception(), SavedFilesChanged::fileChanged);
        printReason(QStringLiteral("Saved history could not be reloaded"), error);
        Alerts::Alert alert {.cancelButton = 0};
        alert.messageText = QStringLiteral("Saved history could not be reloaded");
        alert.informativeText = QStringLiteral("Your current clips were left unchanged.\n\n") + localizedDescription(error);
        m_alerts.runModal(alert);
        return;
    }
    auto key = canonicalText(historyFileURL());
    diskHashes[key] = entryDigest;
    if (auto identity = identities ? identities->find(historyPath) : std::nullopt)
        diskIdentities[key] = WrittenIdentity {*identity, true};
    else
        diskIdentities.erase(key);
    m_historySaving->encoded.rememberRead(snapshotOf(read->clips), read->placements, entryDigest);
    lastSavedHistoryHash = encodedDigest;
    trim(read->clips, historyLimit(prefs.maxHistoryClips()));
    history = std::move(read->clips);
    read.reset();
    objectWillChange.send();
    // The file passed through memory that is free again, and so are the clips held before.
    giveBackFreedMemory(readBytes);
}
