#include "store/ClipboardStore.h"

#include "model/PreferencesManager.h"
#include "platform/Alerts.h"
#include "platform/FileSystem.h"
#include "platform/StringCatalog.h"
#include "platform/UserDefaults.h"
#include "store/CanonicalText.h"
#include "store/Sha256.h"

#include <QDir>

#include <cstdio>
#include <set>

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

void refuseCaseVariants(QString const& path)
{
    if (path.contains(QLatin1Char('/')))
        return;
    auto lower = path.toLower();
    for (auto const& name : topLevelNames)
        if (canonicallyEqual(lower, QLatin1String(name.lowerCased)) && !canonicallyEqual(path, QLatin1String(name.canonical)))
            throw Failure(Failure::unsupportedPath);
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

} // namespace

void ClipboardStore::loadSavedClips(std::optional<Input> input, bool keep)
{
    if (!input)
        input = Input{storeFolderURL(), StartupHistoryBackup::inventory(storeFolderURL(), m_fileSystem), nullptr};
    if (!canonicallyEqual(QDir::cleanPath(input->source), QDir::cleanPath(storeFolderURL())))
        throw Failure(Failure::unsupportedPath);
    if (input->inventory) {
        for (auto const& entry : input->inventory->entries)
            refuseCaseVariants(entry.path);
        for (auto const& directory : input->inventory->directories)
            refuseCaseVariants(directory);
    }
    if (prefs.saveClipsOnQuit() || keep) {
        loadSavedStore(*input);
        openedSavedStore = true;
    } else {
        input->verifySourceUnchanged(m_fileSystem);
        resetToDefaultArchive();
    }
    firstWriteInput = std::move(input);
    if (keep)
        prefs.setSaveClipsOnQuit(true);
    persistenceReady = true;
}

void ClipboardStore::loadSavedStore(Input const& input)
{
    auto loadedHistory = loadHistoryFile(input);
    auto loadedClipSets = loadClipSetFiles(input);
    std::optional<Metadata> metadata;
    if (auto bytes = input.verifiedData(QStringLiteral("metadata.json"), m_fileSystem))
        metadata = readMetadata(std::move(*bytes));
    std::optional<QString> historyHash;
    auto const& entries = input.inventory ? input.inventory->entries : std::vector<StartupHistoryBackup::Entry>{};
    for (auto const& entry : entries)
        if (canonicallyEqual(entry.path, QStringLiteral("ClipHistory.json")))
            historyHash = digestOf(historyContent(loadedHistory));
    std::map<QUuid, QString> archiveHashes;
    for (auto const& [clipSet, fileName] : loadedClipSets)
        archiveHashes[clipSet->id()] = digestOf(clipSetContent(*clipSet));
    input.verifySourceUnchanged(m_fileSystem);

    // Nothing above changed the store; from here on nothing can fail.
    diskHashes.clear();
    for (auto const& entry : entries)
        diskHashes[canonicalText(savedFileURL(entry.path))] = entry.sha256;
    lastSavedHistoryHash = historyHash;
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

ClipboardStore::Clips ClipboardStore::loadHistoryFile(Input const& input)
{
    auto bytes = input.verifiedData(QStringLiteral("ClipHistory.json"), m_fileSystem);
    if (!bytes)
        return {};
    return readHistory(std::move(*bytes));
}

std::vector<std::pair<std::shared_ptr<ClipSet>, QString>> ClipboardStore::loadClipSetFiles(Input const& input)
{
    if (!input.inventory)
        return {};
    auto const& inventory = *input.inventory;
    for (auto const& entry : inventory.entries)
        if (entry.path == QLatin1String("ClipSets"))
            throw ArchiveNameError(ArchiveNameError::invalid);
    for (auto const& directory : inventory.directories)
        if (archiveFileName(directory))
            throw Failure(Failure::unsupportedPath);

    std::set<QString> nameKeys, fileKeys;
    std::set<QUuid> ids;
    std::vector<std::pair<std::shared_ptr<ClipSet>, QString>> loaded;
    for (auto const& entry : inventory.entries) {
        auto fileName = archiveFileName(entry.path);
        if (!fileName)
            continue;
        auto fileKey = archiveNameKey(fileName->chopped(5));
        auto bytes = input.verifiedData(entry.path, m_fileSystem);
        if (!bytes)
            throw ArchiveNameError(ArchiveNameError::changed);
        auto clipSet = readClipSet(std::move(*bytes));
        auto nameKey = archiveNameKey(clipSet->name());
        if (!nameKeys.insert(nameKey).second || !ids.insert(clipSet->id()).second || !fileKeys.insert(fileKey).second)
            throw ArchiveNameError(ArchiveNameError::duplicate);
        loaded.emplace_back(std::move(clipSet), *fileName);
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
    Clips loaded;
    QString entryDigest, encodedDigest;
    try {
        Input input{storeFolderURL(), StartupHistoryBackup::inventory(storeFolderURL(), m_fileSystem), nullptr};
        if (input.inventory) {
            for (auto const& entry : input.inventory->entries)
                if (canonicallyEqual(entry.path, QStringLiteral("ClipHistory.json")))
                    entryDigest = entry.sha256;
        }
        if (entryDigest.isEmpty())
            throw Failure(Failure::changedOrIncomplete);
        loaded = loadHistoryFile(input);
        input.verifySourceUnchanged(m_fileSystem);
        encodedDigest = digestOf(historyContent(loaded));
    } catch (...) {
        Alerts::Alert alert;
        alert.messageText = QStringLiteral("Saved history could not be reloaded");
        alert.informativeText = QStringLiteral("Your current clips were left unchanged.\n\n") + localizedDescription(std::current_exception());
        m_alerts.runModal(alert);
        return;
    }
    diskHashes[canonicalText(historyFileURL())] = entryDigest;
    lastSavedHistoryHash = encodedDigest;
    trim(loaded, historyLimit(prefs.maxHistoryClips()));
    history = std::move(loaded);
    objectWillChange.send();
}
