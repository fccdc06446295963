/*
 * Counts how often each file is opened, to tell a proof by identity from a proof by reading. The
 * store works on a FaultyFileSystem, which logs calls and runs hooks, over a RetimedFileSystem,
 * which alters the times shown, over the fixture's file system. A test lays out files, calls
 * rebuildWith, opens the store, and empties the log with opensSince() before the step it measures.
 * Hooks place an edit at an exact moment of an open or a reload. The last two tests use an
 * inventory taken beforehand and check that only its bytes count.
 */
#include "StoreTestFixture.h"

#include "store/EncodedHistory.h"
#include "store/FileIdentity.h"
#include "store/HistoryStream.h"

#include <QDir>
#include <QFile>

#include <cstdio>
#include <functional>

// The proofs of the folder at the end of an open and before the first save read again only
// the files whose identity cannot stand for their bytes; every change is still caught.

namespace {

// Nanoseconds in a second, the unit of modifiedNs and changedNs.
constexpr std::int64_t second = 1'000'000'000;

// The real file system with the times of every item shown otherwise: long past (their
// sub-second parts kept), as for files that have rested since they were written; or cut to
// whole seconds, as on file systems that keep no finer times.
class RetimedFileSystem final : public FileSystem {
public:
    enum class Times { rested, wholeSeconds };

    RetimedFileSystem(FileSystem& inner, Times times) : m_inner(inner), m_times(times) {}

    // Works on a copy and touches the two times only; size, type and the rest stay as the inner
    // file system gave them.
    FileAttributes retimed(FileAttributes attributes) const
    {
        // With 1'700'000'000.5 s, rested shows 1'699'999'900.5 s and wholeSeconds shows
        // 1'700'000'000 s. The rested shift is the same for every item, so an edit still moves the
        // time shown. Cutting to seconds makes two writes within one second look alike.
        for (auto* time : {&attributes.modifiedNs, &attributes.changedNs})
            *time = m_times == Times::rested ? *time - 100 * second : *time - *time % second;
        return attributes;
    }

    FileAttributes linkAttributes(std::string const& path) override { return retimed(m_inner.linkAttributes(path)); }
    std::vector<std::string> directoryNames(std::string const& path) override { return m_inner.directoryNames(path); }
    // An opened file must show the same altered times as linkAttributes does for its path.
    // Otherwise the two identities of one untouched file would differ and each proof would see a
    // change.
    std::unique_ptr<ReadableFile> openForReading(std::string const& path) override
    {
        struct File final : ReadableFile {
            std::unique_ptr<ReadableFile> inner;
            // Held as a member because attributes() returns a reference, which needs storage that
            // lives as long as the file. The value is the one taken at the open.
            FileAttributes shown;
            FileAttributes const& attributes() const override { return shown; }
            std::size_t read(char* buffer, std::size_t size) override { return inner->read(buffer, size); }
            std::size_t readAt(char* buffer, std::size_t size, std::int64_t offset) override { return inner->readAt(buffer, size, offset); }
        };
        auto file = std::make_unique<File>();
        file->inner = m_inner.openForReading(path);
        file->shown = retimed(file->inner->attributes());
        return file;
    }
    // Unlike a file opened for reading, this one asks for its attributes anew at each call, since
    // writing moves the times.
    std::unique_ptr<WritableFile> createFile(std::string const& path, unsigned mode) override
    {
        struct File final : WritableFile {
            // Not owned: the file must not outlive the file system that created it.
            RetimedFileSystem* owner = nullptr;
            std::unique_ptr<WritableFile> inner;
            void write(char const* data, std::size_t size) override { inner->write(data, size); }
            FileAttributes attributes() override { return owner->retimed(inner->attributes()); }
            void sync() override { inner->sync(); }
            void close() override { inner->close(); }
        };
        auto file = std::make_unique<File>();
        file->owner = this;
        file->inner = m_inner.createFile(path, mode);
        return file;
    }
    // From here on calls pass straight through. Links, renames and removals really happen on disk;
    // only the times shown differ.
    void makeDirectory(std::string const& path, unsigned mode) override { m_inner.makeDirectory(path, mode); }
    void link(std::string const& existing, std::string const& newPath) override { m_inner.link(existing, newPath); }
    void replace(std::string const& from, std::string const& to) override { m_inner.replace(from, to); }
    void renameNoReplace(std::string const& from, std::string const& to) override { m_inner.renameNoReplace(from, to); }
    void syncDirectory(std::string const& path) override { m_inner.syncDirectory(path); }
    void removeFile(std::string const& path) override { m_inner.removeFile(path); }
    void removeDirectory(std::string const& path) override { m_inner.removeDirectory(path); }

private:
    // Not owned; it must outlive this object.
    FileSystem& m_inner;
    Times m_times;
};

class StoreOpeningProof : public StoreTest {
protected:
    // A store over the same folder whose file system shows the times `times` makes.
    void rebuildWith(RetimedFileSystem::Times times)
    {
        // The old store goes first, before the file systems it was built on are replaced.
        retimedStore.reset();
        retimed = std::make_unique<RetimedFileSystem>(fileSystem, times);
        // The faulty layer lies on top, so that its log and hooks see each call as the store makes
        // it, while the times the store gets are already altered.
        faults = std::make_unique<FaultyFileSystem>(*retimed);
        retimedStore = std::make_unique<ClipboardStore>(*prefs, *faults, alerts, [this] { return folder.root(); });
        retimedStore->onPersistenceStopped = [this](std::exception_ptr error) { stops.push_back(error); };
    }

