/*
 * Runs the archive commands of an open store and checks their effect in memory, in the stored
 * defaults and in the files read back from disk. Creating an archive writes nothing, so tests that
 * need its file call saveArchives() or a command that saves first. File faults are injected
 * through the fixture, while beeps and pasted text are collected by callbacks. Clips are shared
 * objects that an archive and the history can hold together, which is why many checks compare
 * pointers or look for changes made in place.
 */
#include "StoreTestFixture.h"

#include "model/FormatHelpers.h"

#include <algorithm>
#include <cerrno>
#include <map>
#include <set>

namespace {

// An opened store over an empty folder (one default archive, active), saving on.
class StoreArchives : public StoreTest {
protected:
    StoreArchives()
    {
        open();
        store->onBeep = [this] { ++beeps; };
        store->onPasteString = [this](QString const& text) { pasted << text; };
    }

    std::shared_ptr<ClipSet> activeArchive() const { return store->activeClipSet(); }
    QStringList archiveNames() const
    {
        QStringList names;
        for (auto const& set : store->clipSets())
            names << set->name();
        return names;
    }
    // Works only for an archive that has been saved: a newly created one has no entry in
    // archiveFiles yet, and at() throws for a missing key.
    QString savedArchiveFile(ClipSet const& set) const { return store->archiveFiles.at(set.id()); }
    // Reads the titles from the file and not from memory, so a change that was never written shows
    // up as a difference.
    QStringList savedArchiveTitles(ClipSet const& set) const
    {
        return titles(ClipboardStore::readClipSet(saved("ClipSets/" + savedArchiveFile(set)))->clips());
    }
    // Sets the slot directly, past the store's own assignment, so a test can build lists where
    // several clips hold the same slot. A slot of -1 means none.
    std::shared_ptr<ClipboardItem> slotted(QString const& text, std::int64_t slot)
    {
        auto c = clip(text);
        c->hotkeyID = slot;
        return c;
    }
    // The fallback text tells a default that was never set from one stored as an empty string,
    // which is what deleting the last archive leaves.
    QString lastClipSetDefault() const { return defaults.stringForKey("LastClipSet").value_or("<none>"); }

    int beeps = 0;
    QStringList pasted;
};

}

TEST_F(StoreArchives, CreatingValidatesAndAppendsWithoutActivatingOrSaving)
{
    auto before = store->activeClipSetName();
    auto made = store->createArchive("Work");
    EXPECT_EQ(archiveNames().back(), "Work");
    EXPECT_EQ(made, store->clipSets().back());
    EXPECT_EQ(store->activeClipSetName(), before);
    EXPECT_FALSE(store->archiveFiles.contains(made->id()));

    // "work" is refused because it has the same key as "Work", made above. The other two fail as
    // names before any comparison matters.
    struct Case {
        QString name;
        ArchiveNameError::Case error;
    } const cases[] = {{"work", ArchiveNameError::duplicate}, {"a/b", ArchiveNameError::invalid}, {"trailing\n", ArchiveNameError::invalid}};
    for (auto const& c : cases)
        EXPECT_EQ(errorOf<ArchiveNameError>([&] { store->createArchive(c.name); }), c.error) << c.name.toStdString();
    // The default archive and "Work": a refused name must leave nothing behind in the list.
    EXPECT_EQ(store->clipSets().size(), 2u);
}

// An archive's file name is fixed at its first save. Renaming changes the name inside the file,
// and the active name and the stored default follow because they refer to the archive by name.
TEST_F(StoreArchives, RenamingKeepsTheFileAndFollowsTheActiveName)
{
    auto active = activeArchive();
    auto other = store->createArchive("Other");
    store->saveArchives();
    auto fileName = savedArchiveFile(*active);

    store->renameArchive(*active, "CLIP archive");
    EXPECT_EQ(active->name(), "CLIP archive");
    EXPECT_EQ(store->activeClipSetName(), "CLIP archive");
    EXPECT_EQ(lastClipSetDefault(), "CLIP archive");
    EXPECT_EQ(savedArchiveFile(*active), fileName);
    EXPECT_EQ(ClipboardStore::readClipSet(saved("ClipSets/" + fileName))->name(), "CLIP archive");

    EXPECT_EQ(errorOf<ArchiveNameError>([&] { store->renameArchive(*active, "OTHER"); }), ArchiveNameError::duplicate);
    // The test's own pointer keeps the object alive after the store has dropped it. Renaming it
    // must then fail as changed, and its name must stay as it was.
    store->deleteArchive(*other);
    EXPECT_EQ(errorOf<ArchiveNameError>([&] { store->renameArchive(*other, "Gone"); }), ArchiveNameError::changed);
    EXPECT_EQ(other->name(), "Other");
}

