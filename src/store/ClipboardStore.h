#pragma once

#include "model/ClipSet.h"
#include "model/ClipboardItem.h"
#include "platform/FileSystem.h"
#include "platform/Published.h"
#include "store/ArchiveNameError.h"
#include "store/FileIdentity.h"
#include "store/FoldedTextCache.h"
#include "store/StartupHistoryBackup.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QUuid>

#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class Alerts;
class ClipTools;
class FileSystem;
struct HistorySave;
struct HistorySaving;
class PreferencesManager;

// Everything the user has copied and kept: the history (newest first), the archives,
// the active archive and the last search, saved as JSON files in the store folder.
class ClipboardStore : public ObservableObject {
public:
    using ArchiveNameError = ::ArchiveNameError;
    using Clips = std::vector<std::shared_ptr<ClipboardItem>>;
    using ClipSets = std::vector<std::shared_ptr<ClipSet>>;
    using Input = StartupHistoryBackup::Input;

    enum class SearchScope { historyAndArchive, historyOnly, archiveOnly };

    struct Metadata {
        QString activeClipSetName;
        QDateTime lastSaved;
    };

    struct ArchiveIdentity {
        QUuid id;
    };

    ClipboardStore(PreferencesManager& prefs, FileSystem& fileSystem, Alerts& alerts,
        std::function<QString()> applicationSupportFolder = standardApplicationSupportFolder);
    ClipboardStore(ClipboardStore const&) = delete;
    ClipboardStore& operator=(ClipboardStore const&) = delete;
    ~ClipboardStore();

    // The instance the application installs at start-up and drops at teardown; asked for
    // outside that time, it ends the process with a line on standard error.
    static ClipboardStore& shared();
    static void installShared(std::unique_ptr<ClipboardStore> store);
    static QString standardApplicationSupportFolder();

    Published<Clips> history;
    Published<ClipSets> clipSets;
    Published<QString> activeClipSetName;
    Published<Clips> searchResults;
    std::vector<Cancellable> cancellables;
    bool isAscending = true;
    bool isArchiveAscending = true;
    PreferencesManager& prefs;

    bool persistenceReady = false;
    bool openedSavedStore = false;
    std::optional<Input> firstWriteInput;
    std::map<QUuid, QString> archiveFiles;
    std::optional<QString> lastSavedHistoryHash;
    std::map<QUuid, QString> lastSavedArchiveHashes;
    std::optional<QString> lastSavedActiveArchive;
    // Keyed by the composed form of the file's path.
    std::map<QString, QString> diskHashes;
    // The identity each file had right after our own write of it; what a cheap proof compares.
    struct WrittenIdentity {
        FileAttributes attributes;
        // True when any later change of the file must show in this identity: its times are
        // kept finer than a second and lay more than a tick before they were taken.
        bool trusted = false;
    };
    std::map<QString, WrittenIdentity> diskIdentities;
    std::function<void(std::exception_ptr)> onPersistenceStopped;

    // History
    void addClip(std::shared_ptr<ClipboardItem> const& clip);
    void moveClipToTop(std::shared_ptr<ClipboardItem> const& clip);
    void removeFirstClip();
    void deleteClip(ClipboardItem const& clip);
    void removeClipIgnoringLock(ClipboardItem const& clip);
    void deleteClipAnywhere(ClipboardItem const& clip);
    void refreshHistoryRow(std::int64_t index);
    std::shared_ptr<ClipSet> activeClipSet() const;
    void trimHistoryToLimit(std::int64_t value);
    static std::int64_t historyLimit(std::int64_t setting);

    // Archives
    // Appended, neither active nor saved. Throws ArchiveNameError (invalid, duplicate).
    std::shared_ptr<ClipSet> createArchive(QString const& name);
    // Throws ArchiveNameError, or the error of writing the archive's file; the old name stays then.
    void renameArchive(ClipSet& clipSet, QString const& newName);
    // Reports its own failures in an alert.
    void deleteArchive(ClipSet const& clipSet);
    bool assignNextHotkeySlot(ClipboardItem& clip);
    void copyArchivedClipToHistory(ClipboardItem const& clip);
    void archiveHistory();
    // The first "Archived History n" no archive uses; only as many numbers are tried as
    // could be taken, so a catalog text without a number cannot loop for ever.
    QString freeArchivedHistoryName() const;

    // Sorting, search and paste-all
    void sortArchiveByHotkey();
    void sortArchiveByTitle();
    void sortArchiveByDate();
    void reverseArchiveOrder();
    void search(QString const& query, SearchScope scope);
    FoldedTextCache const& searchCache() const { return m_searchCache; }
    void sortSearchResultsByTitle();
    void sortSearchResultsByDate();
    void pasteAllHistory();
    void pasteAllHistoryReversed();
    void pasteJoinedHistory(bool keepOrder);

