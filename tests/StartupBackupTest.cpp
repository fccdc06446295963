/*
 * Runs the startup backup against real temporary folders: copying the saved clips, proving the
 * copy by its manifest, registering it in a catalog, reusing it at the next launch and pruning old
 * ones. A BackupRig holds one temporary folder, a plain file system and a wrapper around it that
 * can fail, record or hook single steps. Tests lay out the saved folder first, then prepare
 * backups, then look at the disk or prune. Preparing goes through the wrapper while the rig's
 * catalog uses the plain file system, so injected faults hit just the step under test. Messages
 * from both gather in one list, which stays filled until a test clears it.
 */
#include "StoreTestFolder.h"
#include "support/FaultyFileSystem.h"

#include "store/ManagedBackupCatalog.h"
#include "store/StartupHistoryBackup.h"

#include <QCryptographicHash>
#include <QDirIterator>
#include <QRegularExpression>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <map>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace StartupHistoryBackup;

namespace {

// Both are relative to the temporary folder. The second begins with the first, so a check that
// compared only leading letters would wrongly place the backups inside the saved folder.
QString const saved = QStringLiteral("BrimvaleOrlune");
QString const backups = QStringLiteral("BrimvaleOrlune Verified Backups");

// Turns an outcome into text that a table of cases can compare: "none" for success, "errno 28" for
// a full disk on Linux, or the kind of Failure. The general std::exception comes last so that it
// cannot take an error meant for a handler above it.
std::string errorOf(std::function<void()> const& work)
{
    try {
        work();
    } catch (Failure const& failure) {
        return failure.which() == Failure::unsupportedPath ? "unsupportedPath" : "changedOrIncomplete";
    } catch (FileSystemError const& error) {
        return "errno " + std::to_string(error.error());
    } catch (std::exception const& error) {
        return error.what();
    }
    return "none";
}

// A saved-clips folder and its backups folder in a private temporary folder.
struct BackupRig {
    QString source() const { return folder.path(saved); }
    QString backupsFolder() const { return folder.path(backups); }
    // Goes through the faulty file system, so failures and hooks set by a test apply here and the
    // calls made are recorded.
    Input prepareNow() { return prepare(source(), backupsFolder(), faulty, [this](QString const& line) { problems << line; }); }
    // Builds a new catalog for each call, so whatever one call sees of another's work comes from
    // the disk, as it would in a later launch.
    ManagedBackupCatalog catalog() { return ManagedBackupCatalog(backupsFolder(), fs, [this](QString const& line) { problems << line; }); }
    QStringList backupNames() const
    {
        // The pattern is anchored at the start only, so a leftover "Before-Opening-….incomplete"
        // folder would be counted too and upset the expected numbers.
        return folder.names(backups).filter(QRegularExpression(QStringLiteral("^Before-Opening-")));
    }
    QStringList recordNames() const { return folder.names(backups + "/" + ManagedBackupCatalog::catalogFolderName); }
    void layOut()
    {
        // Three files and two folders in all. ClipSets/Empty holds no file, so a copy made from
        // the file list alone would lose it.
        folder.write(saved + "/ClipHistory.json", "[\"history\"]");
        folder.write(saved + "/metadata.json", "{}");
        folder.write(saved + "/ClipSets/Work.json", "{\"clips\":[]}");
        folder.makeFolder(saved + "/ClipSets/Empty");
    }
    // A new proved, registered backup of the saved folder as it is after writing `marker`.
    std::shared_ptr<Receipt const> newBackup(QByteArray const& marker)
    {
        // The marker must differ from the one before. With the same contents the earlier backup
        // would be reused and the check for a new one would fail.
        folder.write(saved + "/ClipHistory.json", marker);
        auto input = prepareNow();
        EXPECT_TRUE(input.receipt && input.receipt->newlyCreated);
        return input.receipt;
    }
    ManagedBackupCatalog::Record recordOf(Receipt const& receipt)
    {
        // The id is the last part of the path without the prefix, and the record's file is that id
        // with ".json" added.
        auto id = receipt.directory.mid(receipt.directory.lastIndexOf(QLatin1Char('/')) + 1 + backupNamePrefix.size());
        auto record = catalog().loadRecord(backupsFolder() + "/" + ManagedBackupCatalog::catalogFolderName + "/" + id + ".json", source());
        EXPECT_TRUE(record);
        // A record that does not load fails the test above but still returns an empty one, so the
        // caller can go on without reading a missing value.
        return record.value_or(ManagedBackupCatalog::Record {});
    }

