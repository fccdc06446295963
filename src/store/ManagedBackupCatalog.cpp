/*
 * Keeps a JSON record for each registered backup in a catalog folder inside the backups folder,
 * and decides with it which backups may be reused or deleted. registerBackup writes a record once
 * the backup exists; records loads those of one source, and existingReceipt and prune pass each
 * through verifiedManifest before they rely on its folder. Nothing is cached between calls, so
 * each answer follows the disk as it is then. A failed lookup counts as no record or no proof,
 * while failures to register or retire go to the report callback.
 */
#include "store/ManagedBackupCatalog.h"

#include "store/CanonicalText.h"
#include "store/Sha256.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QUuid>

#include <algorithm>
#include <climits>
#include <set>
#include <unistd.h>

using namespace StartupHistoryBackup;

namespace {

// Seconds from the Unix epoch to 2001-01-01 00:00:00 UTC, the reference date of "created".
constexpr std::int64_t referenceDateNs = std::int64_t(978307200) * 1000000000;

QString childOf(QString const& folder, QString const& name) { return folder + QLatin1Char('/') + name; }

QString lastComponent(QString const& path) { return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1); }

QString describe(std::exception const& error) { return QString::fromUtf8(error.what()); }

std::optional<std::uint64_t> unsignedValue(QJsonValue const& value)
{
    // LLONG_MIN stands for "not a whole number" and is itself refused. Negative numbers are valid:
    // encodedRecord stores the unsigned value as signed, so 2^64 - 1 is written as -1 and the cast
    // below turns it back.
    auto number = value.toInteger(LLONG_MIN);
    if (!value.isDouble() || number == LLONG_MIN)
        return std::nullopt;
    return std::uint64_t(number);
}

bool sameDirectories(std::vector<QString> const& a, std::vector<QString> const& b)
{
    // The sizes are compared first because this form of std::equal would read past the end of a
    // shorter `b`. Order matters: the same folders listed in another order are not equal.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](auto const& x, auto const& y) { return canonicallyEqual(x, y); });
}

void newestFirst(std::vector<ManagedBackupCatalog::Record>& records)
{
    // Stable, so that backups with the same creation time keep the order in which they were
    // gathered; in prune, registered ones then stay ahead of unregistered ones.
    std::stable_sort(records.begin(), records.end(), [](auto const& a, auto const& b) { return a.identity.created > b.identity.created; });
}

} // namespace

QString canonicalUuidText(QString const& text)
{
    auto uuid = QUuid::fromString(text);
    // QUuid also reads the form in braces, which has 38 characters; the length test leaves the
    // plain one, 32 digits and 4 hyphens.
    if (uuid.isNull() || text.size() != 36)
        return {};
    return uuid.toString(QUuid::WithoutBraces).toUpper();
}

std::optional<ManagedBackupCatalog::Identity> ManagedBackupCatalog::Identity::of(std::optional<FileAttributes> const& attributes)
{
    if (!attributes || attributes->type != FileType::directory)
        return std::nullopt;
    auto ns = attributes->bornNs.value_or(attributes->modifiedNs);
    // The subtraction is done in whole nanoseconds and rounded once, so equal times give equal
    // doubles and Identity can be compared with ==. For example, 978307201500000000 ns becomes
    // 1.5.
    return Identity {attributes->device, attributes->inode, double(ns - referenceDateNs) / 1e9};
}

ManagedBackupCatalog::ManagedBackupCatalog(QString parent, FileSystem& fileSystem, ProblemReport report)
    : m_parent(std::move(parent)), m_fileSystem(fileSystem), m_report(std::move(report))
{
}

void ManagedBackupCatalog::report(QString const& line) const
{
    if (m_report)
        m_report(line);
}

bool ManagedBackupCatalog::nameListedExactly(QString const& name, std::string const& listed)
{
    // Byte for byte, unlike the canonical comparison used for paths: another letter case or
    // Unicode form of the same name does not match.
    return name.toUtf8() == QByteArray::fromStdString(listed);
}