    // notes.txt is neither history nor archive. The store needs its bytes for no clip, so its
    // count of opens shows what the inventory and the proofs cost by themselves.
    void layOut()
    {
        saveHistoryFile(clips(3));
        saveArchiveFile("Work.json", *ClipSet::create("Work", clips(2, "work ")));
        folder.write("BrimvaleOrlune/notes.txt", "notes");
    }

    // Files opened for reading since the last call, by name.
    std::map<std::string, int> opensSince()
    {
        // Files that were not opened are missing from the map, so comparing whole maps also proves
        // that nothing else was opened.
        std::map<std::string, int> opens;
        auto const& calls = faults->calls();
        for (std::size_t i = seen; i < calls.size(); ++i)
            if (calls[i].first == FileStep::openForReading)
                ++opens[calls[i].second.substr(calls[i].second.find_last_of('/') + 1)];
        seen = calls.size();
        return opens;
    }

    // The log and the saved file are looked at only after finishSaving() has returned.
    void addAndSave(QString const& text)
    {
        retimedStore->addClip(clip(text));
        retimedStore->saveHistory();
        retimedStore->finishSaving();
    }

    // Declared from the bottom layer up. Members are destroyed in reverse, so the store goes
    // before the file systems below it.
    std::unique_ptr<RetimedFileSystem> retimed;
    std::unique_ptr<FaultyFileSystem> faults;
    std::unique_ptr<ClipboardStore> retimedStore;
    // Index of the first log entry not yet counted. rebuildWith starts a new log but leaves this
    // as it is, so after a second rebuild call opensSince() once and drop the result before
    // counting.
    std::size_t seen = 0;
};

} // namespace

TEST(FileIdentity, StandsForContentOnlyWithRestedFineTimes)
{
    FileAttributes file;
    file.type = FileType::regular;
    // The half second matters below: now less 3.5 s is exactly 1'699'999'997 s, a time without a
    // sub-second part.
    auto now = 1'700'000'000 * second + 500'000'000;
    struct Case {
        char const* name;
        std::int64_t modified, changed;
        bool stands;
    };
    // Each refused case spoils just one of the two times, so both must be old enough and both must
    // be fine. "Changed within the tick" lies a single nanosecond inside it.
    Case const cases[] = {
        {"rested, fine times", now - 3 * second + 123, now - 2 * second + 456, true},
        {"changed within the tick", now - 3 * second + 123, now - FileIdentity::timestampTickNs + 1, false},
        {"modified within the tick", now - FileIdentity::timestampTickNs / 2, now - 2 * second + 456, false},
        {"whole-second modification time", now - 3 * second - 500'000'000, now - 2 * second + 456, false},
        {"whole-second change time", now - 3 * second + 123, now - 2 * second - 500'000'000, false},
    };
    for (auto const& c : cases) {
        file.modifiedNs = c.modified;
        file.changedNs = c.changed;
        EXPECT_EQ(FileIdentity::standsForContent(file, now), c.stands) << c.name;
    }
    // The same times as in the accepted case, so the type alone decides.
    file.type = FileType::directory;
    file.modifiedNs = now - 3 * second + 123;
    file.changedNs = now - 2 * second + 456;
    EXPECT_FALSE(FileIdentity::standsForContent(file, now)) << "only a regular file's bytes";
}