// Three situations in turn: the write fails and the old name returns, saving has stopped and the
// rename is refused, and saving is switched off so that no file stands in the way.
TEST_F(StoreArchives, RenamingPutsTheOldNameBackWhenTheFileCannotBeWritten)
{
    auto active = activeArchive();
    auto name = active->name();
    faulty.failAt(FileStep::createFile, EIO);
    EXPECT_ANY_THROW(store->renameArchive(*active, "New"));
    EXPECT_EQ(active->name(), name);
    EXPECT_EQ(store->activeClipSetName(), name);

    store->persistenceReady = false;
    EXPECT_EQ(errorOf<ArchiveNameError>([&] { store->renameArchive(*active, "New"); }), ArchiveNameError::changed);
    EXPECT_EQ(active->name(), name);

    // persistenceReady is still false here. With saving on quit off, that no longer blocks a
    // rename.
    prefs->saveClipsOnQuit = false;
    store->renameArchive(*active, "New");
    EXPECT_EQ(active->name(), "New");
}

TEST_F(StoreArchives, DeletingRemovesTheFileAndMovesTheActiveArchive)
{
    auto first = activeArchive();
    auto second = store->createArchive("Second");
    store->saveArchives();
    // The path is worked out before the deletion, because the archiveFiles entry it comes from
    // goes together with the archive.
    auto file = folder.path("BrimvaleOrlune/ClipSets/" + savedArchiveFile(*first));
    ASSERT_TRUE(QFile::exists(file));

    store->deleteArchive(*first);
    EXPECT_FALSE(QFile::exists(file));
    EXPECT_EQ(archiveNames(), QStringList {"Second"});
    EXPECT_EQ(store->activeClipSetName(), "Second");
    EXPECT_FALSE(store->archiveFiles.contains(first->id()));
    EXPECT_FALSE(store->lastSavedArchiveHashes.contains(first->id()));

    // With no archive left to move to, the active name becomes empty, and the default is stored as
    // empty text too and not left naming a deleted archive.
    store->deleteArchive(*second);
    EXPECT_TRUE(store->clipSets().empty());
    EXPECT_EQ(store->activeClipSetName(), "");
    EXPECT_EQ(lastClipSetDefault(), "");
}

TEST_F(StoreArchives, DeletingAnArchiveWhoseFileCannotGoKeepsEverything)
{
    auto first = activeArchive();
    store->saveArchives();
    auto unsaved = store->createArchive("Unsaved");

    // The file has to go before the archive does. When removal fails, the archive stays in the
    // list with its file entry, so the two remain tied together and the user gets one alert.
    faulty.failAt(FileStep::removeFile, EACCES);
    store->deleteArchive(*first);
    EXPECT_EQ(store->clipSets().size(), 2u);
    ASSERT_EQ(alerts.shown().size(), 1u);
    EXPECT_TRUE(store->archiveFiles.contains(first->id()));

    // Saving stopped: an archive with a file stays, one never saved goes.
    store->persistenceReady = false;
    store->deleteArchive(*first);
    store->deleteArchive(*unsaved);
    EXPECT_EQ(archiveNames(), QStringList {first->name()});
    // Still the one alert from the failed removal: refusing to delete while saving is stopped adds
    // none.
    EXPECT_EQ(alerts.shown().size(), 1u);
}

TEST_F(StoreArchives, DeletingAnArchiveAnotherProgramChangedKeepsItAndSaysWhy)
{
    auto first = activeArchive();
    store->createArchive("Second");
    store->saveArchives();
    auto file = "BrimvaleOrlune/ClipSets/" + savedArchiveFile(*first);
    // The extra space leaves the JSON meaning the same, so the store has to notice that the file
    // differs from what it saved, even though the clips in it do not.
    auto theirs = folder.read(file).replace("\"clips\"", "\"clips\" ");
    folder.write(file, theirs);

    store->deleteArchive(*first);
    EXPECT_EQ(folder.read(file), theirs);
    EXPECT_EQ(store->clipSets().size(), 2u);
    // ASSERT and not EXPECT, as the next check indexes the list and needs an entry there.
    ASSERT_EQ(alerts.shown().size(), 1u);
    EXPECT_EQ(alerts.shown()[0].messageText,
        "A saved-clips file (the history, an archive or the metadata) was changed or removed by another program. "
        "Orlune has left it as it is.");
}