    // What the store asks of the application: the system beep, and pasting a text into the
    // application in front. Unset, nothing happens.
    std::function<void()> onBeep;
    std::function<void(QString const&)> onPasteString;

    // Clip tools: each acts on one clip in place (saving nothing) or on the clipboard's
    // contents, read without waiting on its owner (a newer tool's reading takes the place of
    // one still open), and does nothing until the tools are installed. Deferred steps hold the
    // store weakly.
    void installClipTools(std::shared_ptr<ClipTools> tools);
    ClipTools* clipTools() const { return m_clipTools.get(); }
    void notifyClipChanged();
    // notifyClipChanged for a later turn: nothing once the store's tools are gone.
    std::function<void()> clipChangedAnnouncement();
    void shortenClipURL(std::shared_ptr<ClipboardItem> const& clip);
    void shortenPasteboardURL(QString const& text, std::function<void(std::optional<QString>)> completion);
    void shortenPasteboardClip(std::shared_ptr<ClipboardItem> clip, std::function<void(std::optional<QString>)> completion);
    // Without a clip, the selection of the application in front.
    void saveClipAsFile(ClipboardItem const* clip);
    void savePasteboardAsFile();
    void mailPasteboardText();
    void openPasteboardTextAsURL();
    void withPasteboardText(std::function<void(QString const&)> action);
    void openPasteboardInTextEdit(std::function<void(std::optional<QString>)> completion);
    static std::optional<QString> quickParagraphsOnPasteboard(QString const& text);
    void lowercaseClip(ClipboardItem& clip);
    void uppercaseClip(ClipboardItem& clip);
    void transformClipText(ClipboardItem& clip, std::function<QString(QString const&)> const& transform);
    void insertLongDateIntoClip(ClipboardItem& clip);

    // Archive names
    static QString archiveNameKey(QString const& name);
    std::optional<ArchiveNameError> validateArchiveName(QString const& name, std::optional<QUuid> leaveOut = std::nullopt) const;

    // Saved files
    QString storeFolderURL() const;
    // The folder that holds the saved-clips folder (and, beside it, the verified backups).
    QString applicationSupportFolder() const { return m_applicationSupportFolder(); }
    FileSystem& fileSystem() const { return m_fileSystem; }
    QString savedFileURL(QString const& relativePath) const;
    QString historyFileURL() const;
    QString metadataFileURL() const;
    QString archiveFileURL(QString const& fileName) const;
    static QString defaultArchiveFileName(QUuid const& id);
    // A saved file's bytes, produced in pieces and the same each time for the same content,
    // so that big files are hashed and written without being held whole.
    using ContentSink = std::function<void(char const*, std::size_t)>;
    using Content = std::function<void(ContentSink const&)>;
    static Content historyContent(Clips clips);
    static Content clipSetContent(ClipSet const& clipSet);
    static QByteArray bytesOf(Content const& content);
    static QString digestOf(Content const& content);

    static QByteArray encodeHistory(Clips const& clips);
    static QByteArray encodeClipSet(ClipSet const& clipSet);
    static QByteArray encodeMetadata(Metadata const& metadata);
    // The readers take their bytes by value: they parse them in place.
    static Clips readHistory(QByteArray bytes);
    static std::shared_ptr<ClipSet> readClipSet(QByteArray bytes);
    static Metadata readMetadata(QByteArray bytes);
    static ArchiveIdentity readIdentity(QByteArray bytes);
    QString readArchiveIdentity(QUuid const& archiveID, QString const& fileName);

    // Opening and reloading
    // A history file at least this long is read as it streams past, never held whole; a
    // shorter one is read whole and parsed where it lies, which costs less time.
    std::int64_t historyStreamedFrom = std::int64_t(128) << 20;
    void loadSavedClips(std::optional<Input> input, bool keep);
    void loadSavedStore(Input const& input);
    std::vector<std::pair<std::shared_ptr<ClipSet>, QString>> loadClipSetFiles(Input const& input);
    void resetToDefaultArchive();
    void reloadActiveArchiveFromDisk();
    void reloadHistoryFromDisk();