TEST_F(StoreOpeningProof, RestedFilesAreReadOnceAndTheFirstSaveCostsWhatALaterOneDoes)
{
    layOut();
    rebuildWith(RetimedFileSystem::Times::rested);
    // With no input given, the store takes its own inventory of the folder.
    retimedStore->loadSavedClips(std::nullopt, false);
    EXPECT_EQ(titles(retimedStore->history()), (QStringList {"clip 0", "clip 1", "clip 2"}));
    // One open for each file, though the history and the archive are both digested and parsed: one
    // read serves both uses.
    EXPECT_EQ(opensSince(), (std::map<std::string, int> {{"ClipHistory.json", 1}, {"Work.json", 1}, {"notes.txt", 1}}))
        << "the closing proof reads nothing again";

    for (auto const* text : {"first", "second"}) {
        SCOPED_TRACE(text);
        // Taken before the save, so that the check below sees only copies made by this save.
        auto copies = faults->count(FileStep::copyRange);
        addAndSave(text);
        EXPECT_EQ(opensSince(), (std::map<std::string, int> {{"ClipHistory.json", 1}}))
            << "the folder proved by identity; only the history opened, to copy its unchanged clips from";
        EXPECT_GT(faults->count(FileStep::copyRange), copies);
        // The file was put together from copied ranges and newly encoded clips. It must still be
        // byte for byte what encoding the whole history would give.
        EXPECT_EQ(saved("ClipHistory.json"), ClipboardStore::encodeHistory(retimedStore->history()));
    }
    EXPECT_TRUE(retimedStore->persistenceReady);
    EXPECT_TRUE(stops.empty());
}

// The history another program wrote, one clip of it not as the encoder writes it: after an
// open or a reload the next saves copy what the file holds as the encoder wrote it and
// encode that one clip; after a reload the history is known by its elements' digests, as
// after a save of our own.
TEST_F(StoreOpeningProof, AfterAnOpenOrAReloadSavesCopyOnlyTheEncodersBytes)
{
    auto const theirs = clips(4, "theirs ");
    auto file = ClipboardStore::encodeHistory(theirs);
    // "theirs 2" with a letter escaped: the same clip, other bytes.
    file.replace("\"theirs 2\"", "\"theirs \\u0032\"");
    for (bool reload : {false, true}) {
        SCOPED_TRACE(reload ? "reload" : "open");
        QDir(folder.path("BrimvaleOrlune")).removeRecursively();
        // For a reload the store first opens files of its own, and the foreign history comes
        // later. For an open it is there from the start.
        if (reload)
            layOut();
        else
            folder.write("BrimvaleOrlune/ClipHistory.json", file);
        rebuildWith(RetimedFileSystem::Times::rested);
        retimedStore->loadSavedClips(std::nullopt, false);
        if (reload) {
            addAndSave("ours");
            // Written past the store, after it has saved once, as another program would do it.
            folder.write("BrimvaleOrlune/ClipHistory.json", file);
            retimedStore->reloadHistoryFromDisk();
            // A failed reload shows an alert and throws nothing, so without this check it would go
            // unnoticed here.
            ASSERT_TRUE(alerts.shown().empty());
        }
        ASSERT_EQ(titles(retimedStore->history()), titles(theirs));
        // An open leaves no digest of the history; a reload leaves one.
        ASSERT_TRUE(retimedStore->lastSavedHistoryHash.has_value() == reload);
        // The left side settles the open case, where the optional is empty and must not be
        // dereferenced.
        EXPECT_TRUE(!reload || EncodedHistory::isContentDigest(*retimedStore->lastSavedHistoryHash));
        // Drops the opens of the load and the reload, so that the loop counts those of each save.
        opensSince();
        for (auto const* text : {"new", "newer"}) {
            auto copies = faults->count(FileStep::copyRange);
            addAndSave(text);
            EXPECT_EQ(opensSince(), (std::map<std::string, int> {{"ClipHistory.json", 1}})) << text;
            EXPECT_GT(faults->count(FileStep::copyRange), copies) << text;
            // The escaped spelling must be gone: copying the clip as it stood would leave bytes
            // that the encoder does not write.
            EXPECT_EQ(saved("ClipHistory.json"), ClipboardStore::encodeHistory(retimedStore->history())) << text;
        }
        EXPECT_TRUE(stops.empty());
    }
}