// No backup is compared on the rename's road: its error says what happened to the file.
TEST_F(StoreArchives, RenamingAnArchiveAnotherProgramChangedKeepsTheNameAndSaysWhy)
{
    auto active = activeArchive();
    auto name = active->name();
    store->saveArchives();
    auto file = "BrimvaleOrlune/ClipSets/" + savedArchiveFile(*active);
    auto theirs = folder.read(file).replace("\"clips\"", "\"clips\" ");
    folder.write(file, theirs);

    // Kept as an exception_ptr because that is what localizedDescription takes. It stays null if
    // the rename does not throw, which the assertion below catches.
    std::exception_ptr error;
    try {
        store->renameArchive(*active, "New");
    } catch (...) {
        error = std::current_exception();
    }
    ASSERT_TRUE(error);
    EXPECT_EQ(ClipboardStore::localizedDescription(error),
        "A saved-clips file (the history, an archive or the metadata) was changed or removed by another program. "
        "Orlune has left it as it is.");
    EXPECT_EQ(active->name(), name);
    EXPECT_EQ(folder.read(file), theirs);
}

TEST_F(StoreArchives, NextFreeSlotIsGivenOnlyToAnUnlockedClipOfTheActiveArchive)
{
    auto active = activeArchive();
    ClipboardStore::Clips held;
    // Slots 0 to 4 are held here and the moving clip itself holds 5, so it goes on to 6: its own
    // slot is not offered back to it.
    for (int slot = 0; slot <= 4; ++slot)
        held.push_back(slotted("s" + QString::number(slot), slot));
    auto moving = slotted("five", 5);
    auto locked = clip("locked");
    locked->isLocked = true;
    held.push_back(moving);
    held.push_back(locked);
    active->clips = held;

    EXPECT_TRUE(store->assignNextHotkeySlot(*moving));
    EXPECT_EQ(moving->hotkeyID, 6);
    EXPECT_FALSE(store->assignNextHotkeySlot(*locked));
    // A clip outside the active archive is refused and keeps its -1, although slots are still
    // free.
    auto stranger = clip("not archived");
    EXPECT_FALSE(store->assignNextHotkeySlot(*stranger));
    EXPECT_EQ(stranger->hotkeyID, -1);

    // Slots run from 0 to 42. With all 43 held, the answer is false and no holder is pushed out.
    ClipboardStore::Clips full;
    for (int slot = 0; slot < 43; ++slot)
        full.push_back(slotted("f", slot));
    auto unslotted = clip("no room");
    full.push_back(unslotted);
    active->clips = full;
    EXPECT_FALSE(store->assignNextHotkeySlot(*unslotted));

    // An active name that matches no archive means there is nothing to assign in, so the call
    // returns false.
    store->activeClipSetName = "nothing by this name";
    EXPECT_FALSE(store->assignNextHotkeySlot(*unslotted));
}

TEST_F(StoreArchives, CopyingAnArchivedClipBackMakesAFreshHistoryClip)
{
    auto archived = slotted("kept", 3);
    archived->customName = "My name";
    archived->isLocked = true;
    store->history = ClipboardStore::Clips {clip("kept"), clip("other")};
    // The history already holds a clip with this content. With double clips off, the copy must not
    // stand beside it, so the history stays at two clips.
    prefs->noDoubleClips = true;

    store->copyArchivedClipToHistory(*archived);
    ASSERT_EQ(historyTitles(), (QStringList {"kept", "other"}));
    auto copy = store->history().front();
    // Only the content carries over. Identity, slot, custom name and lock belong to the archived
    // clip and must not follow the copy.
    EXPECT_NE(copy->id(), archived->id());
    EXPECT_EQ(copy->hotkeyID, -1);
    EXPECT_FALSE(copy->customName);
    EXPECT_FALSE(copy->isLocked);
    EXPECT_EQ(copy->contentHash, archived->contentHash);
    EXPECT_EQ(beeps, 0);

    // A clip without a slot is answered with a beep, and the history is left alone.
    store->copyArchivedClipToHistory(*clip("no slot"));
    EXPECT_EQ(beeps, 1);
    EXPECT_EQ(store->history().size(), 2u);
}

