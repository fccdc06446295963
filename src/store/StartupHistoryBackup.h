#pragma once

#include "model/FileConcern.h"
#include "platform/FileSystem.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

// The saved-clips folder is read only through a hashed inventory of it.
namespace StartupHistoryBackup {

// One regular file: its path relative to the folder, as listed, joined by "/".
struct Entry {
    QString path;
    std::int64_t bytes = 0;
    QString sha256;

    bool operator==(Entry const& other) const;
};

struct Inventory {
    std::vector<Entry> entries;
    std::vector<QString> directories;

    bool operator==(Inventory const& other) const;
};

class Failure : public std::exception, public FileConcern {
public:
    enum Case { unsupportedPath, changedOrIncomplete };

    explicit Failure(Case which) : m_case(which) {}
    Case which() const { return m_case; }
    QString errorDescription() const;
    char const* what() const noexcept override;
    bool operator==(Failure const& other) const { return m_case == other.m_case; }

private:
    Case m_case;
};

// What a verified backup proves: the inventory it copied and where from.
struct Manifest {
    // The saved-clips folder exactly as it was given, not normalised.
    QString sourcePath;
    // YYYY-MM-DDThh:mm:ssZ.
    QString createdAt;
    std::vector<Entry> entries;
    // Always written; a manifest read without them is still accepted.
    std::optional<std::vector<QString>> directories;
};

bool manifestsEqual(Manifest const& a, Manifest const& b);

// The proof that a verified backup of an Input's inventory exists.
struct Receipt {
    // The finished "Before-Opening-" folder.
    QString directory;
    Manifest manifest;
    bool newlyCreated = false;
};

// Problems of the backups that stop nothing but must not go unnoticed (a backup left
// unregistered, one that could not be removed), in one line each.
using ProblemReport = std::function<void(QString const&)>;

inline QString const backupNamePrefix = QStringLiteral("Before-Opening-");
inline QString const stagingSuffix = QStringLiteral(".incomplete");
inline QString const backupCopyName = QStringLiteral("BrimvaleOrlune");
inline QString const manifestName = QStringLiteral("verification.json");

// A reader of one file fed piece by piece, in order, as the file is hashed, so that the file
// is read once and never held whole.
class StreamedRead {
public:
    virtual ~StreamedRead() = default;
    // Throws when the bytes so far cannot be the start of what it reads.
    virtual void feed(char const* data, std::size_t size) = 0;
    // After the last piece; throws when the file is not complete. What it made of the file,
    // and whatever else it found wrong, is the reader's own to hand out.
    virtual void finish() = 0;
};

// Makes the reader of the file at a relative path that a walk streams, or nothing.
using StreamedReads = std::function<std::unique_ptr<StreamedRead>(QString const& relativePath, std::int64_t listedSize)>;

// Whole files read while their inventory was taken: the very bytes that were hashed, or a
// reader fed with them, each handed out once instead of being read a second time.
class KeptFiles {
public:
    // Nothing when the file was not kept or was already taken.
    std::optional<QByteArray> take(Entry const& entry);
    std::unique_ptr<StreamedRead> takeRead(Entry const& entry);
    void keep(QString const& path, QByteArray bytes, QString sha256);
    void keepRead(Entry const& entry, std::unique_ptr<StreamedRead> read);
    // A wanted file was left to be read again, or a take missed: reads went to the disk.
    void markIncomplete() { m_whole = false; }
    bool servedEveryRead() const { return m_whole; }

private:
    struct File {
        QByteArray bytes;
        QString sha256;
    };
    std::map<QString, File> m_files;
    std::map<QString, std::pair<Entry, std::unique_ptr<StreamedRead>>> m_reads;
    bool m_whole = true;
};

// Identities of listed files, each taken as the file was read and found to hold the listed
// bytes, and only where any later change must show in it (FileIdentity): a proof of the
// folder compares these instead of reading the files again.
class KnownIdentities {
public:
    void record(QString const& path, FileAttributes const& identity);
    std::optional<FileAttributes> find(QString const& path) const;

private:
    mutable std::mutex m_mutex;
    std::map<QString, FileAttributes> m_byPath;
};

struct Input {
    QString source;
    std::optional<Inventory> inventory;
    std::shared_ptr<Receipt const> receipt;
    // Bytes of this inventory, for the verified reads; only ever from the same walk.
    std::shared_ptr<KeptFiles> kept = {};
    // Where present, the proof of the folder reads only the files whose identity it does not
    // hold, and the verified reads add the identities of what they read.
    std::shared_ptr<KnownIdentities> identities = {};