TEST_F(StoreOpeningProof, WholeSecondTimesMakeEveryProofReadTheFiles)
{
    layOut();
    rebuildWith(RetimedFileSystem::Times::wholeSeconds);
    retimedStore->loadSavedClips(std::nullopt, false);
    // Two reads for each file, one for the inventory and one for the closing proof. A time without
    // a sub-second part cannot tell two writes within a second apart, so no identity stands for
    // the bytes.
    EXPECT_EQ(opensSince(), (std::map<std::string, int> {{"ClipHistory.json", 2}, {"Work.json", 2}, {"notes.txt", 2}}));
    addAndSave("first");
    auto first = opensSince();
    // operator[] gives 0 for a file that was not opened, so a skipped read fails the comparison.
    // The history's count is left open, as a save may also open it to copy from.
    EXPECT_EQ(first["notes.txt"], 1) << "the first save's proof of the folder";
    EXPECT_EQ(first["Work.json"], 1);
    EXPECT_TRUE(stops.empty());
}

// Same-size edits at each moment of an open whose files have rested: each is caught and the
// store is left as it was, unless the open read the edited bytes and nothing else.
TEST_F(StoreOpeningProof, AnEditDuringTheOpenIsCaught)
{
    // Longer than one piece of a read, so that an edit can land while it is read.
    ClipboardStore::Clips big;
    // Twelve clips of 614,400 letters each, more than 7 million characters. Each has its own
    // letter and number, so an edit can be aimed at one clip.
    for (int i = 0; i < 12; ++i)
        big.push_back(clip(QStringLiteral("clip %1 ").arg(i) + QString(600 * 1024, QLatin1Char('a' + i))));
    // Overwrites in place, so both strings must have the same length. The space at the end of
    // "clip 1 " keeps it from matching "clip 10 ". QFile goes past the wrapped file systems, so
    // the edit triggers no hook and enters no log, and it is on disk once the QFile is destroyed
    // at the end. A failed ASSERT leaves only the lambda.
    auto editInPlace = [&](QString const& relative, QByteArray const& from, QByteArray const& to) {
        QFile file(folder.path("BrimvaleOrlune/" + relative));
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        auto bytes = file.readAll();
        auto at = bytes.indexOf(from);
        ASSERT_GE(at, 0);
        file.seek(at);
        file.write(to);
    };
    struct Case {
        char const* name;
        // When the edit comes, and what it is.
        std::function<bool(FileStep, std::string const&, int listings, int historyReads)> when;
        std::function<void()> edit;
        // Whether the load must succeed in spite of the edit.
        bool opens;
    };
    // The first two edits wait for the folder's second listing, when all has been read. The other
    // two come at the second read of the history. By then the first piece has been taken, so an
    // edit there leaves the reader with bytes the disk no longer holds. The last piece is still to
    // come, so the reader gets the edited bytes and the file agrees with them.
    Case const cases[] = {
        {"the history, at the start of the closing proof",
            [](FileStep step, std::string const& path, int listings, int) {
                return step == FileStep::directoryNames && path.ends_with("BrimvaleOrlune") && listings == 2;
            },
            [&] { editInPlace("ClipHistory.json", "clip 1 ", "clip 9 "); }, false},
        {"an unread file, at the start of the closing proof",
            [](FileStep step, std::string const& path, int listings, int) {
                return step == FileStep::directoryNames && path.ends_with("BrimvaleOrlune") && listings == 2;
            },
            [&] { editInPlace("notes.txt", "notes", "notez"); }, false},
        {"the history's first piece, while the rest is read",
            [](FileStep step, std::string const&, int, int historyReads) { return step == FileStep::read && historyReads == 2; },
            [&] { editInPlace("ClipHistory.json", "clip 0 ", "clip 8 "); }, false},
        {"the history's last piece, before it is read (the edited file is what the open reads)",
            [](FileStep step, std::string const&, int, int historyReads) { return step == FileStep::read && historyReads == 2; },
            [&] { editInPlace("ClipHistory.json", "clip 11 ", "clip 77 "); }, true},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        QDir(folder.path("BrimvaleOrlune")).removeRecursively();
        // Written anew for each case, since the case before has edited these files.
        saveHistoryFile(big);
        folder.write("BrimvaleOrlune/notes.txt", "notes");
        rebuildWith(RetimedFileSystem::Times::rested);
        int listings = 0, historyReads = 0;
        bool edited = false;
        // The counters go up before the condition is asked, so a condition sees the current
        // listing or read included in them.
        faults->setHook([&](FileStep step, std::string const& path) {
            if (step == FileStep::directoryNames && path.ends_with("BrimvaleOrlune"))
                ++listings;
            if (step == FileStep::read && path.ends_with("ClipHistory.json"))
                ++historyReads;
            // The condition can hold for more than one call. The flag makes the edit happen once,
            // and the check at the end of the pass uses it too.
            if (!edited && c.when(step, path, listings, historyReads)) {
                edited = true;
                c.edit();
            }
        });
        if (c.opens) {
            retimedStore->loadSavedClips(std::nullopt, false);
            ASSERT_EQ(retimedStore->history().size(), big.size());
            EXPECT_TRUE(retimedStore->history().back()->menuTitle.startsWith("clip 77 "));
        } else {
            // A failed open must leave nothing half done: neither the clips that were already read
            // nor the digests may stay in the store.
            EXPECT_EQ(errorOf<Failure>([&] { retimedStore->loadSavedClips(std::nullopt, false); }), Failure::changedOrIncomplete);
            EXPECT_TRUE(retimedStore->history().empty());
            EXPECT_FALSE(retimedStore->persistenceReady);
            EXPECT_TRUE(retimedStore->diskHashes.empty());
        }
        // Without this a case could pass although its moment never came.
        EXPECT_TRUE(edited);
    }
}

