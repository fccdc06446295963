#include "store/ClipboardStore.h"

#include "model/PreferencesManager.h"
#include "platform/FileSystem.h"
#include "store/CanonicalText.h"
#include "store/EncodedHistory.h"
#include "store/HistorySaving.h"
#include "store/SavedFilesChanged.h"
#include "store/Sha256.h"

#include <unicode/uchar.h>
#include <unicode/ustring.h>

#include <QRegularExpression>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <thread>
#include <unistd.h>

namespace {

using Failure = StartupHistoryBackup::Failure;

// The saved clips hold passwords: only their owner may read them.
constexpr unsigned folderMode = 0700;
constexpr unsigned fileMode = 0600;

QString parentOf(QString const& path)
{
    auto slash = path.lastIndexOf(QLatin1Char('/'));
    return slash <= 0 ? QStringLiteral("/") : path.left(slash);
}

QString lastComponentOf(QString const& path)
{
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

bool equalIgnoringCase(QString const& a, QString const& b)
{
    UErrorCode status = U_ZERO_ERROR;
    auto order = u_strCaseCompare(reinterpret_cast<UChar const*>(a.utf16()), int32_t(a.size()),
        reinterpret_cast<UChar const*>(b.utf16()), int32_t(b.size()), U_FOLD_CASE_DEFAULT, &status);
    return U_SUCCESS(status) ? order == 0 : a.compare(b, Qt::CaseInsensitive) == 0;
}

constexpr auto temporaryPrefix = ".writing-";

bool isTemporaryName(QString const& name)
{
    static QRegularExpression const form(QStringLiteral("^\\.writing-[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"));
    return form.match(name).hasMatch();
}

QString temporaryPath(QString const& folder)
{
    return folder + QLatin1Char('/') + QLatin1String(temporaryPrefix) + QString::fromLatin1(QUuid::createUuid().toByteArray(QUuid::WithoutBraces).toUpper());
}

} // namespace

bool ClipboardStore::canWriteSavedFiles()
{
    finishSaving();
    if (!persistenceReady)
        return false;
    if (!firstWriteInput)
        return true;
    try {
        firstWriteInput->verifySourceUnchanged(m_fileSystem);
    } catch (...) {
        stopPersistence(describedAs(std::current_exception(), SavedFilesChanged::folderChangedSinceStart));
        return false;
    }
    // Files that were never opened are never written over.
    if (!openedSavedStore && firstWriteInput->inventory && !firstWriteInput->inventory->entries.empty()) {
        stopPersistence(std::make_exception_ptr(SavedFilesChanged(SavedFilesChanged::unopenedSavedClips)));
        return false;
    }
    firstWriteInput.reset();
    openedSavedStore = true;
    return true;
}

void ClipboardStore::saveArchives()
{
    if (!prefs.saveClipsOnQuit() || !canWriteSavedFiles())
        return;
    auto const sets = clipSets();
    try {
        for (auto const& clipSet : sets) {
            auto key = archiveNameKey(clipSet->name());
            for (auto const& other : sets) {
                if (other->id() == clipSet->id())
                    continue;
                try {
                    if (archiveNameKey(other->name()) != key)
                        continue;
                } catch (ArchiveNameError const&) {
                    continue;
                }
                throw ArchiveNameError(ArchiveNameError::duplicate);
            }
        }
        for (auto const& clipSet : sets)
            saveArchive(*clipSet);
    } catch (...) {
        stopPersistence(std::current_exception());
    }
}

void ClipboardStore::saveArchive(ClipSet const& clipSet)
{
    auto content = clipSetContent(clipSet);
    auto digest = digestOf(content);
    auto known = archiveFiles.find(clipSet.id());
    auto fileName = known != archiveFiles.end() ? known->second : defaultArchiveFileName(clipSet.id());
    auto url = archiveFileURL(fileName);
    if (known == archiveFiles.end() && diskHashes.contains(canonicalText(url)))
        throw ArchiveNameError(ArchiveNameError::duplicate);
    auto last = lastSavedArchiveHashes.find(clipSet.id());
    if (last != lastSavedArchiveHashes.end() && last->second == digest)
        return;
    guardedWrite(content, url, digest);
    archiveFiles[clipSet.id()] = fileName;
    lastSavedArchiveHashes[clipSet.id()] = digest;
}

void ClipboardStore::saveMetadata()
{
    if (!prefs.saveClipsOnQuit() || !canWriteSavedFiles())
        return;
    if (lastSavedActiveArchive && canonicallyEqual(*lastSavedActiveArchive, activeClipSetName()))
        return;
    try {
        auto bytes = encodeMetadata({activeClipSetName(), QDateTime::currentDateTimeUtc()});
        guardedWrite(bytes, metadataFileURL(), Sha256::hexDigest(bytes));
        lastSavedActiveArchive = activeClipSetName();
    } catch (...) {
        stopPersistence(std::current_exception());
    }
}

void ClipboardStore::guardedWrite(QByteArray const& bytes, QString const& url, QString const& digest)
{
    guardedWrite([&bytes](ContentSink const& sink) { sink(bytes.constData(), std::size_t(bytes.size())); }, url, digest);
}

void ClipboardStore::guardedWrite(Content const& content, QString const& url, QString const& digest)
{
    auto key = canonicalText(url);
    auto written = writeGuarded(content, url, knownFile(url));
    diskHashes[key] = digest;
    diskIdentities[key] = *written;
}

std::optional<ClipboardStore::KnownFile> ClipboardStore::knownFile(QString const& url) const
{
    auto key = canonicalText(url);
    auto digest = diskHashes.find(key);
    if (digest == diskHashes.end())
        return std::nullopt;
    auto identity = diskIdentities.find(key);
    return KnownFile {digest->second, identity != diskIdentities.end() ? std::optional(identity->second) : std::nullopt};
}

std::optional<ClipboardStore::WrittenIdentity> ClipboardStore::writeGuarded(Content const& content, QString const& url,
    std::optional<KnownFile> const& known, std::function<bool()> const& stillWanted)
{
    return writeGuardedFile(url, known, false, [&](WritableFile& file, ReadableFile*) {
        content([&](char const* data, std::size_t size) { file.write(data, size); });
    }, stillWanted);
}

// A known file is proved before the write, by its identity where that can tell, else by
// its bytes; bytes are copied from it only in the first case. Just before it is replaced it
// must still be the item proved, and one whose identity could hide a same-size edit (times
// kept to the second, or taken within a tick of them) is read once more.
std::optional<ClipboardStore::WrittenIdentity> ClipboardStore::writeGuardedFile(QString const& url, std::optional<KnownFile> const& known,
    bool copyFromKnown, FileWriter const& write, std::function<bool()> const& stillWanted)
{
    auto folder = parentOf(url);
    std::optional<FileAttributes> proven;
    bool readAgain = false;
    std::unique_ptr<ReadableFile> source;
    if (known) {
        proven = provenByIdentity(url, *known);
        if (copyFromKnown) {
            if (!proven)
                throw Failure(Failure::changedOrIncomplete);
            source = m_fileSystem.openForReading(fileSystemPath(url));
            if (!sameIdentity(source->attributes(), *proven))
                throw Failure(Failure::changedOrIncomplete);
        }
        if (!proven) {
            auto takenNs = FileIdentity::clockNs();
            proven = proveByContent(url, *known);
            readAgain = !FileIdentity::standsForContent(*proven, takenNs);
        }
    } else {
        prepareNewFile(url);
    }
    auto temporary = temporaryPath(folder);
    auto written = writeTemporary(write, source.get(), temporary);
    source.reset();
    if (stillWanted && !stillWanted()) {
        fileManagerRemoveItem(temporary);
        return std::nullopt;
    }
    commit(temporary, url, proven, readAgain ? &*known : nullptr);
    return identityAfterWrite(url, written);
}

FileAttributes ClipboardStore::verifyFileUnchanged(QString const& url)
{
    finishSaving();
    auto known = knownFile(url);
    if (!known)
        throw Failure(Failure::changedOrIncomplete);
    return proveUnchanged(url, *known);
}

FileAttributes ClipboardStore::proveUnchanged(QString const& url, KnownFile const& known)
{
    if (auto proven = provenByIdentity(url, known))
        return *proven;
    return proveByContent(url, known);
}

// A file whose identity is the one our own write left needs no reading when that identity
// is trusted, or is found trusted now; any other difference, or an identity that a
// same-size rewrite could share, is settled by its bytes.
std::optional<FileAttributes> ClipboardStore::provenByIdentity(QString const& url, KnownFile const& known)
{
    auto isA = [this](QString const& path, FileType type) {
        auto attributes = attributesIfExists(path, m_fileSystem);
        return attributes && attributes->type == type;
    };
    if (!isA(storeFolderURL(), FileType::directory) || !isA(parentOf(url), FileType::directory))
        throw Failure(Failure::changedOrIncomplete);
    auto takenNs = FileIdentity::clockNs();
    auto now = attributesIfExists(url, m_fileSystem);
    if (!now || now->type != FileType::regular)
        throw Failure(Failure::changedOrIncomplete);
    if (known.identity && sameIdentity(*now, known.identity->attributes)
        && (known.identity->trusted || FileIdentity::standsForContent(*now, takenNs)))
        return *now;
    return std::nullopt;
}

// The history file we wrote is known by its elements' digests, any other file by the
// digest of its whole bytes.
FileAttributes ClipboardStore::proveByContent(QString const& url, KnownFile const& known)
{
    if (!EncodedHistory::isContentDigest(known.digest)) {
        auto [identity, digest] = identifiedDigest(url);
        if (digest != known.digest)
            throw Failure(Failure::changedOrIncomplete);
        return identity;
    }
    auto const& encoded = m_historySaving->encoded;
    auto file = m_fileSystem.openForReading(fileSystemPath(url));
    auto identity = file->attributes();
    if (identity.type != FileType::regular || !encoded.describes(known.digest)
        || !encoded.sameBytesAsWritten([&](char* buffer, std::size_t size) { return file->read(buffer, size); }))
        throw Failure(Failure::changedOrIncomplete);
    auto after = attributesIfExists(url, m_fileSystem);
    if (!after || !sameIdentity(*after, identity))
        throw Failure(Failure::changedOrIncomplete);
    return identity;
}

// The digest of a known file and the identity of the very item hashed: a file replaced or
// written while it was read fails, so the identity stands for the bytes hashed.
std::pair<FileAttributes, QString> ClipboardStore::identifiedDigest(QString const& url)
{
    auto file = m_fileSystem.openForReading(fileSystemPath(url));
    auto identity = file->attributes();
    if (identity.type != FileType::regular)
        throw Failure(Failure::changedOrIncomplete);
    auto digest = hashedContent(*file);
    auto after = attributesIfExists(url, m_fileSystem);
    if (!after || !sameIdentity(*after, identity))
        throw Failure(Failure::changedOrIncomplete);
    return {identity, digest};
}

FileAttributes ClipboardStore::writeTemporary(FileWriter const& write, ReadableFile* source, QString const& path)
{
    auto file = m_fileSystem.createFile(fileSystemPath(path), fileMode);
    // Created exclusively, so the file is ours to remove when it cannot be completed.
    try {
        write(*file, source);
        file->sync();
        auto attributes = file->attributes();
        file->close();
        return attributes;
    } catch (...) {
        file.reset();
        fileManagerRemoveItem(path);
        throw;
    }
}

void ClipboardStore::prepareNewFile(QString const& url)
{
    auto folder = parentOf(url);
    ensureFolder(storeFolderURL());
    ensureFolder(folder);
    auto name = lastComponentOf(url);
    for (auto const& listed : m_fileSystem.directoryNames(fileSystemPath(folder)))
        if (equalIgnoringCase(QString::fromStdString(listed), name))
            throw SavedFilesChanged(SavedFilesChanged::nameTaken);
}

// A known file is replaced in one step, a new one linked so that nothing of that name is
// ever written over; the temporary goes either way.
void ClipboardStore::commit(QString const& temporary, QString const& url, std::optional<FileAttributes> const& proven,
    KnownFile const* readAgain)
{
    auto folder = parentOf(url);
    try {
        if (proven) {
            // Writing may take long: an edit made meanwhile must not be replaced unseen.
            auto now = attributesIfExists(url, m_fileSystem);
            if (!now || !sameIdentity(*now, *proven))
                throw Failure(Failure::changedOrIncomplete);
            if (readAgain && !sameIdentity(proveByContent(url, *readAgain), *proven))
                throw Failure(Failure::changedOrIncomplete);
            m_fileSystem.replace(fileSystemPath(temporary), fileSystemPath(url));
        } else {
            placeNewFile(temporary, url);
        }
    } catch (...) {
        fileManagerRemoveItem(temporary);
        throw;
    }
    m_fileSystem.syncDirectory(fileSystemPath(folder));
}

// A move that refuses to replace anything: the new name never exists beside the temporary,
// so no reader (and no kill) ever finds the file under two names. Where the file system
// has no such move, a hard link does the same refusing, and the temporary goes after it.
void ClipboardStore::placeNewFile(QString const& temporary, QString const& url)
{
    try {
        m_fileSystem.renameNoReplace(fileSystemPath(temporary), fileSystemPath(url));
        return;
    } catch (FileSystemError const& error) {
        if (error.error() != EINVAL && error.error() != ENOSYS)
            throw;
    }
    m_fileSystem.link(fileSystemPath(temporary), fileSystemPath(url));
    fileManagerRemoveItem(temporary);
}

// The identity of the file just put in place, when it is still the one we wrote.
ClipboardStore::WrittenIdentity ClipboardStore::identityAfterWrite(QString const& url, FileAttributes const& written)
{
    auto takenNs = FileIdentity::clockNs();
    auto now = attributesIfExists(url, m_fileSystem);
    if (!now || now->device != written.device || now->inode != written.inode || now->size != written.size
        || now->modifiedNs != written.modifiedNs)
        return {};
    return {*now, FileIdentity::standsForContent(*now, takenNs)};
}

// A worker can afford to let the tick pass and look again: the same identity, taken a tick
// after the file's times, is trusted where the file system keeps fine times.
ClipboardStore::WrittenIdentity ClipboardStore::settledIdentity(QString const& url, WrittenIdentity const& identity)
{
    if (identity.trusted || identity.attributes.inode == 0 || !FileIdentity::hasFineTimes(identity.attributes))
        return identity;
    std::this_thread::sleep_for(std::chrono::nanoseconds(timestampTickNs + 1'000'000));
    auto again = identityAfterWrite(url, identity.attributes);
    if (!sameIdentity(again.attributes, identity.attributes))
        return {};
    return again;
}

void ClipboardStore::ensureFolder(QString const& path)
{
    auto attributes = attributesIfExists(path, m_fileSystem);
    if (attributes) {
        if (attributes->type != FileType::directory)
            throw Failure(Failure::unsupportedPath);
        return;
    }
    auto parent = parentOf(path);
    if (!attributesIfExists(parent, m_fileSystem))
        ensureFolder(parent);
    m_fileSystem.makeDirectory(fileSystemPath(path), folderMode);
    m_fileSystem.syncDirectory(fileSystemPath(parent));
}

void ClipboardStore::stopPersistence(std::exception_ptr error)
{
    persistenceReady = false;
    // Where no backup was compared, a file found changed was changed by another program.
    error = describedAs(error, SavedFilesChanged::fileChanged);
    auto line = QStringLiteral("Saving paused. Restart Orlune to reload your saved clips: ") + localizedDescription(error);
    std::puts(line.toUtf8().constData());
    std::fflush(stdout);
    if (onPersistenceStopped)
        onPersistenceStopped(error);
}

void ClipboardStore::saveClipsSettingChanged(bool value)
{
    if (!value)
        finishSaving();
    if (value || !persistenceReady)
        return;
    if (deleteSavedStore())
        resetToDefaultArchive();
}

bool ClipboardStore::deleteSavedStore()
{
    if (!openedSavedStore || !canWriteSavedFiles())
        return false;
    try {
        std::vector<QString> urls;
        for (auto const& [id, fileName] : archiveFiles)
            urls.push_back(readArchiveIdentity(id, fileName));
        for (auto const& url : {historyFileURL(), metadataFileURL()})
            if (diskHashes.contains(canonicalText(url)))
                urls.push_back(url);
        for (auto const& url : urls)
            verifyFileUnchanged(url);
        for (auto const& url : urls)
            m_fileSystem.removeFile(fileSystemPath(url));
        firstWriteInput = Input{storeFolderURL(), StartupHistoryBackup::inventory(storeFolderURL(), m_fileSystem), nullptr};
    } catch (...) {
        stopPersistence(std::current_exception());
        return false;
    }
    archiveFiles.clear();
    diskHashes.clear();
    diskIdentities.clear();
    m_historySaving->encoded.forget();
    lastSavedArchiveHashes.clear();
    lastSavedHistoryHash.reset();
    lastSavedActiveArchive.reset();
    return true;
}

void ClipboardStore::fileManagerRemoveItem(QString const& url)
{
    try {
        m_fileSystem.removeFile(fileSystemPath(url));
    } catch (FileSystemError const&) {
    }
}

void ClipboardStore::removeStaleTemporaries()
{
    for (auto const& folder : {storeFolderURL(), savedFileURL(QStringLiteral("ClipSets"))}) {
        try {
            auto attributes = attributesIfExists(folder, m_fileSystem);
            if (!attributes || attributes->type != FileType::directory)
                continue;
            for (auto const& listed : m_fileSystem.directoryNames(fileSystemPath(folder))) {
                auto name = QString::fromStdString(listed);
                if (!isTemporaryName(name))
                    continue;
                auto path = folder + QLatin1Char('/') + name;
                auto file = attributesIfExists(path, m_fileSystem);
                if (!file || file->type != FileType::regular || file->owner != ::geteuid() || file->mode != fileMode)
                    continue;
                m_fileSystem.removeFile(fileSystemPath(path));
                std::puts(("Removed an unfinished save left by an earlier run: " + path).toUtf8().constData());
                std::fflush(stdout);
            }
        } catch (FileSystemError const&) {
            // What cannot be looked at is left alone; the open judges the folder as it is.
        }
    }
}
