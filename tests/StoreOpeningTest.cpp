/*
 * Opens folders with ClipboardStore and checks both what is then in memory and what is on disk. An
 * open either fills the history, the archives and the known digests together or throws and leaves
 * all of them empty, and in neither case does it write to the folder. Tests lay out files, make a
 * new store and load; the two tables instead give each case its own folder and store. The later
 * tests change files behind the store's back, to check the closing proof and the reloads, which
 * report trouble through the console instead of throwing.
 */
#include "StoreTestFixture.h"

#include "platform/StringCatalog.h"
#include "store/CanonicalText.h"
#include "store/Sha256.h"

#include <QDirIterator>

namespace {

class StoreOpening : public StoreTest {
protected:
    // Looked up in the catalog, so the tests do not depend on the language in use.
    QString defaultArchiveName() const { return localizedString("clipSet.defaultArchive"); }
    QString activeName() const { return store->activeClipSetName(); }

    // The state after a failed open. firstWriteInput is part of it: an input kept from a refused
    // folder would outlive the failure.
    void expectUntouchedStore()
    {
        EXPECT_TRUE(store->history().empty());
        EXPECT_TRUE(store->clipSets().empty());
        EXPECT_FALSE(store->persistenceReady);
        EXPECT_FALSE(store->firstWriteInput);
        EXPECT_TRUE(store->diskHashes.empty());
    }
};

TEST_F(StoreOpening, FoldersWithoutSavedClipsOpenEmptyWithOneDefaultArchive)
{
    struct Case {
        char const* name;
        std::function<void(StoreTestFolder&)> make;
    };
    Case const cases[] = {
        {"missing", [](auto&) {}},
        {"empty", [](auto& f) { f.makeFolder("BrimvaleOrlune"); }},
        {"only folders", [](auto& f) { f.makeFolder("BrimvaleOrlune/ClipSets/deeper"); }},
        {"hidden and unrelated files", [](auto& f) { f.write("BrimvaleOrlune/.hidden", "x"); f.write("BrimvaleOrlune/ClipSets/notes.txt", "x"); }},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        StoreTestFolder local;
        c.make(local);
        // The default archive exists in memory only, so the folder must look the same after the
        // open, and a missing folder must still be missing.
        auto before = StoreTestFolder::snapshot(local.root());
        // Declared after `local`, which its lambda refers to, so the store is destroyed first.
        ClipboardStore localStore(*prefs, fileSystem, alerts, [&] { return local.root(); });
        localStore.loadSavedClips(std::nullopt, false);
        EXPECT_TRUE(localStore.history().empty());
        ASSERT_EQ(localStore.clipSets().size(), 1u);
        EXPECT_EQ(localStore.clipSets()[0]->name(), defaultArchiveName());
        EXPECT_EQ(localStore.activeClipSetName(), defaultArchiveName());
        EXPECT_TRUE(localStore.persistenceReady);
        EXPECT_TRUE(localStore.openedSavedStore);
        EXPECT_EQ(StoreTestFolder::snapshot(local.root()), before);
        // Folders are marked "<folder>" in a snapshot, and what is left are files. The cases give
        // 0, 0, 0 and 2: hidden and unrelated files get a digest too, even though no clip is read
        // from them.
        auto files = std::count_if(before.begin(), before.end(), [](auto const& f) { return f.second != "<folder>"; });
        EXPECT_EQ(std::ptrdiff_t(localStore.diskHashes.size()), files);
    }
}

// An error type and a test of the thrown error, for the table below.
template<typename E>
struct Accept {
    using Error = E;
    std::function<bool(E const&)> test;
    bool operator()(E const& error) const { return test(error); }
};

TEST_F(StoreOpening, BadFoldersFailTheWholeOpenAndChangeNothing)
{
    // One set for all cases: each archive encoded from it carries the same id, which the duplicate
    // id case needs.
    auto set = ClipSet::create("Notes");
    // A sound history and archive, so that what a case adds to them is the only thing wrong.
    auto good = [&](StoreTestFolder& f) {
        f.write("BrimvaleOrlune/ClipHistory.json", ClipboardStore::encodeHistory({clip("a")}));
        f.write("BrimvaleOrlune/ClipSets/Notes.json", ClipboardStore::encodeClipSet(*set));
    };
    auto history = ClipboardStore::encodeHistory({clip("a")});
    // Works on a copy and replaces every occurrence. The history holds a single clip, so one clip
    // is hit.
    auto edited = [&](char const* from, char const* to) { return QByteArray(history).replace(from, to); };
    using Make = std::function<void(StoreTestFolder&)>;
    struct Case {
        char const* name;
        Make make;
        std::function<bool(std::exception_ptr)> expected;
        QString file; // the one the console names, below the store folder
    };
    // Rethrows the stored exception to get at its type. Only the type named by Error goes on to
    // the test; another one counts as not expected. The pointer must not be null, which the
    // assertion in the loop sees to before this is called.
    auto thrown = [](auto accept) {
        return [accept](std::exception_ptr e) {
            try {
                std::rethrow_exception(e);
            } catch (typename decltype(accept)::Error const& error) {
                return accept(error);
            } catch (...) {
                return false;
            }
        };
    };
    auto failure = [&](Failure::Case which) { return thrown(Accept<Failure> {[which](auto& f) { return f.which() == which; }}); };
    auto nameError = [&](ArchiveNameError::Case which) {
        return thrown(Accept<ArchiveNameError> {[which](auto& f) { return f.which() == which; }});
    };
    // Takes any SavedFormError; the table fixes the file it belongs to, not its wording.
    auto readerError = thrown(Accept<SavedFormError> {[](auto&) { return true; }});
    // Keys ignore case: Work.json clashes with work.JSON, and an archive named "notes" with
    // "Notes". In the id case only the name inside is replaced, so the id stays the same. For a
    // clash the file named is the later one in sorted order: "b.json" follows "Notes.json" because
    // capitals sort first. The byte 0xc3 only begins a UTF-8 character, so that name is shown as
    // U+FFFD.
    Case const cases[] = {
        {"symbolic link", [&](auto& f) { good(f); f.symlink("/tmp", "BrimvaleOrlune/ClipSets/link"); }, failure(Failure::unsupportedPath), "ClipSets/link"},
        {"named pipe", [&](auto& f) { good(f); f.fifo("BrimvaleOrlune/pipe"); }, failure(Failure::unsupportedPath), "pipe"},
        {"socket", [&](auto& f) { good(f); f.socket("BrimvaleOrlune/ClipSets/s"); }, failure(Failure::unsupportedPath), "ClipSets/s"},
        {"name not UTF-8", [&](auto& f) { good(f); f.writeRawName("BrimvaleOrlune", "\xc3"); }, failure(Failure::unsupportedPath), "\uFFFD"},
        {"case variant of the history", [&](auto& f) { f.write("BrimvaleOrlune/Cliphistory.json", history); }, failure(Failure::unsupportedPath), "Cliphistory.json"},
        {"both history spellings", [&](auto& f) { good(f); f.write("BrimvaleOrlune/cliphistory.json", history); }, failure(Failure::unsupportedPath), "cliphistory.json"},
        {"case variant of metadata", [&](auto& f) { f.write("BrimvaleOrlune/Metadata.json", "{}"); }, failure(Failure::unsupportedPath), "Metadata.json"},
        {"case variant of ClipSets", [&](auto& f) { f.makeFolder("BrimvaleOrlune/CLIPSETS"); }, failure(Failure::unsupportedPath), "CLIPSETS"},
        {"folder named like an archive", [&](auto& f) { f.makeFolder("BrimvaleOrlune/ClipSets/x.json"); }, failure(Failure::unsupportedPath), "ClipSets/x.json"},
        {"empty history file", [&](auto& f) { f.write("BrimvaleOrlune/ClipHistory.json", ""); }, readerError, "ClipHistory.json"},
        {"truncated history", [&](auto& f) { f.write("BrimvaleOrlune/ClipHistory.json", history.left(40)); }, readerError, "ClipHistory.json"},
        {"fraction in a date", [&](auto& f) { f.write("BrimvaleOrlune/ClipHistory.json", edited("Z\"", ".25Z\"")); }, readerError, "ClipHistory.json"},
        {"braced UUID", [&](auto& f) { f.write("BrimvaleOrlune/ClipHistory.json", edited("\"id\": \"", "\"id\": \"{")); }, readerError, "ClipHistory.json"},
        {"hotkeyID 1.5", [&](auto& f) { f.write("BrimvaleOrlune/ClipHistory.json", edited("\"hotkeyID\": -1", "\"hotkeyID\": 1.5")); }, readerError, "ClipHistory.json"},
        {"missing key", [&](auto& f) { f.write("BrimvaleOrlune/ClipHistory.json", edited("\"menuTitle\"", "\"title\"")); }, readerError, "ClipHistory.json"},
        {"metadata not JSON", [&](auto& f) { good(f); f.write("BrimvaleOrlune/metadata.json", "{"); }, readerError, "metadata.json"},
        {"file named ClipSets", [&](auto& f) { f.write("BrimvaleOrlune/ClipSets", "x"); }, nameError(ArchiveNameError::invalid), "ClipSets"},
        {"archive file name a:b", [&](auto& f) { f.write("BrimvaleOrlune/ClipSets/a:b.json", ClipboardStore::encodeClipSet(*set)); }, nameError(ArchiveNameError::invalid), "ClipSets/a:b.json"},
        {"archive file name with a leading space", [&](auto& f) { f.write("BrimvaleOrlune/ClipSets/ Notes.json", ClipboardStore::encodeClipSet(*set)); }, nameError(ArchiveNameError::invalid), "ClipSets/ Notes.json"},
        {"invalid archive name inside", [&](auto& f) { f.write("BrimvaleOrlune/ClipSets/x.json", ClipboardStore::encodeClipSet(*ClipSet::create("a/b"))); }, nameError(ArchiveNameError::invalid), "ClipSets/x.json"},
        {"same file key", [&](auto& f) { f.write("BrimvaleOrlune/ClipSets/Work.json", ClipboardStore::encodeClipSet(*set)); f.write("BrimvaleOrlune/ClipSets/work.JSON", ClipboardStore::encodeClipSet(*ClipSet::create("Other"))); }, nameError(ArchiveNameError::duplicate), "ClipSets/work.JSON"},
        {"same archive name key", [&](auto& f) { good(f); f.write("BrimvaleOrlune/ClipSets/b.json", ClipboardStore::encodeClipSet(*ClipSet::create("notes"))); }, nameError(ArchiveNameError::duplicate), "ClipSets/b.json"},
        {"same archive id", [&](auto& f) { good(f); f.write("BrimvaleOrlune/ClipSets/b.json", ClipboardStore::encodeClipSet(*set).replace("\"Notes\"", "\"Other\"")); }, nameError(ArchiveNameError::duplicate), "ClipSets/b.json"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        StoreTestFolder local;
        c.make(local);
        auto before = StoreTestFolder::snapshot(local.root());
        ClipboardStore localStore(*prefs, fileSystem, alerts, [&] { return local.root(); });
        std::exception_ptr error;
        try {
            localStore.loadSavedClips(std::nullopt, false);
        } catch (...) {
            error = std::current_exception();
        }
        ASSERT_TRUE(error);
        EXPECT_TRUE(c.expected(error)) << ClipboardStore::localizedDescription(error).toStdString();
        EXPECT_EQ(ClipboardStore::reasonLine("Not opened", error).toStdString(),
            ("Not opened: " + ClipboardStore::localizedDescription(error).replace('\n', "\\u000a") + " (" + localStore.storeFolderURL() + "/" + c.file + ")").toStdString());
        EXPECT_TRUE(localStore.history().empty());
        EXPECT_TRUE(localStore.clipSets().empty());
        EXPECT_FALSE(localStore.persistenceReady);
        EXPECT_FALSE(localStore.firstWriteInput);
        // A refused folder must come out as it went in, with nothing repaired, renamed or added.
        EXPECT_EQ(StoreTestFolder::snapshot(local.root()), before);
    }
}

TEST_F(StoreOpening, LoadsEverythingAndRemembersWhatWasRead)
{
    auto history = clips(3);
    history[1]->isLocked = true;
    auto work = ClipSet::create("Work", {clip("w")});
    auto notes = ClipSet::create("Notes");
    saveHistoryFile(history);
    // The extension is accepted in capitals, and the name is remembered as spelled, so that a
    // later save can go to the same file.
    saveArchiveFile("Work.JSON", *work);
    saveArchiveFile(ClipboardStore::defaultArchiveFileName(notes->id()), *notes);
    folder.write("BrimvaleOrlune/metadata.json", ClipboardStore::encodeMetadata({"Notes", QDateTime::currentDateTimeUtc()}));
    // "not read" is no JSON, so the open would fail if it parsed either of these two files. Their
    // digests are still taken.
    folder.write("BrimvaleOrlune/ClipSets/deeper/x.json", "not read");
    folder.write("BrimvaleOrlune/other.json", "not read");
    open();

    EXPECT_EQ(historyTitles(), (QStringList {"clip 0", "clip 1", "clip 2"}));
    EXPECT_TRUE(store->history()[1]->isLocked);
    ASSERT_EQ(store->clipSets().size(), 2u);
    EXPECT_EQ(activeName(), "Notes");
    // The archive named by the metadata is also written to the setting, in prefs and in the stored
    // defaults.
    EXPECT_EQ(prefs->lastClipSet(), "Notes");
    EXPECT_EQ(defaults.stringForKey("LastClipSet"), "Notes");
    EXPECT_EQ(store->archiveFiles.at(work->id()), "Work.JSON");
    // The history, two archives, the metadata and the two files that are not parsed: six in all.
    EXPECT_EQ(store->diskHashes.size(), 6u);
    // Keys are full paths in canonical text form, so a lookup has to convert its path in the same
    // way.
    EXPECT_EQ(store->diskHashes.at(canonicalText(folder.path("BrimvaleOrlune/other.json"))), Sha256::hexDigest("not read"));
    EXPECT_FALSE(store->lastSavedHistoryHash) << "the history is not encoded again at the open";
    EXPECT_EQ(store->lastSavedArchiveHashes.at(work->id()), Sha256::hexDigest(ClipboardStore::encodeClipSet(*work)));
    EXPECT_EQ(store->lastSavedActiveArchive, "Notes");
    EXPECT_TRUE(store->openedSavedStore);
    EXPECT_TRUE(store->persistenceReady);
    ASSERT_TRUE(store->firstWriteInput);

    // Still, what was read is what the next save would write: it writes nothing.
    auto inode = folder.inode("BrimvaleOrlune/ClipHistory.json");
    // Replacing the file would give it another inode, so an equal inode shows that the save left
    // it alone. Comparing bytes could not show that, as they would be equal either way.
    store->saveHistory();
    EXPECT_EQ(folder.inode("BrimvaleOrlune/ClipHistory.json"), inode);
    EXPECT_TRUE(stops.empty());
}

TEST_F(StoreOpening, ActiveArchiveFallsBackToTheSettingThenTheFirst)
{
    saveArchiveFile("A.json", *ClipSet::create("A"));
    saveArchiveFile("B.json", *ClipSet::create("B"));
    // Without metadata the setting decides, even though A.json comes first.
    prefs->lastClipSet = "B";
    rebuild();
    open();
    EXPECT_EQ(activeName(), "B");
    // Stays empty because no metadata file was read, although an active archive was chosen.
    EXPECT_FALSE(store->lastSavedActiveArchive);

    // Names an archive that does not exist, so the first one is taken.
    folder.write("BrimvaleOrlune/metadata.json", ClipboardStore::encodeMetadata({"Gone", QDateTime::currentDateTimeUtc()}));
    rebuild();
    open();
    EXPECT_EQ(activeName(), "A");
}

TEST_F(StoreOpening, TrimsToTheLimitWithoutSaving)
{
    struct Case {
        int locked;
        std::size_t remaining;
        char const* newest;
    };
    // The limit is 50 of 60 clips, and locked clips are not dropped for it. With 12 locked, 10 of
    // the 48 others go. With 55 locked, all 5 unlocked ones go, clip 0 to clip 4, and 55 stay
    // above the limit. With 60 locked nothing can go.
    for (auto c : {Case {12, 50, "clip 0"}, {55, 55, "clip 5"}, {60, 60, "clip 0"}}) {
        SCOPED_TRACE(c.locked);
        auto list = clips(60);
        // Locks the end of the list, the oldest clips, which trimming would otherwise take first.
        for (int i = 60 - c.locked; i < 60; ++i)
            list[std::size_t(i)]->isLocked = true;
        saveHistoryFile(list);
        auto before = saved("ClipHistory.json");
        rebuild();
        open();
        ASSERT_EQ(store->history().size(), c.remaining);
        EXPECT_EQ(std::count_if(store->history().begin(), store->history().end(), [](auto const& x) { return x->isLocked; }), c.locked);
        EXPECT_EQ(store->history().front()->menuTitle, c.newest);
        // Trimming happens in memory; the file still holds all 60 clips.
        EXPECT_EQ(saved("ClipHistory.json"), before);
    }
}

TEST_F(StoreOpening, SavingOffLeavesSavedFilesUnreadUnlessKept)
{
    saveHistoryFile(clips(2));
    saveAtStart = false;
    rebuild();
    // With saving off the files stay unread: the store is empty but for its default archive,
    // openedSavedStore is false, and the history stays on disk.
    open(false);
    EXPECT_TRUE(store->history().empty());
    EXPECT_EQ(store->clipSets().size(), 1u);
    EXPECT_FALSE(store->openedSavedStore);
    EXPECT_TRUE(store->persistenceReady);
    EXPECT_TRUE(saved("ClipHistory.json").size() > 0);

    rebuild();
    // Keeping the clips reads the files although saving was off at the start, and turns the
    // setting on.
    open(true);
    EXPECT_EQ(store->history().size(), 2u);
    EXPECT_TRUE(prefs->saveClipsOnQuit());
    EXPECT_TRUE(store->openedSavedStore);
}

TEST_F(StoreOpening, RefusesAnInputOfAnotherFolderOrBytesChangedSinceTheInventory)
{
    saveHistoryFile(clips(2));
    auto source = store->storeFolderURL();
    // A correct inventory, but of the parent folder: the source path has to be the store's own.
    ClipboardStore::Input elsewhere {folder.root(), StartupHistoryBackup::inventory(folder.root(), fileSystem), nullptr};
    EXPECT_EQ(errorOf<Failure>([&] { store->loadSavedClips(elsewhere, false); }), Failure::unsupportedPath);

    // "/./" spells the same folder another way. The path must be accepted, so that the refusal
    // below comes from the changed bytes and not from the path.
    ClipboardStore::Input taken {source + "/./", StartupHistoryBackup::inventory(source, fileSystem), nullptr};
    saveHistoryFile(clips(3));
    EXPECT_EQ(errorOf<Failure>([&] { store->loadSavedClips(taken, false); }), Failure::changedOrIncomplete);
    expectUntouchedStore();
    // The console says which file changed.
    auto fileNamed = [&](auto&& work) {
        try {
            work();
        } catch (Failure const& failure) {
            return failure.file();
        }
        return QString();
    };
    // Kept so that exactly the inventoried bytes can be put back further down.
    auto plainHistory = saved("ClipHistory.json");
    ClipboardStore::Input plain {source, StartupHistoryBackup::inventory(source, fileSystem), nullptr};
    saveHistoryFile(clips(4));
    EXPECT_EQ(fileNamed([&] { plain.verifiedData("ClipHistory.json", fileSystem); }), source + "/ClipHistory.json");
    EXPECT_EQ(fileNamed([&] { plain.verifySourceUnchanged(fileSystem); }), source + "/ClipHistory.json");
    // Now two things differ, the history and a new folder. The history is named, here and also
    // once it has been removed.
    folder.makeFolder("BrimvaleOrlune/ClipSets");
    EXPECT_EQ(fileNamed([&] { plain.verifySourceUnchanged(fileSystem); }), source + "/ClipHistory.json");
    folder.remove("BrimvaleOrlune/ClipHistory.json");
    EXPECT_EQ(fileNamed([&] { plain.verifySourceUnchanged(fileSystem); }), source + "/ClipHistory.json");
    // With the old bytes back, the new folder is the only difference left and so the one named.
    folder.write("BrimvaleOrlune/ClipHistory.json", plainHistory);
    EXPECT_EQ(fileNamed([&] { plain.verifySourceUnchanged(fileSystem); }), source + "/ClipSets");

    // A file that appears while the open reads is caught by the closing proof.
    rebuild();
    // Opening the history comes after the folder was listed, so late.json is missing from the
    // inventory and only the closing listing can find it.
    faulty.setHook([&](FileStep step, std::string const& path) {
        if (step == FileStep::openForReading && path.ends_with("ClipHistory.json"))
            folder.write("BrimvaleOrlune/late.json", "x");
    });
    EXPECT_EQ(errorOf<Failure>([&] { open(); }), Failure::changedOrIncomplete);
    expectUntouchedStore();
    // Must go before the next open, or the first listing would include it and nothing would seem
    // to have changed.
    folder.remove("BrimvaleOrlune/late.json");
    rebuild();
    faulty.setHook([&](FileStep step, std::string const& path) {
        if (step == FileStep::openForReading && path.ends_with("ClipHistory.json"))
            folder.write("BrimvaleOrlune/late.json", "x");
    });
    EXPECT_EQ(fileNamed([&] { open(); }), source + "/late.json");
}

TEST_F(StoreOpening, ReloadingTheHistoryTakesTheFileAsKnown)
{
    saveHistoryFile(clips(2));
    open();
    // Gives the store a save of its own before another program's file takes its place.
    store->addClip(clip("mine"));
    ASSERT_TRUE(store->persistenceReady);

    saveHistoryFile(clips(4, "outside "));
    store->reloadHistoryFromDisk();
    EXPECT_EQ(historyTitles(), (QStringList {"outside 0", "outside 1", "outside 2", "outside 3"}));
    // Adding a clip saves without a call to saveHistory(): 4 clips from outside and this one make
    // the 5 in the file. Had the reload not taken the file's digest as known, this save would
    // stop.
    store->addClip(clip("after"));
    EXPECT_TRUE(stops.empty());
    EXPECT_EQ(ClipboardStore::readHistory(saved("ClipHistory.json")).size(), 5u);

    // A missing file is reported like a changed one, and the five clips in memory stay.
    folder.remove("BrimvaleOrlune/ClipHistory.json");
    testing::internal::CaptureStdout();
    store->reloadHistoryFromDisk();
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
        "Saved history could not be reloaded: A saved-clips file (the history, an archive or the metadata) was changed or "
        "removed by another program. Orlune has left it as it is. ("
            + store->historyFileURL().toStdString() + ")\n");
    ASSERT_EQ(alerts.shown().size(), 1u);
    EXPECT_EQ(alerts.shown()[0].messageText, "Saved history could not be reloaded");
    // The alert adds that the clips are unchanged and leaves out the path, which only the console
    // gives.
    EXPECT_EQ(alerts.shown()[0].informativeText,
        "Your current clips were left unchanged.\n\nA saved-clips file (the history, an archive or the metadata) was changed or "
        "removed by another program. Orlune has left it as it is.");
    EXPECT_EQ(store->history().size(), 5u);
}

// A history that does not read, streamed or read whole, leaves the clips held as they were.
TEST_F(StoreOpening, ReloadingADamagedHistoryChangesNothing)
{
    auto file = ClipboardStore::encodeHistory(clips(5, "theirs "));
    struct Case {
        char const* name;
        QByteArray bytes;
        // A piece of the reason that the console line and the alert must both contain.
        char const* told;
    };
    // Half a file ends in the middle of the JSON. The other case misspells the key in all five
    // clips, so the JSON is sound but the clips do not read.
    Case const cases[] = {
        {"cut short", file.left(file.size() / 2), "not valid JSON"},
        {"a clip that does not read", QByteArray(file).replace("\"isLocked\"", "\"isLockeX\""), "isLocked"},
    };
    for (bool streamed : {false, true}) {
        for (auto const& c : cases) {
            SCOPED_TRACE(std::string(streamed ? "streamed: " : "read whole: ") + c.name);
            // The open needs a sound file; the damage comes only before the reload.
            saveHistoryFile(clips(2));
            rebuild();
            if (streamed)
                store->historyStreamedFrom = 0;
            open();
            auto held = store->history();
            auto known = store->diskHashes;
            auto alertsBefore = alerts.shown().size();
            folder.write("BrimvaleOrlune/ClipHistory.json", c.bytes);
            testing::internal::CaptureStdout();
            store->reloadHistoryFromDisk();
            EXPECT_TRUE(QString::fromStdString(testing::internal::GetCapturedStdout()).contains(c.told));
            // Exactly one alert for each failed reload, counted from those of earlier passes.
            ASSERT_EQ(alerts.shown().size(), alertsBefore + 1);
            EXPECT_TRUE(alerts.shown().back().informativeText.contains(c.told)) << alerts.shown().back().informativeText.toStdString();
            EXPECT_EQ(store->history(), held);
            EXPECT_EQ(store->diskHashes, known);
        }
    }
}

TEST_F(StoreOpening, ReloadingTheActiveArchiveChecksItsIdentity)
{
    auto work = ClipSet::create("Work", {clip("old")});
    saveArchiveFile("Work.json", *work);
    folder.write("BrimvaleOrlune/metadata.json", ClipboardStore::encodeMetadata({"Work", QDateTime::currentDateTimeUtc()}));
    open();
    // Saves once first, so that the proof of the folder that goes with the first save is over. The
    // outside edits below would otherwise fail it.
    store->addClip(clip("first write of the launch"));
    // Held across the reload, to show that the clips of this very set change and that it is not
    // swapped for a new one.
    auto active = store->activeClipSet();
    ASSERT_TRUE(active);

    // Starts from the saved file so that the id stays the same, and with it the archive's
    // identity.
    auto edited = ClipboardStore::readClipSet(saved("ClipSets/Work.json"));
    edited->clips = ClipboardStore::Clips {clip("new 1"), clip("new 2")};
    saveArchiveFile("Work.json", *edited);
    store->reloadActiveArchiveFromDisk();
    EXPECT_EQ(titles(active->clips()), (QStringList {"new 1", "new 2"}));
    // A change after the reload has to save without a stop, which shows that the edited file now
    // counts as known.
    active->clips = ClipboardStore::Clips {clip("newest")};
    store->saveArchives();
    EXPECT_TRUE(stops.empty());

    // The same name and the same file, but create() gives the set an id of its own. The reload
    // goes by the id, refuses the stranger and keeps "newest".
    saveArchiveFile("Work.json", *ClipSet::create("Work", {clip("stranger")}));
    testing::internal::CaptureStdout();
    store->reloadActiveArchiveFromDisk();
    auto output = testing::internal::GetCapturedStdout();
    EXPECT_EQ(output, "Failed to reload archive from disk: ArchiveNameError.changed\n");
    EXPECT_EQ(titles(active->clips()), QStringList {"newest"});
}

} // namespace