// A reload of rested files reads each once, as the open does, on either road of the history:
// its closing proof reads again only what its identity cannot stand for, and an edit made
// before that proof is still caught, leaving the history as it was.
TEST_F(StoreOpeningProof, AReloadReadsRestedFilesOnceAndCatchesAnEdit)
{
    auto editInPlace = [&](QString const& relative, QByteArray const& from, QByteArray const& to) {
        QFile file(folder.path("BrimvaleOrlune/" + relative));
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        auto at = file.readAll().indexOf(from);
        ASSERT_GE(at, 0);
        file.seek(at);
        file.write(to);
    };
    struct Case {
        char const* name;
        QString edited;
        QByteArray from, to;
    };
    // An empty file name stands for no edit; the hook and the checks test for it. Both edits keep
    // the file's size.
    Case const cases[] = {
        {"no edit", {}, {}, {}},
        {"the history", "ClipHistory.json", "theirs 1", "theirs 7"},
        {"a file the reload does not read", "notes.txt", "notes", "notez"},
    };
    for (bool streamed : {false, true}) {
        for (auto const& c : cases) {
            SCOPED_TRACE(std::string(streamed ? "streamed: " : "read whole: ") + c.name);
            QDir(folder.path("BrimvaleOrlune")).removeRecursively();
            layOut();
            rebuildWith(RetimedFileSystem::Times::rested);
            // A threshold of zero puts even this short history on the streamed road. It has to be
            // set on the new store before the load.
            if (streamed)
                retimedStore->historyStreamedFrom = 0;
            retimedStore->loadSavedClips(std::nullopt, false);
            // Saves once before the foreign file arrives. Otherwise the first save's proof of the
            // folder would still be pending during the reload.
            addAndSave("ours");
            auto ours = titles(retimedStore->history());
            // Copied before the outside write, to show that a refused reload leaves the store with
            // the digests it had.
            auto known = retimedStore->diskHashes;
            saveHistoryFile(clips(3, "theirs "));
            opensSince();
            auto alertsBefore = alerts.shown().size();
            int listings = 0;
            faults->setHook([&](FileStep step, std::string const& path) {
                // The second listing of the folder is the closing proof's.
                if (step == FileStep::directoryNames && path.ends_with("BrimvaleOrlune") && ++listings == 2 && !c.edited.isEmpty())
                    editInPlace(c.edited, c.from, c.to);
            });
            testing::internal::CaptureStdout();
            retimedStore->reloadHistoryFromDisk();
            auto printed = testing::internal::GetCapturedStdout();
            // The hook refers to variables of this pass and must be gone before they are.
            faults->setHook({});
            // Two listings with or without an edit: one for the reload's inventory and one for its
            // closing proof.
            EXPECT_EQ(listings, 2);
            // The alert list keeps growing over the passes, so only the difference counts.
            EXPECT_EQ(alerts.shown().size(), alertsBefore + (c.edited.isEmpty() ? 0 : 1));
            if (!c.edited.isEmpty()) {
                // The console line ends with the path of the changed file in brackets, so the
                // edited file must be the one named.
                EXPECT_TRUE(printed.starts_with("Saved history could not be reloaded: ") && printed.ends_with(c.edited.toStdString() + ")\n"))
                    << printed;
                EXPECT_EQ(titles(retimedStore->history()), ours);
                EXPECT_EQ(retimedStore->diskHashes, known);
                // What follows holds only for a reload that went through.
                continue;
            }
            EXPECT_EQ(titles(retimedStore->history()), (QStringList {"theirs 0", "theirs 1", "theirs 2"}));
            EXPECT_EQ(opensSince(), (std::map<std::string, int> {{"ClipHistory.json", 1}, {"Work.json", 1}, {"notes.txt", 1}}))
                << "the closing proof reads nothing again";
        }
    }
    EXPECT_TRUE(stops.empty());
}

