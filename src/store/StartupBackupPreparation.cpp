/*
 * Copies a source folder into a backup folder and proves the copy before handing it back.
 * prepare() lists the source, reuses a matching receipt from the catalog if there is one, and
 * otherwise builds the backup in a staging folder that gets its final name by a rename, after the
 * copy and its manifest have been read back. The manifest functions turn the list of files, sizes
 * and digests into JSON and back, and readVerifiedManifest() holds it against a fresh inventory of
 * the copy. A failed backup is thrown, while a staging folder that cannot be removed is only
 * reported.
 */
#include "store/StartupHistoryBackup.h"

#include "store/CanonicalText.h"
#include "store/ManagedBackupCatalog.h"
#include "store/Sha256.h"

#include <QByteArrayView>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QUuid>

#include <memory>
#include <unistd.h>

namespace StartupHistoryBackup {

namespace {

constexpr std::size_t copyPiece = 1024 * 1024;
constexpr unsigned folderMode = 0700;
constexpr unsigned fileMode = 0600;

QString childOf(QString const& folder, QString const& name) { return folder + QLatin1Char('/') + name; }

// The path with every link in its existing part resolved; the rest, not there yet, as written.
QString resolvedPath(QString const& path)
{
    auto clean = QDir::cleanPath(QDir(path).absolutePath());
    QString rest;
    auto existing = clean;
    // Moves missing parts from the end of the path into `rest`. With only /a present, /a/b/c gives
    // "/c" and /a/b, then "/b/c" and /a, where the loop stops.
    while (!existing.isEmpty() && !QFileInfo::exists(existing)) {
        auto slash = existing.lastIndexOf(QLatin1Char('/'));
        if (slash < 0)
            break;
        rest = existing.mid(slash) + rest;
        existing = existing.left(slash);
    }
    // When not even the first part exists, `existing` has become empty and the cleaned path is
    // returned as it is.
    auto real = existing.isEmpty() ? QString() : QFileInfo(existing).canonicalFilePath();
    if (real.isEmpty())
        return clean;
    return QDir::cleanPath(real + rest);
}

// A backup inside the source would add to the very folder that was just listed, and the later
// check for an unchanged source would then fail.
void refuseBackupsInsideSource(QString const& source, QString const& backups)
{
    auto from = resolvedPath(source);
    auto into = resolvedPath(backups);
    // The added slash keeps a neighbour apart: /data/clips-old does not start with "/data/clips/",
    // though it does start with "/data/clips".
    if (canonicallyEqual(into, from) || canonicalText(into).startsWith(canonicalText(from) + QLatin1Char('/')))
        throw concerning(Failure(Failure::unsupportedPath), backups);
}

// Made with every missing parent, each private, each recorded in its parent for good. A
// parent that exists is used as it is, also when it is a link (a data folder kept on
// another disk): the backups must not lie inside the saved clips, which is proved on
// resolved paths, and their own folder must be a folder.
void makeMissingFolders(QString const& folder, FileSystem& fileSystem)
{
    auto parent = QFileInfo(folder).path();
    // The recursion makes the outermost missing folder first. It ends at a parent that exists, or
    // at the root, whose parent is the root itself.
    if (parent != folder && !attributesIfExists(parent, fileSystem))
        makeMissingFolders(parent, fileSystem);
    fileSystem.makeDirectory(fileSystemPath(folder), folderMode);
    fileSystem.syncDirectory(fileSystemPath(parent));
}

void makeFolders(QString const& folder, FileSystem& fileSystem)
{
    auto attributes = attributesIfExists(folder, fileSystem);
    if (!attributes) {
        makeMissingFolders(folder, fileSystem);
        return;
    }
    if (attributes->type != FileType::directory)
        throw concerning(Failure(Failure::unsupportedPath), folder);
}

void copyFile(QString const& from, QString const& to, FileSystem& fileSystem)
{
    auto source = fileSystem.openForReading(fileSystemPath(from));
    // The type is asked of the open file, not of the path, so the file checked is the one whose
    // bytes are copied.
    if (source->attributes().type != FileType::regular)
        throw concerning(Failure(Failure::unsupportedPath), from);
    auto copy = fileSystem.createFile(fileSystemPath(to), fileMode);
    std::unique_ptr<char[]> buffer(new char[copyPiece]);
    for (;;) {
        auto n = source->read(buffer.get(), copyPiece);
        if (n == 0)
            break;
        copy->write(buffer.get(), n);
    }
    // On disk before it is read back: a read-back from memory alone proves nothing after a power cut.
    copy->sync();
    copy->close();
}

// Our own copy: every item created afresh, a link or anything but a folder or a regular
// file refused, nothing followed.
void copyTree(QString const& from, QString const& to, FileSystem& fileSystem)
{
    fileSystem.makeDirectory(fileSystemPath(to), folderMode);
    for (auto const& rawName : fileSystem.directoryNames(fileSystemPath(from))) {
        auto name = QString::fromStdString(rawName);
        auto path = childOf(from, name);
        // The raw bytes are checked because the conversion to QString replaces invalid ones, and
        // the resulting path would then name a different file or none. It is good enough for the
        // message.
        if (!QByteArrayView(rawName).isValidUtf8())
            throw concerning(Failure(Failure::unsupportedPath), path);
        auto attributes = fileSystem.linkAttributes(fileSystemPath(path));
        if (attributes.type == FileType::directory)
            copyTree(path, childOf(to, name), fileSystem);
        else if (attributes.type == FileType::regular)
            copyFile(path, childOf(to, name), fileSystem);
        else
            throw concerning(Failure(Failure::unsupportedPath), path);
    }
    // Subfolders were synced by their own calls, so this records the names directly in `to`. The
    // name of `to` itself is recorded when its parent is synced.
    fileSystem.syncDirectory(fileSystemPath(to));
}

// Capitals matter: the pattern in removeLeftoverStaging() accepts only 0-9 and A-F, so a
// lower-case id would never be cleaned up.
QString newBackupId() { return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper(); }

// Staging folders of earlier launches that were killed or could not be removed; never
// read again, so they would only pile up.
void removeLeftoverStaging(QString const& backups, FileSystem& fileSystem, ProblemReport const& report)
{
    static QRegularExpression const staging(QStringLiteral("^Before-Opening-[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\.incomplete$"));
    std::vector<std::string> names;
    try {
        names = fileSystem.directoryNames(fileSystemPath(backups));
    } catch (std::exception const&) {
        // Without a listing only the cleanup is lost, so the backup goes on.
        return;
    }
    for (auto const& rawName : names) {
        auto name = QString::fromStdString(rawName);
        // The pattern demands the ending .incomplete, which keeps finished backups out of reach
        // here.
        if (!staging.match(name).hasMatch())
            continue;
        auto path = childOf(backups, name);
        try {
            auto attributes = fileSystem.linkAttributes(fileSystemPath(path));
            // A matching name is not enough: only a real folder that belongs to the current user
            // is removed.
            if (attributes.type != FileType::directory || attributes.owner != ::getuid())
                continue;
            removeTree(path, fileSystem);
        } catch (std::exception const& error) {
            // The error ends here, so the remaining leftovers still get their turn. The report is
            // optional and may be empty.
            if (report)
                report(QStringLiteral("An unfinished backup could not be removed: ") + QString::fromUtf8(error.what()) + QStringLiteral(" (") + path + QLatin1Char(')'));
        }
    }
}

QJsonArray entriesJSON(std::vector<Entry> const& entries)
{
    QJsonArray list;
    for (auto const& entry : entries)
        list.append(QJsonObject {{QStringLiteral("path"), entry.path}, {QStringLiteral("bytes"), qint64(entry.bytes)},
            {QStringLiteral("sha256"), entry.sha256}});
    return list;
}

// The path is not known at this depth; readVerifiedManifest() runs the decoding inside
// aboutFile(), which is given the path.
[[noreturn]] void notAManifest() { throw Failure(Failure::changedOrIncomplete); }

QString requiredString(QJsonObject const& object, QString const& key)
{
    // A missing key gives an undefined value, which is no string either, so it is refused like a
    // value of the wrong type.
    auto value = object.value(key);
    if (!value.isString())
        notAManifest();
    return value.toString();
}

Entry decodedEntry(QJsonValue const& value)
{
    if (!value.isObject())
        notAManifest();
    auto object = value.toObject();
    auto bytes = object.value(QStringLiteral("bytes"));
    // Whole numbers only, within what a double holds exactly.
    if (!bytes.isDouble() || bytes.toDouble() != double(qint64(bytes.toDouble())) || bytes.toDouble() < 0)
        notAManifest();
    return {requiredString(object, QStringLiteral("path")), qint64(bytes.toDouble()), requiredString(object, QStringLiteral("sha256"))};
}

// Compares position by position, so both lists must be in the same order. inventory() sorts its
// folders, and a manifest made from one keeps that order in its JSON array.
bool sameDirectories(std::vector<QString> const& a, std::vector<QString> const& b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (!canonicallyEqual(a[i], b[i]))
            return false;
    return true;
}

// Keeps the first error; the staging folder goes whatever happened.
void removeStaging(QString const& staging, FileSystem& fileSystem, ProblemReport const& report)
{
    try {
        removeTree(staging, fileSystem);
    } catch (std::exception const& error) {
        if (report)
            report(QStringLiteral("An unfinished backup could not be removed: ") + QString::fromUtf8(error.what()) + QStringLiteral(" (") + staging + QLatin1Char(')'));
    }
}

// Needs input.inventory to be present, which prepare() has checked, and `staging` to exist
// already. It removes nothing on failure: the caller clears the staging folder.
Manifest makeBackup(Input const& input, QString const& staging, FileSystem& fileSystem)
{
    auto copy = childOf(staging, backupCopyName);
    copyTree(input.source, copy, fileSystem);
    // The copy is hashed from its own files and must match the source's listing in paths, sizes,
    // digests and folders, so a file altered between listing and copying is found here.
    auto copied = inventory(copy, fileSystem);
    if (!copied || !(*copied == *input.inventory))
        throw concerning(Failure(Failure::changedOrIncomplete), copy);
    // Checked after the copying, so that the backup matches a source that still is as listed, not
    // one that changed in the meantime.
    input.verifySourceUnchanged(fileSystem);
    Manifest manifest {input.source, QDateTime::currentDateTimeUtc().toString(Qt::ISODate), input.inventory->entries,
        input.inventory->directories};
    // This also syncs the staging folder, which records there the name of the copy made above;
    // copyTree() synced only the inside of it.
    writeNewFileSynced(staging, manifestName, encodedManifest(manifest), fileSystem);
    // Reads the manifest from its file and hashes the copy once more, so the backup passes the
    // same test that a later reader would apply.
    auto readBack = readVerifiedManifest(staging, fileSystem);
    // Path and time are compared character by character here, while manifestsEqual() accepts
    // canonically equal text.
    if (readBack.sourcePath != manifest.sourcePath || readBack.createdAt != manifest.createdAt || readBack.entries != manifest.entries
        || !readBack.directories || !sameDirectories(*readBack.directories, *manifest.directories))
        throw concerning(Failure(Failure::changedOrIncomplete), childOf(staging, manifestName));
    return manifest;
}

} // namespace

bool manifestsEqual(Manifest const& a, Manifest const& b)
{
    if (!canonicallyEqual(a.sourcePath, b.sourcePath) || !canonicallyEqual(a.createdAt, b.createdAt) || a.entries != b.entries)
        return false;
    // A missing folder list is not the same as an empty one: a manifest without the list differs
    // from one that lists no folders, while two without it are equal.
    if (a.directories.has_value() != b.directories.has_value())
        return false;
    return !a.directories || sameDirectories(*a.directories, *b.directories);
}

QByteArray encodedManifest(Manifest const& manifest)
{
    QJsonObject object {{QStringLiteral("sourcePath"), manifest.sourcePath}, {QStringLiteral("createdAt"), manifest.createdAt},
        {QStringLiteral("entries"), entriesJSON(manifest.entries)}};
    // The key is left out when there is no list, while an empty list is written as [].
    // decodedManifest() relies on this to tell the two apart.
    if (manifest.directories)
        object.insert(QStringLiteral("directories"), QJsonArray::fromStringList(QStringList(manifest.directories->begin(), manifest.directories->end())));
    // Qt keeps an object's keys sorted.
    return QJsonDocument(object).toJson(QJsonDocument::Indented);
}

Manifest decodedManifest(QByteArray const& bytes)
{
    QJsonParseError error;
    auto document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        notAManifest();
    auto object = document.object();
    Manifest manifest;
    manifest.sourcePath = requiredString(object, QStringLiteral("sourcePath"));
    manifest.createdAt = requiredString(object, QStringLiteral("createdAt"));
    auto entries = object.value(QStringLiteral("entries"));
    if (!entries.isArray())
        notAManifest();
    // One bad entry refuses the whole manifest; none is skipped.
    for (auto const& entry : entries.toArray())
        manifest.entries.push_back(decodedEntry(entry));
    // Asks for the key, not for a usable value: a manifest without it is accepted, but
    // "directories": null is present, is no array and is refused.
    if (object.contains(QStringLiteral("directories"))) {
        auto directories = object.value(QStringLiteral("directories"));
        if (!directories.isArray())
            notAManifest();
        manifest.directories.emplace();
        for (auto const& directory : directories.toArray()) {
            if (!directory.isString())
                notAManifest();
            manifest.directories->push_back(directory.toString());
        }
    }
    return manifest;
}

Manifest readVerifiedManifest(QString const& backupFolder, FileSystem& fileSystem)
{
    auto folder = attributesIfExists(backupFolder, fileSystem);
    if (!folder || folder->type != FileType::directory)
        throw concerning(Failure(Failure::unsupportedPath), backupFolder);
    auto manifestPath = childOf(backupFolder, manifestName);
    auto file = attributesIfExists(manifestPath, fileSystem);
    if (!file || file->type != FileType::regular)
        throw concerning(Failure(Failure::unsupportedPath), manifestPath);
    // Decoded before the copy is looked at, so a broken manifest is refused without hashing what
    // may be a large folder.
    auto manifest = aboutFile(manifestPath, [&] { return decodedManifest(readWholeFile(manifestPath, fileSystem)); });
    auto copy = childOf(backupFolder, backupCopyName);
    auto copied = inventory(copy, fileSystem);
    // A missing file, an extra one, or one with another size or digest makes the lists differ.
    // Folders are compared below, and only when the manifest lists them.
    if (!copied || copied->entries != manifest.entries)
        throw concerning(Failure(Failure::changedOrIncomplete), copy);
    if (manifest.directories && !sameDirectories(*manifest.directories, copied->directories))
        throw concerning(Failure(Failure::changedOrIncomplete), copy);
    return manifest;
}

void writeNewFileSynced(QString const& folder, QString const& name, QByteArray const& bytes, FileSystem& fileSystem)
{
    // The bytes go to a fresh name in the same folder first. The file gets its real name only
    // after it is written and synced, so no half-written file ever stands under `name`.
    auto temporary = fileSystemPath(childOf(folder, QStringLiteral(".writing-") + newBackupId()));
    try {
        auto file = fileSystem.createFile(temporary, fileMode);
        file->write(bytes.constData(), std::size_t(bytes.size()));
        file->sync();
        file->close();
        fileSystem.renameNoReplace(temporary, fileSystemPath(childOf(folder, name)));
    } catch (...) {
        // The temporary file may not exist, for instance when creating it failed. An error from
        // removing it is dropped so that `throw;` passes on the first one.
        try {
            fileSystem.removeFile(temporary);
        } catch (std::exception const&) {
        }
        throw;
    }
    // Records the new name in the folder. By now the temporary name is gone, so an error here
    // leaves the file in place under its real name.
    fileSystem.syncDirectory(fileSystemPath(folder));
}

// Removes a file or a whole folder; a path that does not exist is no error. A link counts as
// something other than a directory, so the link goes and what it points to stays.
void removeTree(QString const& path, FileSystem& fileSystem)
{
    auto attributes = attributesIfExists(path, fileSystem);
    if (!attributes)
        return;
    if (attributes->type != FileType::directory) {
        fileSystem.removeFile(fileSystemPath(path));
        return;
    }
    // The contents go first, because a directory must be empty before it can be removed. An error
    // stops the walk and leaves the rest in place.
    for (auto const& name : fileSystem.directoryNames(fileSystemPath(path)))
        removeTree(childOf(path, QString::fromStdString(name)), fileSystem);
    fileSystem.removeDirectory(fileSystemPath(path));
}

Input prepare(QString const& source, QString const& backups, FileSystem& fileSystem, ProblemReport const& report)
{
    Input input {source, inventory(source, fileSystem), nullptr};
    // A missing source, or one with no files in it, has nothing to back up. It is returned without
    // a receipt, and the backups folder is not touched.
    if (!input.inventory || input.inventory->entries.empty())
        return input;
    // Comes before the first folder is made, so a refused location leaves nothing behind.
    refuseBackupsInsideSource(source, backups);
    makeFolders(backups, fileSystem);
    // Runs before this call makes its own staging folder, which could otherwise be taken for a
    // leftover.
    removeLeftoverStaging(backups, fileSystem, report);
    ManagedBackupCatalog catalog(backups, fileSystem, report);
    if (auto receipt = catalog.existingReceipt(source, input.inventory->entries, input.inventory->directories)) {
        // Finding the receipt took time, so the source must prove unchanged once more before an
        // earlier backup may stand for it.
        input.verifySourceUnchanged(fileSystem);
        input.receipt = std::make_shared<Receipt const>(std::move(*receipt));
        return input;
    }
    auto id = newBackupId();
    auto finalName = childOf(backups, backupNamePrefix + id);
    // Staging and final folder are neighbours in `backups`, so the backup appears under its final
    // name in one rename instead of a second copy.
    auto staging = finalName + stagingSuffix;
    fileSystem.makeDirectory(fileSystemPath(staging), folderMode);
    Manifest manifest;
    // Tells the handler which name the folder has. If the sync after the rename fails, the staging
    // name no longer exists and the final one must be removed.
    bool renamed = false;
    try {
        manifest = makeBackup(input, staging, fileSystem);
        fileSystem.renameNoReplace(fileSystemPath(staging), fileSystemPath(finalName));
        renamed = true;
        // The new name must last through a power cut as much as the bytes do.
        fileSystem.syncDirectory(fileSystemPath(backups));
    } catch (...) {
        removeStaging(renamed ? finalName : staging, fileSystem, report);
        throw;
    }
    Receipt receipt {finalName, std::move(manifest), true};
    // Registered only when the folder and its name are synced. This is outside the try, so an
    // error here leaves the finished backup in place.
    catalog.registerBackup(id, receipt);
    input.receipt = std::make_shared<Receipt const>(std::move(receipt));
    return input;
}

} // namespace StartupHistoryBackup