TEST_F(StoreArchives, ArchivingTheHistoryTakesTheNextFreeNumber)
{
    store->createArchive(localizedClipSetArchivedHistory(1));
    store->createArchive(localizedClipSetArchivedHistory(2));
    EXPECT_EQ(store->freeArchivedHistoryName(), localizedClipSetArchivedHistory(3));
    // Number 4 is taken out of turn, leaving a gap at 3. Archiving fills the gap, and the next
    // free number is then 5, since 1 to 4 are all in use.
    store->createArchive(localizedClipSetArchivedHistory(4));
    store->history = clips(2);

    store->archiveHistory();
    auto made = activeArchive();
    ASSERT_TRUE(made);
    EXPECT_EQ(made->name(), localizedClipSetArchivedHistory(3));
    EXPECT_EQ(lastClipSetDefault(), made->name());
    // The history runs newest first and an archive oldest first, so the order is turned round on
    // the way.
    EXPECT_EQ(titles(made->clips()), (QStringList {"clip 1", "clip 0"}));
    // A pointer comparison: the archive holds the very object the history holds, not a copy, as no
    // other archive holds it and its slot causes no clash.
    EXPECT_EQ(made->clips().front(), store->history().back());
    EXPECT_EQ(savedArchiveTitles(*made), (QStringList {"clip 1", "clip 0"}));
    EXPECT_EQ(ClipboardStore::readMetadata(saved("metadata.json")).activeClipSetName, made->name());
    EXPECT_EQ(store->freeArchivedHistoryName(), localizedClipSetArchivedHistory(5));
}

// Going from the newest clip, the first holder of a slot keeps it and later ones take the lowest
// slot that no clip in the list holds. In the last case the first 3 stays, the next clip gets 0,
// the one without a slot stays at -1 and the final 3 gets 1.
TEST_F(StoreArchives, ArchivingTheHistoryLeavesEverySlotOnce)
{
    struct Case {
        std::vector<std::int64_t> slots; // newest first
        std::vector<std::int64_t> archived; // the same clips, after archiving
    } const cases[] = {
        {{-1, 0, 0, 5}, {-1, 0, 1, 5}},
        // A clip already holding the slot a duplicate would take keeps it.
        {{0, 0, 1}, {0, 2, 1}},
        {{3, 3, -1, 3}, {3, 0, -1, 1}},
    };
    for (auto const& c : cases) {
        // This list shares its clips with the history, so the slots read from it afterwards show
        // what archiving changed in place.
        ClipboardStore::Clips list;
        for (auto slot : c.slots)
            list.push_back(slotted("c", slot));
        store->history = list;
        store->archiveHistory();
        std::vector<std::int64_t> slots;
        for (auto const& item : list)
            slots.push_back(item->hotkeyID);
        EXPECT_EQ(slots, c.archived);
        std::set<std::int64_t> unique;
        for (auto const& item : activeArchive()->clips()) {
            if (item->hotkeyID >= 0) {
                EXPECT_TRUE(unique.insert(item->hotkeyID).second);
            }
        }
    }

    // All 43 slots held twice over: the surplus goes without a slot.
    ClipboardStore::Clips crowded;
    // That is 86 clips for 43 slots: one holder of each slot keeps it, and the other 43 end at -1.
    for (int round = 0; round < 2; ++round)
        for (int slot = 0; slot < 43; ++slot)
            crowded.push_back(slotted("c", slot));
    store->history = crowded;
    store->archiveHistory();
    EXPECT_EQ(std::count_if(crowded.begin(), crowded.end(), [](auto const& c) { return c->hotkeyID < 0; }), 43);
}