QByteArray ManagedBackupCatalog::encodedRecord(Record const& record)
{
    // JSON integers are signed in Qt, hence the casts, which unsignedValue undoes. `registered` is
    // not written, since a record that is loaded from a file is registered by definition.
    QJsonObject identity {{QStringLiteral("device"), qint64(record.identity.device)},
        {QStringLiteral("inode"), qint64(record.identity.inode)}, {QStringLiteral("created"), record.identity.created}};
    QJsonObject object {{QStringLiteral("id"), record.id}, {QStringLiteral("identity"), identity},
        {QStringLiteral("source"), record.source}, {QStringLiteral("manifestHash"), record.manifestHash}};
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

std::vector<ManagedBackupCatalog::Record> ManagedBackupCatalog::records(QString const& sourcePath) const
{
    std::vector<Record> found;
    try {
        auto folder = attributesIfExists(catalogFolder(), m_fileSystem);
        if (!folder || folder->type != FileType::directory)
            return found;
        for (auto const& name : m_fileSystem.directoryNames(fileSystemPath(catalogFolder())))
            if (auto record = loadRecord(childOf(catalogFolder(), QString::fromStdString(name)), sourcePath))
                found.push_back(std::move(*record));
    } catch (std::exception const&) {
        // A listing that fails midway gives no records rather than some of them. A single
        // unreadable record does not get here: loadRecord answers nullopt and that file is passed
        // over.
        return {};
    }
    newestFirst(found);
    return found;
}

std::optional<ManagedBackupCatalog::Record> ManagedBackupCatalog::loadRecord(QString const& recordFile, QString const& sourcePath) const
{
    auto name = lastComponent(recordFile);
    auto dot = name.lastIndexOf(QLatin1Char('.'));
    auto id = canonicalUuidText(dot < 0 ? name : name.left(dot));
    // The name must be exactly what registerBackup writes. A lower-case id fails here, and so does
    // "ID.json.tmp", whose text before the last dot is no UUID.
    if (id.isEmpty() || name != id + QStringLiteral(".json"))
        return std::nullopt;
    try {
        auto attributes = attributesIfExists(recordFile, m_fileSystem);
        if (!attributes || attributes->type != FileType::regular)
            return std::nullopt;
        // Malformed text gives a null document whose members all read as undefined, so the one
        // test below covers bad syntax, missing members and wrong types.
        auto document = QJsonDocument::fromJson(readWholeFile(recordFile, m_fileSystem));
        auto object = document.object();
        auto identity = object.value(QStringLiteral("identity")).toObject();
        auto device = unsignedValue(identity.value(QStringLiteral("device")));
        auto inode = unsignedValue(identity.value(QStringLiteral("inode")));
        auto created = identity.value(QStringLiteral("created"));
        auto recordId = object.value(QStringLiteral("id"));
        auto source = object.value(QStringLiteral("source"));
        auto hash = object.value(QStringLiteral("manifestHash"));
        if (!document.isObject() || !device || !inode || !created.isDouble() || !recordId.isString() || !source.isString() || !hash.isString())
            return std::nullopt;
        // The id inside must agree with the file's name, so a record copied to another name cannot
        // vouch for a different backup.
        if (canonicalUuidText(recordId.toString()) != id || !canonicallyEqual(source.toString(), sourcePath))
            return std::nullopt;
        return Record {id, Identity {*device, *inode, created.toDouble()}, source.toString(), hash.toString()};
    } catch (std::exception const&) {
        return std::nullopt;
    }
}

// The folder is passed apart from the record because retire proves the same backup under its
// temporary name. Each check must pass, and an error while reading counts as a failed proof.
std::optional<StartupHistoryBackup::Manifest> ManagedBackupCatalog::verifiedManifest(Record const& record, QString const& backupFolder) const
{
    try {
        // The parent's listing is asked for the name because a lookup by path can succeed with a
        // different spelling on file systems that ignore case or Unicode form.
        auto listed = m_fileSystem.directoryNames(fileSystemPath(m_parent));
        auto name = lastComponent(backupFolder);
        if (std::none_of(listed.begin(), listed.end(), [&](auto const& l) { return nameListedExactly(name, l); }))
            return std::nullopt;
        auto identity = Identity::of(attributesIfExists(backupFolder, m_fileSystem));
        if (!identity || !(*identity == record.identity))
            return std::nullopt;
        auto inside = m_fileSystem.directoryNames(fileSystemPath(backupFolder));
        // The set makes the order of the listing irrelevant, and the size test refuses a repeated
        // name that the set would merge. An extra item refuses the proof, so prune does not delete
        // a folder into which something else was put.
        if (std::set<std::string>(inside.begin(), inside.end()) != std::set<std::string> {backupCopyName.toStdString(), manifestName.toStdString()}
            || inside.size() != 2)
            return std::nullopt;
        auto manifest = readVerifiedManifest(backupFolder, m_fileSystem);
        // A manifest without a directory list is refused here, which lets existingReceipt
        // dereference `directories` without a test of its own.
        if (!canonicallyEqual(manifest.sourcePath, record.source) || !manifest.directories)
            return std::nullopt;
        // A manifest may agree with its folder and still have been rewritten since registration;
        // the recorded hash of its bytes rules that out.
        if (Sha256::hexDigest(readWholeFile(childOf(backupFolder, manifestName), m_fileSystem)) != record.manifestHash)
            return std::nullopt;
        return manifest;
    } catch (std::exception const&) {
        return std::nullopt;
    }
}

std::optional<StartupHistoryBackup::Receipt> ManagedBackupCatalog::existingReceipt(QString const& source,
    std::vector<Entry> const& entries, std::vector<QString> const& directories) const
{
    // Records come newest first, so the newest proved backup with the same contents is the one
    // reused.
    for (auto const& record : records(source)) {
        auto folder = backupFolder(record.id);
        auto manifest = verifiedManifest(record, folder);
        if (manifest && manifest->entries == entries && sameDirectories(*manifest->directories, directories))
            return Receipt {folder, std::move(*manifest), false};
    }
    return std::nullopt;
}

// `id` must be canonical upper-case UUID text, or loadRecord will pass over the file. The backup
// is already complete here, so a failure costs its reuse but not the backup, and
// unregisteredBackups can still find it for prune.
void ManagedBackupCatalog::registerBackup(QString const& id, Receipt const& receipt) const
{
    try {
        auto folder = attributesIfExists(catalogFolder(), m_fileSystem);
        if (folder && folder->type != FileType::directory)
            throw FileSystemError(ENOTDIR, "use the catalog", fileSystemPath(catalogFolder()));
        if (!folder) {
            m_fileSystem.makeDirectory(fileSystemPath(catalogFolder()), 0700);
            // Syncing the parent makes the new folder's own entry durable before a record is put
            // into it.
            m_fileSystem.syncDirectory(fileSystemPath(m_parent));
        }
        auto identity = Identity::of(attributesIfExists(receipt.directory, m_fileSystem));
        if (!identity)
            throw FileSystemError(ENOENT, "find the backup", fileSystemPath(receipt.directory));
        // The hash is taken from the file's bytes, not from the manifest in the receipt, because
        // verifiedManifest hashes the file again.
        auto manifestBytes = readWholeFile(childOf(receipt.directory, manifestName), m_fileSystem);
        Record record {id, *identity, receipt.manifest.sourcePath, Sha256::hexDigest(manifestBytes)};
        writeNewFileSynced(catalogFolder(), id + QStringLiteral(".json"), encodedRecord(record), m_fileSystem);
    } catch (std::exception const& error) {
        report(QStringLiteral("The backup could not be registered, so it will not be reused: ") + describe(error)
            + QStringLiteral(" (") + receipt.directory + QLatin1Char(')'));
    }
}

// Finished backups without a record, after a registration that failed: ours when they are
// named as ours, belong to this user and carry a manifest of this saved-clips folder. The
// proof of the copy comes later, as for a record.
std::vector<ManagedBackupCatalog::Record> ManagedBackupCatalog::unregisteredBackups(QString const& sourcePath) const
{
    std::vector<Record> found;
    std::vector<std::string> names;
    // Ids with any file in the catalog that looks like their record, loadable or not: those
    // are left to the catalog's own rules.
    std::set<QString> recorded;
    try {
        names = m_fileSystem.directoryNames(fileSystemPath(m_parent));
        auto catalog = attributesIfExists(catalogFolder(), m_fileSystem);
        // The text before the first dot is taken, so a leftover such as "ID.json.tmp" marks its id
        // as recorded although loadRecord would not accept it.
        if (catalog && catalog->type == FileType::directory)
            for (auto const& name : m_fileSystem.directoryNames(fileSystemPath(catalogFolder())))
                recorded.insert(canonicalUuidText(QString::fromStdString(name).section(QLatin1Char('.'), 0, 0)));
    } catch (std::exception const&) {
        return found;
    }
    for (auto const& rawName : names) {
        auto name = QString::fromStdString(rawName);
        if (!name.startsWith(backupNamePrefix))
            continue;
        auto id = name.mid(backupNamePrefix.size());
        if (canonicalUuidText(id) != id)
            continue;
        // Caught for each folder, so one that cannot be read does not hide the others.
        try {
            if (recorded.contains(id))
                continue;
            auto folder = childOf(m_parent, name);
            auto attributes = attributesIfExists(folder, m_fileSystem);
            auto identity = Identity::of(attributes);
            if (!identity || attributes->owner != ::getuid())
                continue;
            auto manifestBytes = readWholeFile(childOf(folder, manifestName), m_fileSystem);
            if (!canonicallyEqual(decodedManifest(manifestBytes).sourcePath, sourcePath))
                continue;
            // The hash is of the manifest as just read, so a later proof shows that it has not
            // changed since this listing, not since the backup was made.
            found.push_back({id, *identity, sourcePath, Sha256::hexDigest(manifestBytes), false});
        } catch (std::exception const&) {
        }
    }
    return found;
}

void ManagedBackupCatalog::prune(Receipt const& keeping) const
{
    auto candidates = records(keeping.manifest.sourcePath);
    for (auto& found : unregisteredBackups(keeping.manifest.sourcePath))
        candidates.push_back(std::move(found));
    newestFirst(candidates);
    // The current backup and two others are kept, so with three or fewer there is nothing to
    // delete.
    if (candidates.size() < 4)
        return;
    auto keptName = lastComponent(keeping.directory);
    auto current = std::find_if(candidates.begin(), candidates.end(),
        [&](Record const& r) { return backupNamePrefix + r.id == keptName; });
    if (current == candidates.end())
        return;
    // Nothing is deleted unless the backup this launch relies on is intact.
    auto proved = verifiedManifest(*current, keeping.directory);
    if (!proved || !manifestsEqual(*proved, keeping.manifest))
        return;
    int toKeep = 2;
    for (auto const& record : candidates) {
        // A backup that fails its proof is neither deleted nor counted among the two. With proved
        // backups A (current), B, C, D and E, newest first, B and C use up toKeep, and D and E are
        // retired.
        if (record.id == current->id || !verifiedManifest(record, backupFolder(record.id)))
            continue;
        if (toKeep > 0) {
            --toKeep;
            continue;
        }
        retire(record);
    }
}

// Moves the folder to a fresh name, proves it again there and then deletes it, so that what is
// deleted is what was proved. False means that it was not removed completely.
bool ManagedBackupCatalog::retire(Record const& record) const
{
    auto folder = backupFolder(record.id);
    auto retiring = childOf(m_parent, retiringPrefix + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper());
    try {
        m_fileSystem.renameNoReplace(fileSystemPath(folder), fileSystemPath(retiring));
        // The folder may have changed between its proof and the move.
        if (!verifiedManifest(record, retiring)) {
            m_fileSystem.renameNoReplace(fileSystemPath(retiring), fileSystemPath(folder));
            return false;
        }
        removeTree(retiring, m_fileSystem);
    } catch (std::exception const& error) {
        report(QStringLiteral("An old backup could not be removed: ") + describe(error) + QStringLiteral(" (") + folder + QLatin1Char(')'));
        try {
            // The first move may be what failed, and then there is nothing to put back. An error
            // here is dropped because the problem has already been reported.
            if (attributesIfExists(retiring, m_fileSystem))
                m_fileSystem.renameNoReplace(fileSystemPath(retiring), fileSystemPath(folder));
        } catch (std::exception const&) {
        }
        return false;
    }
    // The record goes after the folder: if its removal fails, it names a folder that is gone and
    // proves nothing, whereas the other order could leave a backup without its record.
    if (record.registered) {
        try {
            m_fileSystem.removeFile(fileSystemPath(childOf(catalogFolder(), record.id + QStringLiteral(".json"))));
        } catch (std::exception const&) {
        }
    }
    return true;
}