    // The bytes of a listed file, only when they are exactly the inventoried ones;
    // nothing when the inventory lists no such file.
    std::optional<QByteArray> verifiedData(QString const& relativePath, FileSystem& fileSystem) const;
    // A listed file fed to a reader from `make` as it is read and hashed (or the reader the
    // walk fed), finished only once the bytes proved exactly the inventoried ones (else
    // changedOrIncomplete, whatever the reader found); nothing when the inventory lists no
    // such file.
    std::unique_ptr<StreamedRead> verifiedRead(QString const& relativePath, StreamedReads const& make, FileSystem& fileSystem) const;
    // Throws unless the folder is still exactly as inventoried.
    void verifySourceUnchanged(FileSystem& fileSystem) const;
};

// Nothing when the folder does not exist.
std::optional<Inventory> inventory(QString const& folder, FileSystem& fileSystem);

// An Input of the folder whose walk also checks (StreamingJSONCheck) and keeps the whole bytes of the files `wanted` names
// by their relative path, as long as they fit in a total budget (the rest are read again),
// feeds the files `streamed` has a reader for to that reader, and knows the identities of
// the files it read.
Input inputKeeping(QString const& folder, FileSystem& fileSystem, std::function<bool(QString const&)> const& wanted,
    StreamedReads const& streamed = {});

// Copies the folder into a new proved backup in `backups` (or finds a registered one of
// exactly this inventory) before anything of it is opened; no backup when the folder is
// missing or holds no file.
Input prepare(QString const& source, QString const& backups, FileSystem& fileSystem, ProblemReport const& report = {});

// The manifest of a backup folder, once the copy beside it proves to hold exactly its entries.
Manifest readVerifiedManifest(QString const& backupFolder, FileSystem& fileSystem);

QByteArray encodedManifest(Manifest const& manifest);
// Throws changedOrIncomplete when the bytes are not a manifest.
Manifest decodedManifest(QByteArray const& bytes);

// Writes a new file of that name (0600) through a synced temporary renamed into place
// without replacing anything, then syncs the folder; nothing of it is left on failure.
void writeNewFileSynced(QString const& folder, QString const& name, QByteArray const& bytes, FileSystem& fileSystem);

// Removes an item and everything below it without following a link.
void removeTree(QString const& path, FileSystem& fileSystem);

} // namespace StartupHistoryBackup

// Nothing, without an error, when no item exists at the path.
std::optional<FileAttributes> attributesIfExists(QString const& path, FileSystem& fileSystem);

// Paths of the saved clips are text; the system gets their UTF-8 bytes.
std::string fileSystemPath(QString const& path);

// The size and SHA-256 of a regular file, read in pieces; anything else at the path fails.
std::pair<std::int64_t, QString> hashedFile(QString const& path, FileSystem& fileSystem, StartupHistoryBackup::Failure::Case whenNotRegular);

// The SHA-256 of what is left to read of an open file, read in pieces.
// `observe` sees each piece after it is hashed.
QString hashedContent(ReadableFile& file, std::int64_t* count = nullptr,
    std::function<void(char const*, std::size_t)> const& observe = {});

// The whole of a regular file; anything else at the path fails with changedOrIncomplete.
QByteArray readWholeFile(QString const& path, FileSystem& fileSystem);
// The rest of an open file, with room to spare for a reader that scans in blocks.
QByteArray readWhole(ReadableFile& file);