TEST_F(StoreArchives, ArchivingTheHistoryNeverChangesAClipAnotherArchiveHolds)
{
    // Clips are named by a letter and start on the given slot; an archive lists letters.
    // The new archive is described oldest first as letter:slot, a copy marked with '.
    struct Case {
        char const* clips; // "X5 W0 Z5"
        std::vector<std::pair<char const*, char const*>> archives; // name, letters
        char const* history; // letters, newest first
        char const* archived;
        bool full = false; // the history also holds clips on slots 1 to 42
    } const cases[] = {
        {"X5 W0 Z5", {{"Work", "XW"}, {"Other", "Z"}}, "ZX", "X'0 Z5"},
        // A clip only the history holds still moves in place; the shared one keeps its slot.
        {"X5 Y5", {{"Work", "X"}}, "XY", "Y0 X5"},
        {"A3 B3 C0", {{"Work", "A"}, {"Other", "B"}}, "ABC", "C0 B'1 A3"},
        // No slot left: the copy goes without one.
        {"A0 B0", {{"Work", "A"}, {"Other", "B"}}, "AB", "B'-1 A0", true},
    };
    // In the first case Z is newest and keeps 5. X clashes with it but is also held by Work, so
    // the new archive gets a copy of X. Slot 0 is free for that copy, because W, which holds 0, is
    // not in the history. Listed oldest first, this reads X'0 Z5.
    for (auto const& c : cases) {
        SCOPED_TRACE(c.history);
        // Starts each case without archives: those of the case before would still hold clips and
        // confuse the search by name below.
        store->clipSets = ClipboardStore::ClipSets {};
        std::map<QChar, std::shared_ptr<ClipboardItem>> byLetter;
        // The first character is the clip's title and the rest its slot, so "X5" becomes a clip
        // titled X on slot 5.
        for (auto const& word : QString::fromLatin1(c.clips).split(' '))
            byLetter[word[0]] = slotted(word.left(1), word.mid(1).toLongLong());
        // Returns the same objects for the same letter. That is how an archive and the history
        // come to share a clip.
        auto letters = [&](char const* text) {
            ClipboardStore::Clips list;
            for (auto letter : QString::fromLatin1(text))
                list.push_back(byLetter.at(letter));
            return list;
        };
        for (auto const& [name, held] : c.archives)
            store->createArchive(name)->clips = letters(held);
        auto history = letters(c.history);
        // The fillers take 1 to 42 and A already has 0, so nothing is left for B.
        if (c.full)
            for (int slot = 1; slot < 43; ++slot)
                history.push_back(slotted("filler", slot));
        store->history = history;
        auto describe = [&](ClipboardStore::Clips const& list) {
            QStringList words;
            for (auto const& item : list) {
                // Fillers have no letter in the map, so at() would throw for them.
                if (item->menuTitle == QLatin1String("filler"))
                    continue;
                // A copy has the same title but is another object, so comparing pointers tells the
                // two apart.
                bool original = byLetter.at(item->menuTitle[0]) == item;
                words << item->menuTitle + (original ? "" : "'") + QString::number(item->hotkeyID);
            }
            return words.join(' ');
        };
        // Kept as text, because the clips are shared: a list of pointers would change along with
        // them and hide a slot altered in place.
        std::vector<std::pair<QString, QString>> before;
        for (auto const& set : store->clipSets())
            before.emplace_back(set->name(), describe(set->clips()));

        store->archiveHistory();

        EXPECT_EQ(describe(activeArchive()->clips()), QString::fromLatin1(c.archived));
        for (auto const& [name, described] : before) {
            auto set = std::find_if(store->clipSets().begin(), store->clipSets().end(), [&](auto const& s) { return s->name() == name; });
            ASSERT_NE(set, store->clipSets().end());
            EXPECT_EQ(describe((*set)->clips()), described) << name.toStdString();
            // What is saved of the other archives says the same.
            auto savedSet = ClipboardStore::readClipSet(saved("ClipSets/" + savedArchiveFile(**set)));
            for (std::size_t i = 0; i < (*set)->clips().size(); ++i)
                EXPECT_EQ(savedSet->clips()[i]->hotkeyID, (*set)->clips()[i]->hotkeyID);
        }
        // The history keeps its own objects.
        EXPECT_EQ(store->history(), history);
    }
}

// An empty history is no reason to refuse: the archive is still created, made active and saved.
TEST_F(StoreArchives, ArchivingAnEmptyHistoryMakesAnEmptyActiveArchive)
{
    store->archiveHistory();
    auto made = activeArchive();
    ASSERT_TRUE(made);
    EXPECT_TRUE(made->clips().empty());
    EXPECT_TRUE(store->archiveFiles.contains(made->id()));
}

