#include "store/ClipboardStore.h"

#include "model/PreferencesManager.h"
#include "platform/FileSystem.h"
#include "store/CanonicalText.h"
#include "store/Sha256.h"

#include <unicode/uchar.h>
#include <unicode/ustring.h>

#include <cstdio>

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

QString temporaryPath(QString const& folder)
{
    return folder + QStringLiteral("/.writing-") + QString::fromLatin1(QUuid::createUuid().toByteArray(QUuid::WithoutBraces).toUpper());
}

} // namespace

bool ClipboardStore::canWriteSavedFiles()
{
    if (!persistenceReady)
        return false;
    if (!firstWriteInput)
        return true;
    try {
        firstWriteInput->verifySourceUnchanged(m_fileSystem);
    } catch (...) {
        stopPersistence(std::current_exception());
        return false;
    }
    // Files that were never opened are never written over.
    if (!openedSavedStore && firstWriteInput->inventory && !firstWriteInput->inventory->entries.empty()) {
        stopPersistence(std::make_exception_ptr(Failure(Failure::changedOrIncomplete)));
        return false;
    }
    firstWriteInput.reset();
    openedSavedStore = true;
    return true;
}

void ClipboardStore::saveHistory()
{
    if (!prefs.saveClipsOnQuit() || !canWriteSavedFiles())
        return;
    try {
        auto content = historyContent(history());
        auto digest = digestOf(content);
        if (digest == lastSavedHistoryHash)
            return;
        guardedWrite(content, historyFileURL(), digest);
        lastSavedHistoryHash = digest;
    } catch (...) {
        stopPersistence(std::current_exception());
    }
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
    if (diskHashes.contains(key)) {
        verifyFileUnchanged(url);
        writeAtomically(content, url);
    } else {
        writeNewFile(content, url);
    }
    diskHashes[key] = digest;
}

void ClipboardStore::verifyFileUnchanged(QString const& url)
{
    auto known = diskHashes.find(canonicalText(url));
    if (known == diskHashes.end())
        throw Failure(Failure::changedOrIncomplete);
    auto isA = [this](QString const& path, FileType type) {
        auto attributes = attributesIfExists(path, m_fileSystem);
        return attributes && attributes->type == type;
    };
    if (!isA(storeFolderURL(), FileType::directory) || !isA(parentOf(url), FileType::directory) || !isA(url, FileType::regular))
        throw Failure(Failure::changedOrIncomplete);
    if (hashedFile(url, m_fileSystem, Failure::changedOrIncomplete).second != known->second)
        throw Failure(Failure::changedOrIncomplete);
}

void ClipboardStore::writeTemporary(Content const& content, QString const& path)
{
    auto file = m_fileSystem.createFile(fileSystemPath(path), fileMode);
    // Created exclusively, so the file is ours to remove when it cannot be completed.
    try {
        content([&](char const* data, std::size_t size) { file->write(data, size); });
        file->sync();
        file->close();
    } catch (...) {
        file.reset();
        fileManagerRemoveItem(path);
        throw;
    }
}

void ClipboardStore::writeAtomically(Content const& content, QString const& url)
{
    auto folder = parentOf(url);
    auto temporary = temporaryPath(folder);
    writeTemporary(content, temporary);
    try {
        m_fileSystem.replace(fileSystemPath(temporary), fileSystemPath(url));
    } catch (...) {
        fileManagerRemoveItem(temporary);
        throw;
    }
    m_fileSystem.syncDirectory(fileSystemPath(folder));
}

void ClipboardStore::writeNewFile(Content const& content, QString const& url)
{
    auto folder = parentOf(url);
    ensureFolder(storeFolderURL());
    ensureFolder(folder);
    auto name = lastComponentOf(url);
    for (auto const& listed : m_fileSystem.directoryNames(fileSystemPath(folder)))
        if (equalIgnoringCase(QString::fromStdString(listed), name))
            throw Failure(Failure::changedOrIncomplete);
    auto temporary = temporaryPath(folder);
    writeTemporary(content, temporary);
    try {
        m_fileSystem.link(fileSystemPath(temporary), fileSystemPath(url));
    } catch (...) {
        fileManagerRemoveItem(temporary);
        throw;
    }
    fileManagerRemoveItem(temporary);
    m_fileSystem.syncDirectory(fileSystemPath(folder));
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
    auto line = QStringLiteral("Saving paused. Restart Orlune to reload your saved clips: ") + localizedDescription(error);
    std::puts(line.toUtf8().constData());
    std::fflush(stdout);
    if (onPersistenceStopped)
        onPersistenceStopped(error);
}

void ClipboardStore::saveClipsSettingChanged(bool value)
{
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