    // The order matters: the faulty file system is built from the plain one and so has to be
    // declared after it.
    StoreTestFolder folder;
    PosixFileSystem fs;
    FaultyFileSystem faulty {fs};
    QStringList problems;
};

// The rig stands apart from the test fixture so that table tests can make a fresh one for each
// case.
struct StartupBackup : ::testing::Test, BackupRig { };

TEST_F(StartupBackup, NewBackupIsAProvedPrivateCopyThatTheNextLaunchReuses)
{
    layOut();
    // Taken before the backup and compared twice below: with the saved folder, to show it was left
    // alone, and with the copy, to show it is complete.
    auto before = StoreTestFolder::snapshot(source());
    auto input = prepareNow();
    ASSERT_TRUE(input.receipt);
    EXPECT_TRUE(input.receipt->newlyCreated);
    EXPECT_EQ(input.receipt->manifest.entries.size(), 3u);
    EXPECT_EQ(input.receipt->manifest.sourcePath, source());
    EXPECT_EQ(input.receipt->manifest.directories, (std::vector<QString> {"ClipSets", "ClipSets/Empty"}));
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\dZ$")).match(input.receipt->manifest.createdAt).hasMatch());
    auto names = backupNames();
    // Must hold before the first name is read below.
    ASSERT_EQ(names.size(), 1);
    EXPECT_EQ(folder.names(backups + "/" + names[0]), (QStringList {saved, manifestName}));
    // There is one record, and its name is the backup's own id, which is how the two are matched.
    EXPECT_EQ(recordNames(), QStringList {names[0].mid(backupNamePrefix.size()) + ".json"});
    EXPECT_EQ(StoreTestFolder::snapshot(source()), before);
    EXPECT_EQ(StoreTestFolder::snapshot(input.receipt->directory + "/" + saved), before);
    // Nothing of the user's clips is readable by anyone else.
    for (auto const& [path, bytes] : StoreTestFolder::snapshot(backupsFolder()))
        EXPECT_EQ(folder.mode(backups + path), bytes == "<folder>" ? 0700u : 0600u) << path.toStdString();
    EXPECT_EQ(folder.mode(backups), 0700u);
    // Every copied file reached the disk before it was read back.
    int copiesSynced = 0;
    for (auto const& [step, path] : faulty.calls())
        copiesSynced += step == FileStep::syncFile && QString::fromStdString(path).contains(".incomplete/" + saved + "/");
    // One flush for each of the three files laid out. The path filter leaves out the manifest and
    // the folders, which lie outside the copied tree or use another step.
    EXPECT_EQ(copiesSynced, 3);
    EXPECT_TRUE(problems.isEmpty()) << problems.join("\n").toStdString();

    // Nothing changed since the first backup, so the second launch must come back with the same
    // folder and add none.
    auto again = prepareNow();
    ASSERT_TRUE(again.receipt);
    EXPECT_FALSE(again.receipt->newlyCreated);
    EXPECT_EQ(again.receipt->directory, input.receipt->directory);
    EXPECT_EQ(backupNames().size(), 1);

    // A change to one small file is enough to make the old backup unfit for reuse. The old one
    // stays, so there are now two.
    folder.write(saved + "/metadata.json", "{\"changed\":1}");
    EXPECT_TRUE(prepareNow().receipt->newlyCreated);
    EXPECT_EQ(backupNames().size(), 2);
}

TEST_F(StartupBackup, NothingToProtectCreatesNothing)
{
    // The layouts build on each other in one folder: no saved folder, then an empty one, then one
    // holding only nested folders. Folders without a file do not count as something to protect.
    for (auto layout : {std::function<void()>([] {}), std::function<void()>([&] { folder.makeFolder(saved); }),
             std::function<void()>([&] { folder.makeFolder(saved + "/ClipSets/Deeper"); })}) {
        layout();
        auto input = prepareNow();
        EXPECT_FALSE(input.receipt);
        // Not even the backups folder may appear, so a first launch leaves no trace.
        EXPECT_FALSE(folder.exists(backups));
    }
}

// Each bad input: a clear error (or, for the catalog, a reported line), the saved clips
// untouched, no half-made backup and no record left.
TEST_F(StartupBackup, BadInputsFailCleanlyAndLeaveTheSavedClipsAlone)
{
    // The expected text is the one errorOf returns. A case with `receipt` set must still produce a
    // backup, and one with `reported` set must leave a line in the problems list.
    struct Case {
        char const* name;
        std::function<void(BackupRig&)> arrange;
        std::string expected;
        bool receipt = false;
        bool reported = false;
    };
    // On Linux ENOSPC is 28, EIO is 5 and EACCES is 13. The path fragments aim a failure at one
    // phase: ".incomplete/" at the working copy and ".writing-" at a file being written.
    Case const cases[] = {
        {"a symbolic link in the saved folder", [](BackupRig& t) { t.folder.symlink("/etc/passwd", saved + "/link"); }, "unsupportedPath"},
        {"a FIFO in the saved folder", [](BackupRig& t) { t.folder.fifo(saved + "/ClipSets/pipe"); }, "unsupportedPath"},
        {"the backups folder is a file", [](BackupRig& t) { t.folder.write(backups, "not a folder"); }, "unsupportedPath"},
        {"a file changed during the copy",
            [](BackupRig& t) {
                // Edits the saved file at the moment its copy is being created, so the change
                // falls in the middle of the copying.
                t.faulty.setHook([&t](FileStep step, std::string const& path) {
                    if (step == FileStep::createFile && QString::fromStdString(path).endsWith(".incomplete/" + saved + "/metadata.json"))
                        t.folder.write(saved + "/metadata.json", "{\"edited\":true}");
                });
            },
            "changedOrIncomplete"},
        {"a file changed after the copy",
            [](BackupRig& t) {
                // Opening the copy for reading is the sign that it is being read back, so this
                // edit comes after the bytes were copied. A check of the copy alone would miss it.
                t.faulty.setHook([&t](FileStep step, std::string const& path) {
                    if (step == FileStep::openForReading && QString::fromStdString(path).endsWith(".incomplete/" + saved + "/ClipHistory.json"))
                        t.folder.write(saved + "/ClipHistory.json", "[\"other\"]");
                });
            },
            "changedOrIncomplete"},
        {"a full disk during the copy", [](BackupRig& t) { t.faulty.failAt(FileStep::write, ENOSPC, ".incomplete/"); }, "errno 28"},
        {"a full disk writing the manifest", [](BackupRig& t) { t.faulty.failAt(FileStep::write, ENOSPC, ".writing-"); }, "errno 28"},
        {"a flush refused", [](BackupRig& t) { t.faulty.failAt(FileStep::syncFile, EIO, ".incomplete/"); }, "errno 5"},
        {"the final rename refused", [](BackupRig& t) { t.faulty.failAt(FileStep::renameNoReplace, EACCES, "Before-Opening-", 2); }, "errno 13"},
        {"the catalog folder is a file",
            [](BackupRig& t) { t.folder.write(backups + "/" + ManagedBackupCatalog::catalogFolderName, "x"); }, "none", true, true},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh rig for each case, so that no hook, failure or leftover folder reaches the next
        // one.
        BackupRig t;
        t.layOut();
        c.arrange(t);
        // Taken after the case is arranged, so that a link or FIFO it added belongs to the
        // expected state.
        auto before = StoreTestFolder::snapshot(t.source());
        std::shared_ptr<Receipt const> receipt;
        EXPECT_EQ(errorOf([&] { receipt = t.prepareNow().receipt; }), c.expected);
        t.faulty.setHook({});
        EXPECT_EQ(bool(receipt), c.receipt);
        // The two cases with this error edit the saved clips from their own hook, so their
        // snapshots differ by design and are not compared.
        if (c.expected != "changedOrIncomplete") {
            EXPECT_EQ(StoreTestFolder::snapshot(t.source()), before);
        }
        EXPECT_TRUE(t.folder.names(backups).filter(".incomplete").isEmpty());
        EXPECT_TRUE(t.folder.names(backups).filter(".writing-").isEmpty());
        // Only the broken catalog still yields a backup: registering it fails, but the copy itself
        // is proved, so the problem is reported and the receipt kept.
        EXPECT_EQ(t.backupNames().size(), c.receipt ? 1 : 0);
        EXPECT_EQ(t.problems.isEmpty(), !c.reported) << t.problems.join("\n").toStdString();
    }
}

TEST_F(StartupBackup, BackupsInsideTheSavedFolderAreRefused)
{
    layOut();
    // Gives the saved folder a second path. "alias/Backups" shares no leading text with the source
    // yet lies inside it, so the check has to resolve links.
    folder.symlink(source(), "alias");
    for (auto const& target : {source(), source() + "/Backups", folder.path("alias/Backups")}) {
        EXPECT_EQ(errorOf([&] { prepare(source(), target, fs); }), "unsupportedPath") << target.toStdString();
        // The refusal must come before any folder is made, or the saved clips would already have
        // gained one.
        EXPECT_FALSE(folder.exists(saved + "/Backups"));
    }
    // Only the same letters, not inside it.
    EXPECT_TRUE(prepare(source(), source() + " Verified Backups", fs).receipt);
}

// Folders above the backups folder are made the mkdir -p way, through links as they stand;
// the backups folder itself must be a folder.
TEST_F(StartupBackup, TheBackupsFolderIsCheckedItselfAndMadeWithItsMissingParents)
{
    struct Case {
        char const* name;
        QString backups; // relative to the test's folder; "data" is a link to "disk/data"
        std::function<void(BackupRig&)> arrange;
        char const* error;
        // False where the test made the backups folder itself. Its mode and flushes are then not
        // the backup's doing and are not checked.
        bool made = true;
    };
    auto nothing = [](BackupRig&) { };
    // The place of the obstacle decides the error. A link or file at the backups path itself is
    // refused as unsupportedPath, while a file further up surfaces as the system's errno 20,
    // ENOTDIR on Linux.
    Case const cases[] {
        {"beside the saved clips in a linked data folder", "data/BrimvaleOrlune Verified Backups", nothing, "none"},
        {"with missing parents below the link", "data/a/b/Backups", nothing, "none"},
        {"existing, reached through the link", "data/Backups", [](BackupRig& t) { t.folder.makeFolder("disk/data/Backups"); }, "none", false},
        {"a link itself", "data/Backups",
            [](BackupRig& t) {
                t.folder.makeFolder("disk/elsewhere");
                t.folder.symlink(t.folder.path("disk/elsewhere"), "disk/data/Backups");
            },
            "unsupportedPath"},
        {"a file itself", "data/Backups", [](BackupRig& t) { t.folder.write("disk/data/Backups", "x"); }, "unsupportedPath"},
        {"below a file", "data/file/Backups", [](BackupRig& t) { t.folder.write("disk/data/file", "x"); }, "errno 20"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        BackupRig t;
        // The real folder lies under "disk", and the cases reach it through the link "data", the
        // saved clips included.
        t.folder.makeFolder("disk/data");
        t.folder.symlink(t.folder.path("disk/data"), "data");
        t.folder.write("data/BrimvaleOrlune/ClipHistory.json", "[]");
        c.arrange(t);
        auto source = t.folder.path("data/BrimvaleOrlune");
        auto backupsFolder = t.folder.path(c.backups);
        Input input;
        EXPECT_EQ(errorOf([&] { input = prepare(source, backupsFolder, t.faulty); }), c.error);
        // The link must still be a link, not replaced by a folder of the same name.
        EXPECT_TRUE(t.folder.isLink("data"));
        if (std::string(c.error) != "none") {
            EXPECT_FALSE(input.receipt);
            continue;
        }
        ASSERT_TRUE(input.receipt);
        // The receipt keeps the path as it was given, through "data", and does not switch to the
        // resolved one under "disk".
        EXPECT_TRUE(input.receipt->directory.startsWith(backupsFolder + "/Before-Opening-"));
        // Every folder made is private and recorded in its parent.
        for (auto folder = QString(c.backups); c.made && folder != "data"; folder = QFileInfo(folder).path()) {
            // The walk goes upwards and stops at the link. For "data/a/b/Backups" it checks that
            // folder, then "data/a/b", then "data/a".
            EXPECT_EQ(t.folder.mode(folder), 0700u) << folder.toStdString();
            // A folder's name is stored in its parent, so the parent has to be flushed for a new
            // folder to survive a crash.
            auto parent = t.folder.bytesPath(QFileInfo(folder).path());
            EXPECT_TRUE(std::any_of(t.faulty.calls().begin(), t.faulty.calls().end(),
                [&](auto const& call) { return call.first == FileStep::syncDirectory && call.second == parent; }))
                << folder.toStdString();
        }
    }
}

// A disk that fills up: on a small file system of its own where the test may mount one,
// else a write refused as such a disk refuses it. A 2 GB sparse file in the saved folder
// costs no space there and all of it in a backup.
TEST_F(StartupBackup, AFullDiskLeavesNoHalfBackup)
{
    layOut();
    {
        // The inner block closes the file before the backup reads the folder.
        QFile sparse(folder.path(saved + "/ClipSets/huge.json"));
        ASSERT_TRUE(sparse.open(QIODevice::WriteOnly));
        // The cast is needed: 2 << 30 is 2147483648, one more than a 32-bit int can hold.
        ASSERT_TRUE(sparse.resize(qint64(2) << 30));
    }
    // A mount needs an existing folder to cover.
    folder.makeFolder(backups);
    auto mountPoint = folder.bytesPath(backups);
    // Mounting takes privileges the test may lack, so failure here is normal and leads to the
    // injected error. The mode option matters because the new file system's root hides the folder
    // made above, along with its mode.
    bool mounted = ::mount("tmpfs", mountPoint.c_str(), "tmpfs", 0, "size=4m,mode=0700") == 0;
    // Serves as a scope guard. The deleter runs only for a non-null pointer, so it unmounts just
    // what was mounted, also after a failed check. Being declared after the string it points to,
    // it runs before that string goes.
    std::unique_ptr<std::string, void (*)(std::string*)> unmount(mounted ? &mountPoint : nullptr, [](std::string* p) { ::umount(p->c_str()); });
    if (!mounted)
        faulty.failAt(FileStep::write, ENOSPC, ".incomplete/", 5);
    EXPECT_EQ(errorOf([&] { prepareNow(); }), "errno 28") << (mounted ? "on a 4 MB tmpfs" : "injected");
    // Has to be read while the small disk is still mounted. After unmounting, the list would show
    // the covered folder, which was empty from the start.
    EXPECT_EQ(folder.names(backups), QStringList {}) << "nothing half-written left behind";
    EXPECT_EQ(QFileInfo(folder.path(saved + "/ClipSets/huge.json")).size(), qint64(2) << 30);
}

TEST_F(StartupBackup, UnfinishedBackupsOfEarlierLaunchesAreRemoved)
{
    layOut();
    // Has the full shape of a working folder: prefix, upper-case id and ".incomplete".
    auto leftover = backups + "/Before-Opening-0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9.incomplete";
    folder.write(leftover + "/" + saved + "/ClipHistory.json", "partial");
    // Has the same prefix and ending, but the middle is no id. It must survive, since matching the
    // ends alone does not show that a backup run made it.
    folder.write(backups + "/Before-Opening-not-ours.incomplete/keep", "x");
    ASSERT_TRUE(prepareNow().receipt);
    EXPECT_FALSE(folder.exists(leftover));
    EXPECT_TRUE(folder.exists(backups + "/Before-Opening-not-ours.incomplete/keep"));
}

// Every check that keeps a changed backup from being reused or deleted.
TEST_F(StartupBackup, ABackupThatNoLongerProvesIsNeitherReusedNorPruned)
{
    auto rewriteRecord = [](BackupRig& t, Receipt const& r, std::function<void(ManagedBackupCatalog::Record&)> change) {
        auto record = t.recordOf(r);
        // The path is fixed before the change is applied. A change to the id then leaves the file
        // under its old name, which is what the last case needs.
        auto file = t.backupsFolder() + "/" + ManagedBackupCatalog::catalogFolderName + "/" + record.id + ".json";
        change(record);
        QFile::remove(file);
        // The test folder writes to paths relative to its root, so the root and the slash after it
        // are cut off.
        t.folder.write(file.mid(t.folder.root().size() + 1), ManagedBackupCatalog::encodedRecord(record));
    };
    auto rewriteManifest = [rewriteRecord](BackupRig& t, Receipt const& r, std::function<void(QByteArray&)> change) {
        auto path = r.directory + "/" + manifestName;
        auto bytes = t.folder.read(path.mid(t.folder.root().size() + 1));
        change(bytes);
        t.folder.write(path.mid(t.folder.root().size() + 1), bytes);
        // With a matching hash in the record, only the check under test can refuse it.
        rewriteRecord(t, r, [&](auto& record) { record.manifestHash = QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex()); });
    };
    auto local = [](BackupRig& t, Receipt const& r) { return r.directory.mid(t.folder.root().size() + 1); };
    struct Case {
        char const* name;
        std::function<void(BackupRig&, Receipt const&)> tamper;
    };
    Case const cases[] = {
        {"the folder recreated as a copy",
            [local](BackupRig& t, Receipt const& r) {
                // The new folder has the same name and the same bytes but is another folder on
                // disk, so only the recorded identity can tell it apart. The original stays under
                // a name that backupNames does not count.
                QDir().rename(r.directory, t.backupsFolder() + "/moved away");
                for (auto const& [path, bytes] : StoreTestFolder::snapshot(t.backupsFolder() + "/moved away"))
                    bytes == "<folder>" ? t.folder.makeFolder(local(t, r) + path) : t.folder.write(local(t, r) + path, bytes);
            }},
        {"a third item in the folder", [local](BackupRig& t, Receipt const& r) { t.folder.write(local(t, r) + "/stray", "x"); }},
        {"a file of the copy changed", [local](BackupRig& t, Receipt const& r) { t.folder.write(local(t, r) + "/" + saved + "/metadata.json", "{ }"); }},
        {"a file added to the copy", [local](BackupRig& t, Receipt const& r) { t.folder.write(local(t, r) + "/" + saved + "/extra", ""); }},
        {"the manifest missing", [local](BackupRig& t, Receipt const& r) { t.folder.remove(local(t, r) + "/" + manifestName); }},
        {"the manifest changed by one byte", [local](BackupRig& t, Receipt const& r) {
             // A trailing space leaves the JSON's meaning unchanged, so this is caught by the hash
             // of the bytes and not by reading the fields.
             auto path = local(t, r) + "/" + manifestName;
             t.folder.write(path, t.folder.read(path) + " ");
         }},
        {"the manifest without its folders",
            [rewriteManifest](BackupRig& t, Receipt const& r) {
                // Clears the optional folder list and encodes the rest again. The file entries
                // still match the copy, so the missing list has to be reason enough.
                rewriteManifest(t, r, [](QByteArray& bytes) {
                    auto manifest = decodedManifest(bytes);
                    manifest.directories.reset();
                    bytes = encodedManifest(manifest);
                });
            }},
        {"the manifest naming another source",
            [rewriteManifest](BackupRig& t, Receipt const& r) { rewriteManifest(t, r, [](QByteArray& bytes) { bytes.replace("BrimvaleOrlune\"", "Other\""); }); }},
        {"a record with a wrong manifest hash",
            [rewriteRecord](BackupRig& t, Receipt const& r) { rewriteRecord(t, r, [](auto& record) { record.manifestHash = QString(64, u'0'); }); }},
        {"a record of another identity", [rewriteRecord](BackupRig& t, Receipt const& r) { rewriteRecord(t, r, [](auto& record) { record.identity.inode += 1; }); }},
        {"a record named in lower case",
            [](BackupRig& t, Receipt const& r) {
                // Only the record's file name changes, its contents do not, so the name itself has
                // to be checked for its exact form.
                auto folder = t.backupsFolder() + "/" + ManagedBackupCatalog::catalogFolderName + "/";
                auto id = t.recordOf(r).id;
                QFile::rename(folder + id + ".json", folder + id.toLower() + ".json");
            }},
        {"a record holding another id",
            [rewriteRecord](BackupRig& t, Receipt const& r) { rewriteRecord(t, r, [](auto& record) { record.id = QStringLiteral("0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9"); }); }},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        BackupRig t;
        t.layOut();
        auto receipt = t.newBackup("[\"kept\"]");
        ASSERT_TRUE(receipt);
        // Proves the backup before it is tampered with, so that a refusal afterwards can only come
        // from the change.
        ASSERT_TRUE(t.catalog().verifiedManifest(t.recordOf(*receipt), receipt->directory));
        c.tamper(t, *receipt);
        auto inventory = StartupHistoryBackup::inventory(t.source(), t.fs);
        // The saved folder is as it was when the backup was made, so without the tampering this
        // lookup would find it.
        EXPECT_FALSE(t.catalog().existingReceipt(t.source(), inventory->entries, inventory->directories));
        auto input = t.prepareNow();
        ASSERT_TRUE(input.receipt);
        EXPECT_TRUE(input.receipt->newlyCreated) << "not reused";
        // Four newer backups and a prune: the changed one is still there.
        for (auto marker : {"[1]", "[2]", "[3]"})
            t.newBackup(marker);
        t.catalog().prune(*t.newBackup("[4]"));
        // Six backups exist by now: the changed one, its replacement and those marked 1 to 4.
        // Number 4 is the current one, 3 and 2 are the two newest others, and so the replacement
        // and 1 go. The changed one remains as the fourth.
        EXPECT_EQ(t.backupNames().size(), 4) << "two proved old ones go";
        EXPECT_TRUE(t.folder.exists(local(t, *receipt))) << "never deleted";
    }
}

TEST_F(StartupBackup, PruningKeepsTheCurrentAndTheTwoNewestOtherProvedBackups)
{
    layOut();
    std::vector<std::shared_ptr<Receipt const>> made;
    for (int i = 0; i < 7; ++i)
        made.push_back(newBackup(QByteArray::number(i)));
    // Two that no longer prove, one that lost its record and one of another saved folder.
    folder.write(made[5]->directory.mid(folder.root().size() + 1) + "/stray", "x");
    // One changed backup is newer than those that should go and one is older, so neither may be
    // deleted nor take one of the two places kept.
    folder.write(made[1]->directory.mid(folder.root().size() + 1) + "/stray", "x");
    // Backup 2 is still whole and its manifest names this saved folder, so losing the record does
    // not save it from pruning.
    QFile::remove(backupsFolder() + "/" + ManagedBackupCatalog::catalogFolderName + "/" + recordOf(*made[2]).id + ".json");
    // "Elsewhere" does not exist yet, so the first try gives no receipt. After the file is
    // written, the second one does.
    auto foreign = prepare(folder.path("Elsewhere"), backupsFolder(), fs);
    EXPECT_FALSE(foreign.receipt);
    folder.write("Elsewhere/ClipHistory.json", "[]");
    foreign = prepare(folder.path("Elsewhere"), backupsFolder(), fs);
    ASSERT_TRUE(foreign.receipt);
    // With its record gone too, the source path in its manifest is what shows that this backup
    // belongs to another folder.
    QFile::remove(backupsFolder() + "/" + ManagedBackupCatalog::catalogFolderName + "/"
        + foreign.receipt->directory.section(QLatin1Char('/'), -1).mid(backupNamePrefix.size()) + ".json");

    // The current one is the oldest: 6 and 4 stay; 3, 2 (unregistered but ours) go.
    catalog().prune(*made[0]);
    auto exists = [&](int i) { return QFileInfo::exists(made[std::size_t(i)]->directory); };
    std::vector<bool> kept;
    for (int i = 0; i < 7; ++i)
        kept.push_back(exists(i));
    // In order: 0 is the current one, 1 no longer proves, 2 and 3 are pruned, 4 is the second
    // newest proved, 5 no longer proves and 6 is the newest.
    EXPECT_EQ(kept, (std::vector<bool> {true, true, false, false, true, true, true}));
    EXPECT_TRUE(QFileInfo::exists(foreign.receipt->directory));
    // Eight records were made and two removed by hand. Pruning takes the one of backup 3, leaving
    // those of 0, 1, 4, 5 and 6.
    EXPECT_EQ(recordNames().size(), 5) << "the records of the deleted backups go with them";
    // A backup is renamed with this prefix before it is deleted, so a name left here would be a
    // removal stopped halfway.
    EXPECT_TRUE(folder.names(backups).filter(ManagedBackupCatalog::retiringPrefix).isEmpty());

    // With fewer than four nothing goes.
    BackupRig few;
    few.layOut();
    few.newBackup("a");
    few.newBackup("b");
    few.catalog().prune(*few.newBackup("c"));
    EXPECT_EQ(few.backupNames().size(), 3);
}

TEST_F(StartupBackup, PruningStopsWhenTheCurrentBackupDoesNotProveAndPutsBackWhatItCannotRemove)
{
    layOut();
    std::vector<std::shared_ptr<Receipt const>> made;
    for (int i = 0; i < 5; ++i)
        made.push_back(newBackup(QByteArray::number(i)));
    // Changes the copy inside the newest backup, the very one passed to prune as current.
    folder.write(made[4]->directory.mid(folder.root().size() + 1) + "/" + saved + "/ClipHistory.json", "changed");
    catalog().prune(*made[4]);
    // Otherwise 0 and 1 would be due. While the current backup is in doubt, the old ones may be
    // the last good copies, so nothing is deleted.
    EXPECT_EQ(backupNames().size(), 5);

    auto current = newBackup("5");
    FaultyFileSystem refusing(fs);
    // With 5 current, 3 and 2 are kept as the newest proved others, and 4 no longer proves. That
    // leaves 1 and 0 to remove, and a refusal is set for each.
    refusing.failAt(FileStep::removeFile, EACCES, manifestName.toStdString());
    refusing.failAt(FileStep::removeFile, EACCES, manifestName.toStdString());
    // Drops the messages of the earlier prune, so the count below covers this one alone.
    problems.clear();
    // Built by hand because catalog() uses the plain file system, where the refusals would not
    // apply.
    ManagedBackupCatalog(backupsFolder(), refusing, [this](QString const& line) { problems << line; }).prune(*current);
    EXPECT_EQ(backupNames().size(), 6) << "the one that could not be removed is back under its name";
    EXPECT_TRUE(folder.names(backups).filter(ManagedBackupCatalog::retiringPrefix).isEmpty());
    // The records stay as well, so the backups put back remain registered.
    EXPECT_EQ(recordNames().size(), 6);
    ASSERT_EQ(problems.size(), 2) << problems.join("\n").toStdString();
    EXPECT_TRUE(problems[0].startsWith("An old backup could not be removed: "));
}

// A child makes the backup and is killed before its n-th file-system call; the next launch
// never relies on a half backup, and what the child left is proved, reused or removed.
TEST_F(StartupBackup, KilledAtAnyStepOfABackupTheNextLaunchStillHasAProvedOne)
{
    layOut();
    auto original = StoreTestFolder::snapshot(source());
    bool completed = false;
    int kills = 0;
    // Moves the kill one call later each round until a child gets through untouched. The limit of
    // 200 ends the loop if that never happens.
    for (int killAt = 1; !completed && killAt < 200; ++killAt) {
        SCOPED_TRACE(testing::Message() << "killed at call " << killAt);
        // Each child starts with no backups and so takes the same steps. A backup left from the
        // round before would be reused and cut the run short.
        QDir(backupsFolder()).removeRecursively();
        bool finished = finishedInChild([&] {
            FaultyFileSystem killing(fs);
            int calls = 0;
            killing.setHook([&](FileStep, std::string const&) {
                // SIGKILL cannot be caught, so no destructor or error handler tidies up, and the
                // disk is left as the last finished call made it.
                if (++calls == killAt)
                    ::raise(SIGKILL);
            });
            return prepare(source(), backupsFolder(), killing).receipt ? 0 : 1;
        });
        completed = completed || finished;
        kills += finished ? 0 : 1;
        // Runs in the parent, after the child is gone, and plays the next launch. It may reuse
        // what it finds or make a new backup, but the result has to prove.
        auto next = prepareNow();
        ASSERT_TRUE(next.receipt);
        EXPECT_NO_THROW(readVerifiedManifest(next.receipt->directory, fs));
        EXPECT_EQ(StoreTestFolder::snapshot(next.receipt->directory + "/" + saved), original);
        EXPECT_TRUE(folder.names(backups).filter(".incomplete").isEmpty());
        // Only a child that ran to its end has surely written both the backup and its record, so
        // reuse is demanded only then.
        if (completed) {
            EXPECT_FALSE(next.receipt->newlyCreated) << "a finished, registered backup is reused";
        }
    }
    // Shows that the loop ended with a finished backup and not at its limit.
    EXPECT_TRUE(completed);
    // Guards against an empty success: if the hook counted too few calls, the first child would
    // finish and hardly any step would be tested.
    EXPECT_GT(kills, 20) << "the backup's steps were not all reached";
    EXPECT_EQ(StoreTestFolder::snapshot(source()), original);
}

} // namespace