TEST_F(StoreArchives, SortCommandsWorkOnTheActiveArchiveAndSave)
{
    auto base = QDateTime::currentDateTimeUtc().addDays(-1);
    auto active = activeArchive();
    auto b = slotted("banana", -1);
    auto a = slotted("Apple", 7);
    auto c = slotted("cherry", 2);
    // By date the newest comes first: cherry, Apple, banana. By slot, cherry with 2 comes before
    // Apple with 7, and banana, having none, comes last.
    b->createdAt = base.addSecs(1);
    a->createdAt = base.addSecs(2);
    c->createdAt = base.addSecs(3);
    active->clips = ClipboardStore::Clips {b, a, c};

    struct Step {
        void (ClipboardStore::*command)();
        QStringList order;
    } const steps[] = {
        {&ClipboardStore::sortArchiveByTitle, {"Apple", "banana", "cherry"}},
        {&ClipboardStore::sortArchiveByHotkey, {"cherry", "Apple", "banana"}},
        {&ClipboardStore::sortArchiveByDate, {"cherry", "Apple", "banana"}},
        {&ClipboardStore::reverseArchiveOrder, {"banana", "Apple", "cherry"}},
        {&ClipboardStore::reverseArchiveOrder, {"cherry", "Apple", "banana"}},
    };
    // The steps build on one another: each starts from the order the last one left, so two
    // reversals in a row bring the date order back. The raw pointer is needed because unique_ptr
    // has no ->* operator.
    for (auto const& step : steps) {
        (store.get()->*step.command)();
        EXPECT_EQ(titles(active->clips()), step.order);
        EXPECT_EQ(savedArchiveTitles(*active), step.order);
        EXPECT_GT(active->modifiedAt(), base);
    }
    EXPECT_TRUE(store->isArchiveAscending);

    store->activeClipSetName = "none";
    // File creations are counted so that a command without an active archive is shown to write
    // nothing, as well as to leave the direction flag alone.
    auto writes = faulty.count(FileStep::createFile);
    store->reverseArchiveOrder();
    store->sortArchiveByTitle();
    EXPECT_TRUE(store->isArchiveAscending);
    EXPECT_EQ(faulty.count(FileStep::createFile), writes);
}

TEST_F(StoreArchives, SearchAndItsSortsSetTheResults)
{
    auto older = clip("beta match");
    auto newer = clip("Alpha match");
    older->createdAt = newer->createdAt.addSecs(-60);
    store->history = ClipboardStore::Clips {older, clip("nothing")};
    // The older clip is in both the history and the archive. The combined search lists it once,
    // and first, because history matches come before archive ones.
    activeArchive()->clips = ClipboardStore::Clips {newer, older};

    store->search("MATCH", ClipboardStore::SearchScope::historyAndArchive);
    EXPECT_EQ(titles(store->searchResults()), (QStringList {"beta match", "Alpha match"}));
    store->sortSearchResultsByTitle();
    EXPECT_EQ(titles(store->searchResults()), (QStringList {"Alpha match", "beta match"}));
    store->search("match", ClipboardStore::SearchScope::historyOnly);
    store->sortSearchResultsByDate();
    EXPECT_EQ(titles(store->searchResults()), (QStringList {"beta match"}));
    // Both archived titles contain a space, so a blank query would match them if it were searched
    // for as it stands. It gives no results instead.
    store->search(" ", ClipboardStore::SearchScope::archiveOnly);
    EXPECT_TRUE(store->searchResults().empty());
}

TEST_F(StoreArchives, PasteAllJoinsTheHistoryInEitherOrder)
{
    defaults.setObject("--", "SeparatorString");
    // The newest is first here, so the plain command pastes "one" before "two" and the reversed
    // one the other way round. The blank clip is skipped along with its separator.
    store->history = ClipboardStore::Clips {clip("two"), clip(" "), clip("one")};
    store->pasteAllHistory();
    store->pasteAllHistoryReversed();
    EXPECT_EQ(pasted, (QStringList {"one\n--\ntwo", "two\n--\none"}));

    store->history = ClipboardStore::Clips {clip("  ")};
    store->pasteAllHistory();
    // Still the two pastes from before: with only blank clips, nothing is pasted at all, not even
    // an empty string.
    EXPECT_EQ(pasted.size(), 2);
}