// An edit after the open, before the first save: the first save's proof catches it, by the
// identity that moved.
TEST_F(StoreOpeningProof, AnEditBeforeTheFirstSaveStopsSaving)
{
    layOut();
    auto history = saved("ClipHistory.json");
    rebuildWith(RetimedFileSystem::Times::rested);
    retimedStore->loadSavedClips(std::nullopt, false);
    auto notes = folder.path("BrimvaleOrlune/notes.txt");
    QFile file(notes);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    // Turns "notes" into "Notes". The size stays at five bytes, so only the times can give the
    // edit away.
    file.write("N");
    // Closed now, so that the byte is on disk before the save looks.
    file.close();
    addAndSave("first");
    EXPECT_FALSE(retimedStore->persistenceReady);
    // The save throws nothing here; its error arrives through onPersistenceStopped and is read
    // back from the collected stops.
    EXPECT_EQ(stoppedWith<Failure>(), Failure::changedOrIncomplete);
    // The proof comes before the write: the clip "first" must not have reached the file.
    EXPECT_EQ(saved("ClipHistory.json"), history);
}

// An inventory taken before the open (as the verified backup takes it): what the reader
// makes of the history counts only when the bytes are exactly the inventoried ones.
TEST_F(StoreOpeningProof, AGivenInventoryDecidesBeforeTheReader)
{
    ClipboardStore::Clips big;
    // 30 times 614,400 is 18,432,000 characters, less than the 25,165,824 bytes of 24 MiB. The
    // assertion below therefore tests the encoded size and not just the text put in.
    for (int i = 0; i < 30; ++i)
        big.push_back(clip(QStringLiteral("clip %1 ").arg(i) + QString(600 * 1024, QLatin1Char('a' + i % 26))));
    auto file = ClipboardStore::encodeHistory(big);
    ASSERT_GT(file.size(), 24 * 1024 * 1024) << "read on several threads";
    // lastIndexOf aims at the last clip, so everything before it still reads. Both replacements
    // keep the length, 14 and 10 bytes, and the misspelt key leaves the clip without its isLocked.
    // QByteArray(file) is a copy, so `file` stays whole.
    auto badClip = QByteArray(file).replace(file.lastIndexOf("\"hotkeyID\": -1"), 14, "\"hotkeyID\": 15");
    badClip.replace(badClip.lastIndexOf("\"isLocked\""), 10, "\"isLockeX\"");
    struct Case {
        char const* name;
        QByteArray inventoried;
        // Written over the file after the inventory; without a value the file stays as
        // inventoried.
        std::optional<QByteArray> atOpen;
        std::optional<Failure::Case> failure;
    };
    Case const cases[] = {
        {"unchanged", file, std::nullopt, std::nullopt},
        {"cut short after the inventory", file, file.left(file.size() / 2), Failure::changedOrIncomplete},
        {"one byte changed after the inventory", file, QByteArray(file).replace(file.size() / 2, 1, "\x01"), Failure::changedOrIncomplete},
        {"a clip that does not read, inventoried so", badClip, std::nullopt, std::nullopt},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        folder.write("BrimvaleOrlune/ClipHistory.json", c.inventoried);
        auto source = store->storeFolderURL();
        ClipboardStore::Input given {source, StartupHistoryBackup::inventory(source, fileSystem), nullptr};
        if (c.atOpen)
            folder.write("BrimvaleOrlune/ClipHistory.json", *c.atOpen);
        // A new store for each case, so that nothing loaded earlier can be taken for this case's
        // result.
        rebuild();
        std::exception_ptr error;
        try {
            store->loadSavedClips(given, false);
        } catch (...) {
            error = std::current_exception();
        }
        // A history cut in half is also broken JSON, yet Failure must win: bytes that are not the
        // inventoried ones say nothing about the saved form. The reader's own error comes through
        // only when the bytes match.
        if (c.failure) {
            EXPECT_EQ(errorOf<Failure>([&] { std::rethrow_exception(error); }), *c.failure);
        } else if (c.inventoried == badClip) {
            EXPECT_THROW(std::rethrow_exception(error), SavedFormError);
        } else {
            EXPECT_FALSE(error);
            ASSERT_EQ(store->history().size(), big.size());
            // A clip from the middle, to show that what was read on several threads is joined in
            // the right order.
            EXPECT_EQ(store->history()[17]->id(), big[17]->id());
            continue;
        }
        EXPECT_TRUE(store->history().empty());
        EXPECT_FALSE(store->persistenceReady);
        EXPECT_TRUE(store->diskHashes.empty());
    }
}

