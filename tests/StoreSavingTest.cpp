/*
 * Runs real saves into a temporary folder and checks the bytes left on disk, the file-system calls
 * recorded on the way and the errors given to the stop handler. The store writes through a wrapper
 * that logs calls, can refuse a chosen step and can run a hook in the middle of a save, so a test
 * can act as another program at an exact moment. Apart from the road that saves in the background,
 * a change is on disk when the call that made it returns, and tests read the file straight after.
 * The order is to prepare the folder, open, then change; a stopped store never writes again, so
 * cases that stop get a store of their own.
 */
#include "StoreTestFixture.h"

#include "support/PostedTasks.h"
#include "support/WholeSecondFileSystem.h"

#include <QRegularExpression>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>

namespace {

// Adds two views of the folder to the common fixture: temporaries left behind, and how many clips
// the saved history holds.
class StoreSaving : public StoreTest {
protected:
    // Matches by prefix alone, so it also catches a temporary whose name is otherwise malformed.
    // The folder is relative to the test's root, and archives have their temporaries in ClipSets,
    // which has to be asked for separately.
    QStringList leftovers(QString const& relative = "BrimvaleOrlune") const
    {
        return folder.names(relative).filter(QRegularExpression("^\\.writing-"));
    }
    // Goes through the store's own reader, so a file that exists but does not parse cannot pass
    // for a saved one.
    std::size_t savedCount() { return ClipboardStore::readHistory(saved("ClipHistory.json")).size(); }
};

// Compares the count of calls of any kind, not only of writes, so even looking at the folder while
// saving is off would fail the test.
TEST_F(StoreSaving, NothingIsWrittenOrTestedWhileSavingIsOff)
{
    open();
    prefs->saveClipsOnQuit = false;
    // Taken after the switch, so what opening and switching off did themselves is not counted.
    auto calls = faulty.calls().size();
    store->addClip(clip("a"));
    store->clipSets.modify([&](auto& sets) { sets.push_back(ClipSet::create("New")); });
    store->saveArchives();
    store->activeClipSetName = "New";
    store->saveMetadata();
    EXPECT_EQ(faulty.calls().size(), calls);
    EXPECT_FALSE(folder.exists("BrimvaleOrlune"));
}

// Each kind of file is saved once into a folder that does not exist yet, which makes the store
// create both folders as well.
TEST_F(StoreSaving, NewFilesArePrivateFlushedAndLinkedIntoPlace)
{
    open();
    store->addClip(clip("secret"));
    store->saveArchives();
    store->saveMetadata();

    EXPECT_EQ(folder.mode("BrimvaleOrlune"), 0700u);
    EXPECT_EQ(folder.mode("BrimvaleOrlune/ClipSets"), 0700u);
    EXPECT_EQ(folder.mode("BrimvaleOrlune/ClipHistory.json"), 0600u);
    EXPECT_EQ(folder.mode("BrimvaleOrlune/metadata.json"), 0600u);
    // Relative to the saved-clips folder, as the checks below put the folder's name in front of
    // it.
    auto archive = "ClipSets/" + ClipboardStore::defaultArchiveFileName(store->clipSets()[0]->id());
    // The name is the set's UUID in upper case, 36 characters with its hyphens. The pattern
    // refuses lower case.
    EXPECT_TRUE(archive.contains(QRegularExpression("^ClipSets/[0-9A-F-]{36}\\.json$"))) << archive.toStdString();
    EXPECT_EQ(folder.mode("BrimvaleOrlune/" + archive), 0600u);
    EXPECT_EQ(savedCount(), 1u);
    EXPECT_TRUE(leftovers().isEmpty());
    EXPECT_TRUE(leftovers("BrimvaleOrlune/ClipSets").isEmpty());

    // The file's bytes reach the disk before its name does, and its folder after.
    auto const& calls = faulty.calls();
    // The recorded path is the final name, not the temporary's, so this finds the moment the
    // history got its name. It splits the log into what came before and what came after.
    auto linked = std::find_if(calls.begin(), calls.end(),
        [](auto const& c) { return c.first == FileStep::renameNoReplace && c.second.ends_with("/ClipHistory.json"); });
    ASSERT_NE(linked, calls.end());
    EXPECT_TRUE(std::any_of(calls.begin(), linked, [](auto const& c) { return c.first == FileStep::syncFile; }));
    // A rename lives in the folder's own data. Without this flush a power cut could lose the name
    // although the file's bytes were already on disk.
    EXPECT_TRUE(std::any_of(linked, calls.end(),
        [](auto const& c) { return c.first == FileStep::syncDirectory && c.second.ends_with("/BrimvaleOrlune"); }));
}

// EINVAL is what a file system answers when it does not know the flag for a rename that refuses to
// replace. A hard link is the substitute because it too fails when the name is taken; a plain
// rename would write over the other file.
TEST_F(StoreSaving, WithoutARefusingMoveANewFileIsLinkedIntoPlace)
{
    open();
    faulty.failAt(FileStep::renameNoReplace, EINVAL);
    store->addClip(clip("a"));
    EXPECT_TRUE(stops.empty());
    EXPECT_EQ(faulty.count(FileStep::link), 1);
    EXPECT_EQ(savedCount(), 1u);
    // A link adds a second name and leaves the first, so on this road the temporary has to be
    // removed as a step of its own.
    EXPECT_TRUE(leftovers().isEmpty());
}

// Goes through three states of one known file: content unchanged, content changed by us, and file
// changed by someone else.
TEST_F(StoreSaving, KnownFilesAreReplacedOnlyWhenUnchangedAndUnchangedContentIsNotRewritten)
{
    open();
    store->addClip(clip("a"));
    // A replacement brings a new inode even when the bytes are equal, so an equal inode shows that
    // the file was left alone and not rewritten with the same content.
    auto inode = folder.inode("BrimvaleOrlune/ClipHistory.json");
    auto writes = faulty.count(FileStep::createFile);
    store->saveHistory();
    store->saveHistory();
    EXPECT_EQ(faulty.count(FileStep::createFile), writes);
    EXPECT_EQ(folder.inode("BrimvaleOrlune/ClipHistory.json"), inode);

    store->addClip(clip("b"));
    EXPECT_EQ(savedCount(), 2u);
    EXPECT_EQ(folder.mode("BrimvaleOrlune/ClipHistory.json"), 0600u);
    auto const& calls = faulty.calls();
    // Searches from the end for the latest replacement. In reverse order the range from rbegin to
    // it holds the calls made after it, which is where the folder's flush must be.
    auto replaced = std::find_if(calls.rbegin(), calls.rend(), [](auto const& c) { return c.first == FileStep::replace; });
    ASSERT_NE(replaced, calls.rend());
    EXPECT_TRUE(std::any_of(calls.rbegin(), replaced, [](auto const& c) { return c.first == FileStep::syncDirectory; }))
        << "folder flushed after the rename";

    // Valid JSON and an empty history, so only the comparison with what we last wrote can tell
    // that it is not ours.
    folder.write("BrimvaleOrlune/ClipHistory.json", "[]");
    store->addClip(clip("c"));
    EXPECT_EQ(saved("ClipHistory.json"), "[]");
    ASSERT_EQ(stops.size(), 1u);
    EXPECT_EQ(stoppedWith<Failure>(), Failure::changedOrIncomplete);
    EXPECT_EQ(ClipboardStore::localizedDescription(stops[0]),
        "A saved-clips file (the history, an archive or the metadata) was changed or removed by another program. "
        "Orlune has left it as it is.");
    EXPECT_FALSE(store->persistenceReady);

    // After the stop neither the history nor the archives may be written, and the refused saves
    // must not call the handler again: the count stays at one.
    store->addClip(clip("d"));
    store->saveArchives();
    EXPECT_EQ(saved("ClipHistory.json"), "[]");
    EXPECT_EQ(stops.size(), 1u) << "the user is told once";
}

// Another program's edit that lands while the new file is being written (after the proof
// that the old one is unchanged) is seen just before the rename and kept.
TEST_F(StoreSaving, AnEditDuringTheWriteIsNeverReplaced)
{
    // Each edit spoils a different part of the file's identity, so a check that looked at only one
    // of them would miss a case.
    struct Case {
        char const* name;
        std::function<void(StoreTestFolder&)> edit;
    };
    auto const history = QStringLiteral("BrimvaleOrlune/ClipHistory.json");
    Case const cases[] = {
        {"grown in place", [&](auto& f) { f.write(history, f.read(history) + " "); }},
        {"replaced by another file", [&](auto& f) {
             // The bytes are the same as ours, but the rename puts another inode under the name.
             // Comparing content would not notice it.
             f.write("BrimvaleOrlune/theirs", f.read(history));
             ASSERT_EQ(::rename(f.bytesPath("BrimvaleOrlune/theirs").c_str(), f.bytesPath(history).c_str()), 0);
         }},
        {"same size, other time", [&](auto& f) {
             // The length stays and one byte near the end becomes a space; the file must still
             // read as one clip below. The modification time is then set to 1000 seconds after the
             // epoch, far from our write, while UTIME_OMIT leaves the access time alone.
             auto bytes = f.read(history);
             bytes[bytes.size() - 2] = ' ';
             f.write(history, bytes);
             timespec const times[2] = {{0, UTIME_OMIT}, {1000, 0}};
             ASSERT_EQ(::utimensat(AT_FDCWD, f.bytesPath(history).c_str(), times, 0), 0);
         }},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // Stopping is final for a store, so each case needs a fresh one with its own folder,
        // faults and list of stops.
        LocalStore local(*this);
        local.store.addClip(clip("old"));
        bool edited = false;
        local.faults.setHook([&](FileStep step, std::string const& path) {
            // At the flush of the temporary the new bytes are written but the rename is still to
            // come. The flag keeps the edit to the first such flush.
            if (step == FileStep::syncFile && path.find(".writing-") != std::string::npos && !edited) {
                edited = true;
                c.edit(local.folder);
            }
        });
        local.store.addClip(clip("new"));
        local.faults.setHook({});
        ASSERT_TRUE(edited);
        ASSERT_EQ(local.stops.size(), 1u);
        auto kept = local.folder.read(history);
        // Our save would have put two clips there, "old" and "new". One clip means that the edited
        // file was not replaced.
        EXPECT_EQ(ClipboardStore::readHistory(kept).size(), 1u) << "their edit stays";
        EXPECT_TRUE(local.folder.names("BrimvaleOrlune").filter(QRegularExpression("^\\.writing-")).isEmpty());
    }
}

// The store remembers the folder as it was at the load and compares it before its first write.
// With saving off at the start nothing was opened, so then any saved file found is a reason to
// stop, while empty folders are not.
TEST_F(StoreSaving, TheFirstWriteProvesTheFolderAndRefusesUnopenedFiles)
{
    struct Case {
        char const* name;
        bool savingAtStart;
        // The first runs before the store loads, the second between the load and the first write.
        // Only the second can be a change since the start.
        std::function<void(StoreTestFolder&)> before, between;
        bool writes;
        // What the user is told when saving stops.
        char const* reason = nullptr;
    };
    auto const folderChanged = "The saved-clips folder changed since Orlune started. No saved clips were changed.";
    Case const cases[] = {
        {"file added after the open", true, [](auto&) {}, [](auto& f) { f.write("BrimvaleOrlune/added", "x"); }, false, folderChanged},
        {"history edited after the open", true, [](auto& f) { f.write("BrimvaleOrlune/ClipHistory.json", "[]"); },
            [](auto& f) { f.write("BrimvaleOrlune/ClipHistory.json", "[ ]"); }, false, folderChanged},
        {"link appeared", true, [](auto& f) { f.makeFolder("BrimvaleOrlune"); }, [](auto& f) { f.symlink("/tmp", "BrimvaleOrlune/l"); }, false,
            "The saved-clips folder contains an unsupported path. No saved clips were opened or changed."},
        {"saving off at start, files present", false, [](auto& f) { f.write("BrimvaleOrlune/ClipHistory.json", "[]"); }, [](auto&) {}, false,
            "Saved clips exist that Orlune did not open at this start. They were not changed."},
        {"saving off at start, folders only", false, [](auto& f) { f.makeFolder("BrimvaleOrlune/ClipSets"); }, [](auto&) {}, true},
        {"saving off at start, no folder", false, [](auto&) {}, [](auto&) {}, true},
        {"leftover temporary of an opened folder", true, [](auto& f) { f.write("BrimvaleOrlune/.writing-0000", "x"); }, [](auto&) {}, true},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        StoreTestFolder local;
        c.before(local);
        // The preferences are shared by the cases and the end of each one switches saving on, so
        // the start value has to be set every time, before the store is built.
        prefs->saveClipsOnQuit = c.savingAtStart;
        ClipboardStore localStore(*prefs, faulty, alerts, [&] { return local.root(); });
        int stopped = 0;
        QString told;
        localStore.onPersistenceStopped = [&](std::exception_ptr error) {
            ++stopped;
            told = ClipboardStore::localizedDescription(error);
        };
        localStore.loadSavedClips(std::nullopt, false);
        c.between(local);
        // Read after the edit, so that a refused save is compared with the other program's version
        // and not with the one from before.
        auto before = local.read("BrimvaleOrlune/ClipHistory.json");
        prefs->saveClipsOnQuit = true;
        localStore.addClip(clip("new"));
        EXPECT_EQ(stopped, c.writes ? 0 : 1);
        if (c.reason) {
            EXPECT_EQ(told, c.reason);
        }
        EXPECT_EQ(localStore.persistenceReady, c.writes);
        if (c.writes) {
            EXPECT_EQ(ClipboardStore::readHistory(local.read("BrimvaleOrlune/ClipHistory.json")).size(), 1u);
        } else {
            EXPECT_EQ(local.read("BrimvaleOrlune/ClipHistory.json"), before);
        }
    }
}

// The name in the way differs from ours only in case. On a case-sensitive file system it is
// another file and a refusing rename would succeed, so the store has to compare the folder's names
// itself.
TEST_F(StoreSaving, NewNamesThatExistInAnyCaseAreNeverWrittenOver)
{
    open();
    // Gets the proof of the folder done first. Otherwise the file added below would count as a
    // change since the start and stop the save with another message.
    store->addClip(clip("first write"));
    auto set = store->clipSets()[0];
    auto lower = ClipboardStore::defaultArchiveFileName(set->id()).toLower();
    folder.write("BrimvaleOrlune/ClipSets/" + lower, "theirs");
    store->saveArchives();
    EXPECT_EQ(stoppedWith<Failure>(), Failure::changedOrIncomplete);
    // The failure value is the same as for an edited file; only the description tells the user
    // that the name was taken.
    EXPECT_EQ(ClipboardStore::localizedDescription(stops[0]),
        "A file of that name already exists in the saved-clips folder. It was not changed.");
    EXPECT_EQ(saved("ClipSets/" + lower), "theirs");
    EXPECT_TRUE(leftovers("BrimvaleOrlune/ClipSets").isEmpty());
}

// "Notes" and "NOTES" count as one name. Neither set is written, and the archive folder is not
// even created, so a clash leaves no half-saved group of archives.
TEST_F(StoreSaving, ArchiveNamesAreCheckedBeforeAnyArchiveIsWritten)
{
    open();
    store->clipSets = ClipboardStore::ClipSets {ClipSet::create("Notes"), ClipSet::create("NOTES")};
    store->saveArchives();
    EXPECT_EQ(stoppedWith<ArchiveNameError>(), ArchiveNameError::duplicate);
    EXPECT_FALSE(folder.exists("BrimvaleOrlune/ClipSets"));
}

// The file on disk holds the set "Loaded" but carries the default name of "Fresh". Once opened, it
// belongs to the loaded set, and the clash is reported as a duplicate name before the save gets as
// far as finding the file in its way.
TEST_F(StoreSaving, ANewArchiveMayNotTakeAKnownFileName)
{
    auto loaded = ClipSet::create("Loaded");
    auto fresh = ClipSet::create("Fresh");
    saveArchiveFile(ClipboardStore::defaultArchiveFileName(fresh->id()), *loaded);
    open();
    store->clipSets.modify([&](auto& sets) { sets.push_back(fresh); });
    store->saveArchives();
    EXPECT_EQ(stoppedWith<ArchiveNameError>(), ArchiveNameError::duplicate);
}

TEST_F(StoreSaving, MetadataIsWrittenOnlyWhenTheActiveNameChanges)
{
    open();
    // Counts temporaries created for any file, which works here because nothing but the metadata
    // is saved.
    auto writes = [&] { return faulty.count(FileStep::createFile); };
    store->saveMetadata();
    auto afterFirst = writes();
    store->saveMetadata();
    EXPECT_EQ(writes(), afterFirst);
    store->activeClipSetName = "Other";
    store->saveMetadata();
    EXPECT_EQ(ClipboardStore::readMetadata(saved("metadata.json")).activeClipSetName, "Other");
    // Going back to the first name is a change too, as the comparison is with the last name saved.
    // Hence two writes after the first: "Other" and back.
    store->activeClipSetName = store->clipSets()[0]->name();
    store->saveMetadata();
    EXPECT_EQ(writes(), afterFirst + 2);
    EXPECT_TRUE(stops.empty());
}

TEST_F(StoreSaving, SwitchingSavingOffDeletesOnlyTheKnownFiles)
{
    open();
    store->addClip(clip("a"));
    store->saveArchives();
    store->activeClipSetName = "Other";
    store->saveMetadata();
    // Both appear after our files were written, one with our extension and one without, so neither
    // place nor extension may decide what is deleted.
    folder.write("BrimvaleOrlune/ClipSets/notes.txt", "keep");
    folder.write("BrimvaleOrlune/keep.json", "keep");

    // The assignment itself runs the deletion; the checks follow with no other call to the store.
    prefs->saveClipsOnQuit = false;
    EXPECT_TRUE(stops.empty());
    EXPECT_EQ(folder.names("BrimvaleOrlune"), (QStringList {"ClipSets", "keep.json"}));
    EXPECT_EQ(folder.names("BrimvaleOrlune/ClipSets"), QStringList {"notes.txt"});
    // The memory is cleared along with the files: no history, one set, and that set active again
    // in place of "Other".
    EXPECT_TRUE(store->history().empty());
    ASSERT_EQ(store->clipSets().size(), 1u);
    EXPECT_EQ(store->activeClipSetName(), store->clipSets()[0]->name());
    // A remembered hash would make the next save expect an old file that is gone.
    EXPECT_TRUE(store->diskHashes.empty());

    // On again: the next change writes new files, the folder being proved first.
    prefs->saveClipsOnQuit = true;
    store->addClip(clip("b"));
    EXPECT_TRUE(stops.empty());
    EXPECT_EQ(savedCount(), 1u);
}

// Deletion is all or nothing. Only the archive was edited, yet the unchanged history must stay as
// well, so every known file has to be proved before the first is removed.
TEST_F(StoreSaving, SwitchingOffKeepsEverythingWhenAFileChangedOrSavingStopped)
{
    open();
    store->addClip(clip("a"));
    store->saveArchives();
    auto archive = "ClipSets/" + ClipboardStore::defaultArchiveFileName(store->clipSets()[0]->id());
    // One space inside an empty array: the archive still means the same, but its bytes are no
    // longer the ones we wrote.
    auto edited = saved(archive).replace("\"clips\": []", "\"clips\": [ ]");
    folder.write("BrimvaleOrlune/" + archive, edited);

    prefs->saveClipsOnQuit = false;
    EXPECT_EQ(stoppedWith<Failure>(), Failure::changedOrIncomplete);
    EXPECT_EQ(store->history().size(), 1u);
    EXPECT_TRUE(folder.exists("BrimvaleOrlune/ClipHistory.json"));
    EXPECT_EQ(saved(archive), edited);

    // Once stopped, switching on and off again neither deletes, clears the memory nor reports a
    // second time.
    prefs->saveClipsOnQuit = true;
    prefs->saveClipsOnQuit = false;
    EXPECT_EQ(store->history().size(), 1u);
    EXPECT_TRUE(folder.exists("BrimvaleOrlune/ClipHistory.json"));
    EXPECT_EQ(stops.size(), 1u);
}

// Each step of a write refused by the system: saving stops, the old file stays whole
// and no temporary is left behind. Which steps a known file's save takes depends on how
// it is proved, so each road is chosen, never left to timing: by its bytes on a file
// system of whole-second times, by its identity (then copied from) once our write settled.
TEST_F(StoreSaving, RefusedWriteStepsLeaveTheOldFileAndNoTemporary)
{
    struct Step {
        FileStep step;
        std::string path;
    };
    enum class Road { newFile, provedByBytes, provedByIdentity };
    // The place in a list is not the order in which a save takes the steps; each entry is refused
    // in a run of its own. The path is the part of the name that picks the call, so a temporary is
    // matched by its prefix.
    std::vector<Step> const newFileSteps {
        {FileStep::makeDirectory, "BrimvaleOrlune"}, {FileStep::directoryNames, "BrimvaleOrlune"},
        {FileStep::createFile, ".writing-"}, {FileStep::write, ".writing-"}, {FileStep::syncFile, ".writing-"},
        {FileStep::closeFile, ".writing-"}, {FileStep::renameNoReplace, "ClipHistory.json"}, {FileStep::syncDirectory, "BrimvaleOrlune"},
    };
    std::vector<Step> const provedByBytesSteps {
        {FileStep::linkAttributes, "ClipHistory.json"}, {FileStep::openForReading, "ClipHistory.json"},
        {FileStep::read, "ClipHistory.json"}, {FileStep::createFile, ".writing-"}, {FileStep::write, ".writing-"},
        {FileStep::syncFile, ".writing-"}, {FileStep::closeFile, ".writing-"}, {FileStep::replace, "ClipHistory.json"},
        {FileStep::syncDirectory, "BrimvaleOrlune"},
    };
    // Differs from the list above in one entry: the range copy stands where the old file was read.
    // Creating and writing the temporary remain, since the new clip is not in the old file.
    std::vector<Step> const provedByIdentitySteps {
        {FileStep::linkAttributes, "ClipHistory.json"}, {FileStep::openForReading, "ClipHistory.json"},
        {FileStep::copyRange, "ClipHistory.json"}, {FileStep::createFile, ".writing-"}, {FileStep::write, ".writing-"},
        {FileStep::syncFile, ".writing-"}, {FileStep::closeFile, ".writing-"}, {FileStep::replace, "ClipHistory.json"},
        {FileStep::syncDirectory, "BrimvaleOrlune"},
    };
    // None of these errors leads to a fallback, as EINVAL does for the refusing rename, so every
    // one must stop the save. With 8, 9 and 9 steps this makes 26 runs for an error and 78 in all.
    for (int error : {ENOSPC, EACCES, EIO}) {
        for (auto road : {Road::newFile, Road::provedByBytes, Road::provedByIdentity}) {
            auto const& steps = road == Road::newFile ? newFileSteps : road == Road::provedByBytes ? provedByBytesSteps : provedByIdentitySteps;
            for (auto const& s : steps) {
                SCOPED_TRACE(testing::Message() << "errno " << error << " road " << int(road) << " step " << int(s.step));
                StoreTestFolder local;
                PosixFileSystem posix;
                WholeSecondFileSystem wholeSeconds(posix);
                // The cast gives both branches of the conditional one common type; the two file
                // systems are different classes.
                FaultyFileSystem faults(road == Road::provedByBytes ? static_cast<FileSystem&>(wholeSeconds) : posix);
                PostedTasks tasks;
                ClipboardStore localStore(*prefs, faults, alerts, [&] { return local.root(); });
                std::vector<std::exception_ptr> localStops;
                localStore.onPersistenceStopped = [&](std::exception_ptr e) { localStops.push_back(e); };
                localStore.loadSavedClips(std::nullopt, false);
                if (road == Road::provedByIdentity)
                    localStore.saveInBackground(tasks.poster());
                // Known files need one good save first. On the road of a new file the refused save
                // is the first, so it also creates and proves the folder.
                if (road != Road::newFile) {
                    localStore.addClip(clip("old"));
                    localStore.finishSaving();
                }
                auto before = local.read("BrimvaleOrlune/ClipHistory.json");

                // Armed only now, so the refusal falls on the save of "new" and not on the one
                // that prepared the file.
                faults.failAt(s.step, error, s.path);
                localStore.addClip(clip("new"));
                localStore.finishSaving();
                ASSERT_EQ(localStops.size(), 1u);
                EXPECT_EQ(errnoOf(localStops[0]), error) << "the system's error";
                // The folder is flushed after the rename, so when that step fails the new file may
                // already be in place and the old bytes cannot be demanded.
                if (s.step != FileStep::syncDirectory) {
                    EXPECT_EQ(local.read("BrimvaleOrlune/ClipHistory.json"), before);
                }
                EXPECT_TRUE(local.names("BrimvaleOrlune").filter(QRegularExpression("^\\.writing-")).isEmpty());
            }
        }
    }
}

// A temporary is ours only if the whole name, the folder, the mode, the kind of file and the owner
// all fit. Apart from two that fit, each item breaks one of these.
TEST_F(StoreSaving, OnlyOurOwnStaleTemporariesAreRemoved)
{
    auto const ours = QStringLiteral(".writing-0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9");
    struct Item {
        QString path;
        std::function<void(StoreTestFolder&, QString const&)> make;
        bool removed;
    };
    // Returns a maker for a file of the given mode. The mode is set by chmod because one passed at
    // creation would be cut down by the umask.
    auto file = [](unsigned mode) {
        return [mode](StoreTestFolder& f, QString const& p) {
            f.write(p, "partial");
            ASSERT_EQ(::chmod(f.bytesPath(p).c_str(), mode), 0);
        };
    };
    std::vector<Item> items {
        {"BrimvaleOrlune/" + ours, file(0600), true},
        {"BrimvaleOrlune/ClipSets/" + ours, file(0600), true},
        {"BrimvaleOrlune/.writing-0a1b2c3d-4e5f-6071-8293-a4b5c6d7e8f9", file(0600), false},
        {"BrimvaleOrlune/" + ours + ".json", file(0600), false},
        {"BrimvaleOrlune/.writing-0000", file(0600), false},
        {"BrimvaleOrlune/Other/" + ours, file(0600), false},
        {"BrimvaleOrlune/ClipSets/.writing-0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F0", file(0644), false},
        {"BrimvaleOrlune/.writing-0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F1", [](auto& f, auto const& p) { f.makeFolder(p); }, false},
        {"BrimvaleOrlune/.writing-0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F2", [](auto& f, auto const& p) { f.symlink("/tmp", p); }, false},
    };
    // Only root may give a file to another user, so without root this case cannot be set up and is
    // left out.
    if (::geteuid() == 0) {
        items.push_back({"BrimvaleOrlune/.writing-0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F3", [&](auto& f, auto const& p) {
                             file(0600)(f, p);
                             ASSERT_EQ(::lchown(f.bytesPath(p).c_str(), 4321, 4321), 0);
                         }, false});
    }
    folder.makeFolder("BrimvaleOrlune/ClipSets");
    for (auto const& item : items)
        item.make(folder, item.path);
    testing::internal::CaptureStdout();
    // Called before the folder is opened, when the store knows none of its files, so the decision
    // rests on what is found on disk.
    store->removeStaleTemporaries();
    auto printed = testing::internal::GetCapturedStdout();
    for (auto const& item : items)
        EXPECT_EQ(folder.exists(item.path), !item.removed) << item.path.toStdString();
    EXPECT_EQ(QString::fromStdString(printed).count("Removed an unfinished save"), 2);

    // Clears away the items that were rightly kept, among them the link, which would stop saving
    // as an unsupported path. The function removes files, links and empty folders alike.
    for (auto const& item : items)
        if (!item.removed)
            ::remove(folder.bytesPath(item.path).c_str());
    open();
    store->addClip(clip("a"));
    EXPECT_TRUE(stops.empty()) << "what was left is no change of the folder";
}

// The printed line is a fixed beginning followed by the error's own description, and the
// comparison is exact, so a second line or a missing line end would fail.
TEST_F(StoreSaving, StoppingPrintsOneLineAndTellsTheHandler)
{
    open();
    testing::internal::CaptureStdout();
    store->stopPersistence(std::make_exception_ptr(ArchiveNameError(ArchiveNameError::invalid)));
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
        "Saving paused. Restart Orlune to reload your saved clips: Choose an archive name without path separators, control "
        "characters or leading or trailing spaces.\n");
    EXPECT_EQ(stoppedWith<ArchiveNameError>(), ArchiveNameError::invalid);
    EXPECT_FALSE(store->canWriteSavedFiles());
}

} // namespace
