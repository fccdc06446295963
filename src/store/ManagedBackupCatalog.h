#pragma once

#include "store/StartupHistoryBackup.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

// The backups one backups folder holds, each pinned down by a write-once record, so that
// only a backup that still proves to be exactly what was recorded is reused or deleted.
class ManagedBackupCatalog {
public:
    using Manifest = StartupHistoryBackup::Manifest;
    using Receipt = StartupHistoryBackup::Receipt;
    using Entry = StartupHistoryBackup::Entry;

    // A backup folder on disk. `created` is seconds since 2001-01-01 UTC of the folder's
    // birth time; where the file system keeps none, of its modification time, which a
    // rename within the backups folder leaves alone and any item added or removed in it moves.
    struct Identity {
        std::uint64_t device = 0;
        std::uint64_t inode = 0;
        double created = 0;

        bool operator==(Identity const&) const = default;
        static std::optional<Identity> of(std::optional<FileAttributes> const& attributes);
    };

    struct Record {
        // Canonical upper-case UUID text.
        QString id;
        Identity identity;
        QString source;
        QString manifestHash;
        // False for a backup found without a record that proves to be ours.
        bool registered = true;
    };

    static inline QString const catalogFolderName = QStringLiteral(".orlune-managed-v1");
    static inline QString const retiringPrefix = QStringLiteral(".orlune-retiring-");

    ManagedBackupCatalog(QString parent, FileSystem& fileSystem, StartupHistoryBackup::ProblemReport report = {});

    // Newest first.
    std::vector<Record> records(QString const& sourcePath) const;
    std::optional<Record> loadRecord(QString const& recordFile, QString const& sourcePath) const;
    std::optional<Manifest> verifiedManifest(Record const& record, QString const& backupFolder) const;
    std::optional<Receipt> existingReceipt(QString const& source, std::vector<Entry> const& entries,
        std::vector<QString> const& directories) const;
    // Never fails; a failure is reported.
    void registerBackup(QString const& id, Receipt const& receipt) const;
    // Keeps the receipt's backup and the two newest other proved ones, registered or found
    // to be ours; never fails.
    void prune(Receipt const& keeping) const;

    static bool nameListedExactly(QString const& name, std::string const& listed);
    static QByteArray encodedRecord(Record const& record);

private:
    QString catalogFolder() const { return m_parent + QLatin1Char('/') + catalogFolderName; }
    QString backupFolder(QString const& id) const { return m_parent + QLatin1Char('/') + StartupHistoryBackup::backupNamePrefix + id; }
    std::vector<Record> unregisteredBackups(QString const& sourcePath) const;
    bool retire(Record const& record) const;
    void report(QString const& line) const;

    QString m_parent;
    FileSystem& m_fileSystem;
    StartupHistoryBackup::ProblemReport m_report;
};

// The canonical upper-case text of a UUID written in either case; empty when it is none.
QString canonicalUuidText(QString const& text);