// The road of a long history, on a short one: the reader the walk fed is handed over once,
// and a reader fed from an inventory taken before counts only with the inventoried bytes.
TEST_F(StoreOpeningProof, AStreamedReadCountsOnlyTheInventoriedBytes)
{
    auto list = clips(40);
    auto file = ClipboardStore::encodeHistory(list);
    folder.write("BrimvaleOrlune/ClipHistory.json", file);
    auto root = store->storeFolderURL();
    // Ignores the path and makes a reader for whatever file is asked for, sized by the length it
    // is given.
    StartupHistoryBackup::StreamedReads make = [](QString const&, std::int64_t size) -> std::unique_ptr<StartupHistoryBackup::StreamedRead> {
        return std::make_unique<HistoryStream>(size);
    };
    // The cast to a reference throws if the reader is of another type, so a wrong reader ends the
    // test and is never used.
    auto clipsOf = [](std::unique_ptr<StartupHistoryBackup::StreamedRead> const& read) { return dynamic_cast<HistoryStream&>(*read).takeClips(); };

    auto walked = StartupHistoryBackup::inputKeeping(root, faulty, [](QString const&) { return false; }, make);
    // Counted after the walk, so that an open made by verifiedRead would show.
    auto opens = faulty.count(FileStep::openForReading);
    EXPECT_EQ(titles(clipsOf(walked.verifiedRead("ClipHistory.json", make, faulty))), titles(list));
    EXPECT_EQ(faulty.count(FileStep::openForReading), opens) << "the walk's reader, not a second read";
    // A name the inventory does not list gives a null reader and no error.
    EXPECT_FALSE(walked.verifiedRead("other.json", make, faulty));

    ClipboardStore::Input given {root, StartupHistoryBackup::inventory(root, fileSystem), nullptr};
    // First a change that keeps the size, made wherever "clip 7" occurs, then a file three bytes
    // short.
    for (auto const& changed : {QByteArray(file).replace("clip 7", "clip 8"), file.left(file.size() - 3)}) {
        folder.write("BrimvaleOrlune/ClipHistory.json", changed);
        EXPECT_EQ(errorOf<Failure>([&] { given.verifiedRead("ClipHistory.json", make, fileSystem); }), Failure::changedOrIncomplete);
    }
    // The same bytes written again satisfy the old inventory, although the file has been
    // rewritten. A refusal does not spoil the Input either.
    folder.write("BrimvaleOrlune/ClipHistory.json", file);
    EXPECT_EQ(titles(clipsOf(given.verifiedRead("ClipHistory.json", make, fileSystem))), titles(list));
}