    // Guarded saving
    bool canWriteSavedFiles();
    // Ordinary saves of the history are written by a worker from then on; `postToMain` runs
    // a task on the main thread later and may be called from any thread.
    void saveInBackground(std::function<void(std::function<void()>)> postToMain);
    // Waits for the history save in flight and applies its result, then writes the one
    // waiting behind it, if any; what needs a save's result calls this first.
    void finishSaving();
    bool isSavingHistory() const;
    void saveHistory();
    void saveArchives();
    void saveArchive(ClipSet const& clipSet);
    void saveMetadata();
    void guardedWrite(QByteArray const& bytes, QString const& url, QString const& digest);
    void guardedWrite(Content const& content, QString const& url, QString const& digest);
    // The identity of the file proven, for the check just before it is replaced.
    FileAttributes verifyFileUnchanged(QString const& url);
    void stopPersistence(std::exception_ptr error);
    void saveClipsSettingChanged(bool value);
    bool deleteSavedStore();
    void fileManagerRemoveItem(QString const& url);
    // Removes the temporaries a killed save of ours left in the store folder and in
    // "ClipSets": only names of that form, regular files of this user with the mode we give
    // them. Call it only while no other instance can be saving.
    void removeStaleTemporaries();

    // The texts an error shows the user, and the one diagnostics print.
    static QString localizedDescription(std::exception_ptr error);
    static QString plainDescription(std::exception_ptr error);
    // "headline: description (file)" on one line, the file when the error names one; the
    // console's copy of an alert, printed to standard output by printReason.
    static QString reasonLine(QString const& headline, std::exception_ptr error);
    static void printReason(QString const& headline, std::exception_ptr error);

private:
    // Removes the oldest unlocked clips beyond the limit; never the kept clip.
    static void trim(Clips& clips, std::int64_t limit, ClipboardItem const* keep = nullptr);
    void rememberActiveArchiveName();
    void setActiveArchiveName(QString const& name);
    void showAlert(std::exception_ptr error);
    template<typename Sort>
    void sortActiveArchive(Sort sort);
    friend struct HistorySave;
    struct KnownFile {
        QString digest;
        std::optional<WrittenIdentity> identity;
    };
    std::optional<KnownFile> knownFile(QString const& url) const;
    // The guarded write itself, touching only the file system: safe on a worker. Nothing is
    // put in place when `stillWanted` answers false once the temporary is written.
    std::optional<WrittenIdentity> writeGuarded(Content const& content, QString const& url, std::optional<KnownFile> const& known,
        std::function<bool()> const& stillWanted = {});
    // Writes the file's bytes; `source` is the known file, open, when they may be copied from it.
    using FileWriter = std::function<void(WritableFile& file, ReadableFile* source)>;
    // As writeGuarded; with `copyFromKnown`, the known file is opened for `write` to copy from,
    // and it must be proved by its identity, before and after.
    std::optional<WrittenIdentity> writeGuardedFile(QString const& url, std::optional<KnownFile> const& known, bool copyFromKnown,
        FileWriter const& write, std::function<bool()> const& stillWanted = {});
    void runHistorySave(HistorySave& job);
    void applyHistorySave(HistorySave const& job);
    void collectHistorySave();
    WrittenIdentity settledIdentity(QString const& url, WrittenIdentity const& identity);
    FileAttributes proveUnchanged(QString const& url, KnownFile const& known);
    // The file as it is now when its identity proves it unchanged; nothing when only its
    // bytes can tell. Throws when it is gone, not a regular file, or its folders are.
    std::optional<FileAttributes> provenByIdentity(QString const& url, KnownFile const& known);
    FileAttributes proveByContent(QString const& url, KnownFile const& known);
    std::pair<FileAttributes, QString> identifiedDigest(QString const& url);
    void prepareNewFile(QString const& url);
    // With `readAgain`, the known file is proved by its bytes once more before it is replaced.
    void commit(QString const& temporary, QString const& url, std::optional<FileAttributes> const& proven,
        KnownFile const* readAgain = nullptr);
    void placeNewFile(QString const& temporary, QString const& url);
    WrittenIdentity identityAfterWrite(QString const& url, FileAttributes const& written);
    void ensureFolder(QString const& path);
    void tightenOwnFolders(Input const& input);
    FileAttributes writeTemporary(FileWriter const& write, ReadableFile* source, QString const& path);
    static constexpr std::int64_t timestampTickNs = FileIdentity::timestampTickNs;
    // After letting go of this many bytes, the allocator is asked to give its free memory back.
    static void giveBackFreedMemory(std::int64_t freedBytes);

    FileSystem& m_fileSystem;
    Alerts& m_alerts;
    std::shared_ptr<ClipTools> m_clipTools;
    std::function<QString()> m_applicationSupportFolder;
    std::unique_ptr<HistorySaving> m_historySaving;
    FoldedTextCache m_searchCache;
};
