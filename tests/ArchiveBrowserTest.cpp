/*
 * Drives archive browsing through its models, toolbar commands and controller against a store that
 * writes to a test folder, while sounds, pasteboard, alerts and panels are only recorded. A test
 * fills the active archive in memory, runs an action and compares the clips in memory with the
 * file read back. That difference matters: toolbar commands, slot changes and the sheets save by
 * themselves, while clip tools and row badges leave it to the next archive save. Refused actions
 * mostly show up as a beep or as no change at all.
 */
#include "StoreTestFixture.h"
#include "support/FakeDrawerPanel.h"
#include "support/InMemoryEventMonitors.h"
#include "support/InMemoryPasteboard.h"
#include "support/InMemoryWorkspace.h"
#include "support/ManualScheduler.h"
#include "support/RecordingKeyEvents.h"
#include "support/RecordingSounds.h"
#include "support/ScriptedSavePanel.h"

#include "browsers/ArchClipRowLook.h"
#include "browsers/ArchDrawerModel.h"
#include "browsers/ArchiveToolbarCommands.h"
#include "browsers/BrowserController.h"
#include "model/ArchiveSlots.h"
#include "tools/ClipTools.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using Look = ArchClipRowLook;
using Command = ArchiveToolbarCommands::Command;

// An opened store over an empty folder with saving on; the default archive is active.
class ArchiveBrowserTest : public StoreTest {
protected:
    ArchiveBrowserTest()
    {
        open();
        // The store beeps into the same recorder that the drawer models and the controller are
        // given, so beeps() counts refusals from all of them.
        store->onBeep = [this] { sounds.beep(); };
        store->onPasteString = [this](QString const& text) { pasted << text; };
    }

    std::shared_ptr<ClipSet> active() const { return store->activeClipSet(); }
    // Appends the clip to a copy of the list and assigns the whole list back. The new clip is
    // therefore last, which tests rely on when they look for it with back(). A slot of -1 means no
    // slot. Nothing is saved here.
    std::shared_ptr<ClipboardItem> add(QString const& text, std::int64_t slot = -1, bool locked = false)
    {
        auto c = clip(text);
        c->hotkeyID = slot;
        c->isLocked = locked;
        auto list = active()->clips();
        list.push_back(c);
        active()->clips = list;
        return c;
    }
    std::unique_ptr<ArchDrawerModel> drawer(std::shared_ptr<ClipboardItem> c = nullptr)
    {
        auto made = std::make_unique<ArchDrawerModel>(std::move(c), *store, ArchDrawerModel::Platform {sounds, pasteboard, alerts});
        made->printLine = [this](QString const& line) { console << line; };
        made->openInEditor = [this](ClipboardItem const& c) {
            edited << c.menuTitle;
            return true;
        };
        return made;
    }
    // Decodes the active archive's file afresh, so the result shows what was saved and not what is
    // in memory. The archive must already have an entry in archiveFiles.
    ClipboardStore::Clips savedActiveClips() const
    {
        return ClipboardStore::readClipSet(saved("ClipSets/" + store->archiveFiles.at(active()->id())))->clips();
    }
    QStringList names() const
    {
        QStringList result;
        for (auto const& set : store->clipSets())
            result << set->name();
        return result;
    }
    int beeps() const { return static_cast<int>(sounds.played.count(QStringLiteral("beep"))); }

    RecordingSounds sounds;
    InMemoryPasteboard pasteboard;
    QStringList pasted;
    QStringList console;
    QStringList edited;
};

}

// Control alone decides what the badges are: without it they are copy and paste even for a locked
// clip, with it they are the lock and the trash, the latter disabled while the clip is locked. The
// slot label depends only on the slot.
TEST_F(ArchiveBrowserTest, RowShowsItsSlotAndBadgesByControlAndLock)
{
    struct Case {
        char const* name;
        std::int64_t slot;
        bool locked;
        bool control;
        QString title;
        Look::FirstBadge first;
        Look::SecondBadge second;
        QString firstHelp;
    };
    QString longText(61, QLatin1Char('x'));
    Case const cases[] = {
        {"slot 0", 0, false, false, "(0)  text", Look::FirstBadge::copy, Look::SecondBadge::paste, "clip.copyToClipboard"},
        {"slot 35", 35, false, false, "(z)  text", Look::FirstBadge::copy, Look::SecondBadge::paste,
            "clip.copyToClipboard"},
        {"slot 42", 42, false, false, "(" + archiveSlotLabel(42) + ")  text", Look::FirstBadge::copy, Look::SecondBadge::paste,
            "clip.copyToClipboard"},
        {"no slot", -1, false, false, "text", Look::FirstBadge::copy, Look::SecondBadge::paste, "clip.copyToClipboard"},
        {"control, unlocked", 3, false, true, "(3)  text", Look::FirstBadge::unlocked, Look::SecondBadge::trash,
            "browser.help.lockThisClip"},
        {"control, locked", -1, true, true, "text", Look::FirstBadge::locked, Look::SecondBadge::trashDisabled,
            "browser.help.unlockThisClip"},
        {"locked without control", -1, true, false, "text", Look::FirstBadge::copy, Look::SecondBadge::paste, "clip.copyToClipboard"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto item = clip("text");
        item->hotkeyID = c.slot;
        item->isLocked = c.locked;
        auto look = Look::of(*item, c.control);
        EXPECT_EQ(look.title, c.title);
        EXPECT_EQ(look.first, c.first);
        EXPECT_EQ(look.second, c.second);
        EXPECT_EQ(look.firstHelpKey, c.firstHelp);
    }
    // A text of 61 characters is cut to 57 plus three dots, 60 in all. The slot label comes on top
    // of that length.
    auto item = clip(longText);
    item->hotkeyID = 5;
    EXPECT_EQ(Look::titleOf(*item), "(5)  " + QString(57, QLatin1Char('x')) + "...");
}

TEST_F(ArchiveBrowserTest, SortMenuCommandsSaveWhatTheyChange)
{
    struct Case {
        char const* name;
        Command command;
        QStringList titles;
        std::vector<bool> locks;
    };
    // By slot, c (2) comes before a (4); b has -1, the lowest number, and must still come last.
    // Locks travel with their clips, so the lock of a is first when sorted by name and second when
    // sorted by slot.
    Case const cases[] = {
        {"lock all takes every clip", Command::lockAll, {"b", "a", "c"}, {true, true, true}},
        {"unlock all takes every clip", Command::unlockAll, {"b", "a", "c"}, {false, false, false}},
        {"delete all takes locked clips too", Command::deleteAll, {}, {}},
        {"sort by name saves", Command::sortByName, {"a", "b", "c"}, {true, false, false}},
        {"sort by slot puts clips without one last", Command::sortByHotkey, {"c", "a", "b"}, {false, true, false}},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        active()->clips = ClipSet::Clips {};
        add("b", -1, false);
        add("a", 4, true);
        add("c", 2, false);
        // Puts the starting state on disk. The file is read right after the command without
        // another save, so it can only match if the command saved.
        store->saveArchives();
        auto before = active()->modifiedAt();
        ArchiveToolbarCommands commands(*store, [this](QString const& text) { pasted << text; });
        commands.run(c.command);
        auto file = savedActiveClips();
        EXPECT_EQ(titles(file), c.titles);
        EXPECT_EQ(titles(active()->clips()), c.titles);
        std::vector<bool> locks;
        for (auto const& saved : file)
            locks.push_back(saved->isLocked);
        EXPECT_EQ(locks, c.locks);
        // Equal times are accepted, as both can fall within the same tick of the clock.
        EXPECT_GE(active()->modifiedAt(), before);
        EXPECT_EQ(store->clipSets().size(), 1u) << "the archive itself stays";
    }
    EXPECT_TRUE(pasted.isEmpty());
}

TEST_F(ArchiveBrowserTest, PasteAllJoinsFromTheEndUnlessReversedAndReloadKeepsAFailedArchive)
{
    add("one");
    add("two");
    add("three");
    // The separator is pasted on a line of its own: a newline, this string and another newline
    // stand between two clips.
    defaults.setObject(QStringLiteral("|"), QStringLiteral("SeparatorString"));
    ArchiveToolbarCommands commands(*store, [this](QString const& text) { pasted << text; });
    commands.run(Command::pasteAll);
    commands.run(Command::pasteAllReversed);
    ASSERT_EQ(pasted.size(), 2);
    EXPECT_EQ(pasted[0], "three\n|\ntwo\n|\none");
    EXPECT_EQ(pasted[1], "one\n|\ntwo\n|\nthree");

    store->saveArchives();
    // The file can no longer be parsed. The reload has to keep the three clips in memory instead
    // of replacing them with an empty archive.
    folder.write("BrimvaleOrlune/ClipSets/" + store->archiveFiles.at(active()->id()), "{ not json");
    commands.run(Command::reload);
    EXPECT_EQ(titles(active()->clips()), (QStringList {"one", "two", "three"}));
    EXPECT_EQ(alerts.shown().size(), 0u) << "a failed reload only prints its line";
}

TEST_F(ArchiveBrowserTest, NoActiveArchiveMakesEveryCommandDoNothing)
{
    // No archive has this name, so there is no active one. The loop takes its commands from the
    // menu itself, so an item added there is tested without a change here.
    store->activeClipSetName = QStringLiteral("gone");
    ArchiveToolbarCommands commands(*store, [this](QString const& text) { pasted << text; });
    for (auto const& section : ArchiveToolbarCommands::sortMenu())
        for (auto const& item : section)
            commands.run(item.command);
    EXPECT_TRUE(pasted.isEmpty());
    EXPECT_TRUE(stops.empty());
}

TEST_F(ArchiveBrowserTest, SheetValidationTrimsSpacesAndTabsOnly)
{
    store->createArchive("Work");
    // Stored with one composed character, while a case below types a plain e followed by a
    // combining accent. The two strings differ in their characters, so the duplicate check has to
    // treat equivalent forms as equal.
    store->createArchive(QString::fromUtf8("Caf\xC3\xA9"));
    using E = ArchiveNameError::Case;
    struct Case {
        char const* name;
        bool rename;
        QString typed;
        std::optional<E> error;
        bool canCommit;
    };
    auto defaultName = active()->name();
    // An empty name, also one that is empty after trimming, blocks the commit without showing an
    // error. A newline is not trimmed, so a lone newline counts as an invalid name and not as an
    // empty one.
    Case const cases[] = {
        {"empty", false, "", std::nullopt, false},
        {"only spaces and tabs", false, " \t  ", std::nullopt, false},
        {"spaces around", false, "  Home\t", std::nullopt, true},
        {"another's name", false, "Work", E::duplicate, false},
        {"another's name in another case", false, "wORK", E::duplicate, false},
        {"another's name decomposed", false, QString::fromUtf8("Cafe\xCC\x81"), E::duplicate, false},
        {"newline stays and is refused", false, "Home\n", E::invalid, false},
        {"only a newline", false, "\n", E::invalid, false},
        {"10,000 characters", false, QString(10000, QLatin1Char('a')), E::invalid, false},
        {"a reserved file's name", false, "metadata", std::nullopt, true},
        {"rename to its own name", true, defaultName, std::nullopt, true},
        {"rename to its own name in another case", true, defaultName.toUpper(), std::nullopt, true},
        {"rename to another's name", true, "Work", E::duplicate, false},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto model = drawer();
        // The kind of sheet decides what a duplicate is: a rename may keep the archive's own name,
        // in either case of letters, but may not take another archive's name.
        c.rename ? model->beginRename() : model->beginNewArchive();
        model->sheetName = c.typed;
        auto error = model->sheetError();
        EXPECT_EQ(error ? std::optional<E>(error->which()) : std::nullopt, c.error);
        EXPECT_EQ(model->canCommitSheet(), c.canCommit);
    }
}

TEST_F(ArchiveBrowserTest, SlotItemsGiveTheSlotInPlaceAndNeverRemoveTheHolder)
{
    enum class Holder { none, itself, unlocked, locked };
    struct Case {
        char const* name;
        Holder holder;
        bool clipLocked;
        bool inActive;
        bool changed;
    };
    // A clip that already has the slot counts as changed here: it ends up in the slot and nothing
    // beeps.
    Case const cases[] = {
        {"free slot", Holder::none, false, true, true},
        {"its own slot", Holder::itself, false, true, true},
        {"stale menu: an unlocked clip took it", Holder::unlocked, false, true, true},
        {"a locked clip holds it", Holder::locked, false, true, false},
        {"a locked clip beeps", Holder::none, true, true, false},
        {"not in the active archive", Holder::none, false, false, false},
    };
    constexpr std::int64_t slot = 11;
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        active()->clips = ClipSet::Clips {};
        sounds.played.clear();
        auto first = add("first", 3);
        // The holder is added before the target so that the target is last, where the checks on
        // the saved file expect it.
        auto holder = c.holder == Holder::unlocked || c.holder == Holder::locked ? add("holder", slot, c.holder == Holder::locked) : nullptr;
        // The target starts in slot 7, or in 11 if it is the holder itself. A clip outside the
        // active archive is never added to it, so the assignment has to be refused.
        auto target = c.inActive ? add("target", c.holder == Holder::itself ? slot : 7, c.clipLocked) : clip("elsewhere");
        auto count = active()->clips().size();
        auto model = drawer(target);
        model->assignClipSlot(slot);
        EXPECT_EQ(active()->clips().size(), count) << "nothing leaves the archive";
        EXPECT_EQ(target->hotkeyID == slot, c.changed);
        EXPECT_EQ(beeps(), c.changed ? 0 : 1);
        if (holder) {
            // An unlocked holder gives up its slot and stays in the archive with -1. A locked one
            // keeps slot 11, and the target is refused with one beep.
            EXPECT_EQ(holder->hotkeyID, c.changed ? -1 : slot);
        }
        EXPECT_EQ(first->hotkeyID, 3);
        if (c.changed) {
            auto file = savedActiveClips();
            EXPECT_EQ(file.back()->hotkeyID, slot) << "the archives are saved";
            EXPECT_EQ(titles(file).indexOf("target"), static_cast<int>(count) - 1) << "the clip keeps its place";
        }
    }
    sounds.played.clear();
    auto model = drawer(add("x"));
    // Without a slot to give, the call is refused with a beep, so it cannot be used to take a slot
    // away.
    model->assignClipSlot(-1);
    EXPECT_EQ(beeps(), 1);
}

TEST_F(ArchiveBrowserTest, ClipTabListsFreeSlotsAndCopiesToTheHistory)
{
    auto held = add("held", 0);
    auto model = drawer(held);
    auto free = model->freeHotkeySlots();
    // There are 43 slots, 0 to 42. The clip holds slot 0, which leaves 42 free, starting at 1.
    ASSERT_EQ(free.size(), 42u);
    EXPECT_EQ(free.front(), 1);
    model->applyFirstHotkey();
    EXPECT_EQ(held->hotkeyID, 1) << "the first free slot";
    model->copyToHistory();
    ASSERT_EQ(store->history().size(), 1u);
    EXPECT_EQ(store->history()[0]->menuTitle, "held");
    // The history gets a clip without a slot, while the archive's own clip keeps slot 1. The two
    // must not be the same object.
    EXPECT_EQ(store->history()[0]->hotkeyID, -1);
    EXPECT_EQ(held->hotkeyID, 1);

    auto loose = add("loose");
    auto looseModel = drawer(loose);
    looseModel->copyToHistory();
    EXPECT_EQ(beeps(), 1) << "a clip without a slot is not copied";
    // Slot 0 became free when the held clip moved to 1. With this clip in 0 and the fillers in 2
    // to 42, all 43 slots are taken and there is no first free one to apply.
    add("zero", 0);
    for (std::int64_t s = 2; s <= 42; ++s)
        add("filler", s);
    EXPECT_TRUE(looseModel->freeHotkeySlots().empty());
    looseModel->applyFirstHotkey();
    EXPECT_EQ(beeps(), 2);

    looseModel->previewTapped();
    EXPECT_EQ(console, QStringList {"Card tapped"});
    EXPECT_EQ(edited, QStringList {"loose"});
    looseModel->copyTypeToPasteboard(PasteboardType::string);
    EXPECT_EQ(pasteboard.dataForType(PasteboardType::string), QByteArray("loose"));
}

TEST_F(ArchiveBrowserTest, ClipTabShowsNoClipOnceItsArchiveIsNoLongerActive)
{
    enum class Road { create, choose };
    // The order matters: the second round chooses the archive at index 1, which is the one the
    // first round created. Each round ends by selecting the starting archive again.
    for (auto road : {Road::create, Road::choose}) {
        SCOPED_TRACE(road == Road::create ? "a new archive" : "another archive chosen");
        auto start = active();
        auto shown = add(road == Road::create ? "first" : "second", 4);
        auto model = drawer(shown);
        std::vector<std::shared_ptr<ClipboardItem>> deleted;
        model->onDelete = [&](auto const& c) { deleted.push_back(c); };
        ASSERT_EQ(model->shownClip(), shown);
        EXPECT_FALSE(model->title().isEmpty());

        if (road == Road::create) {
            model->beginNewArchive();
            model->sheetName = "Fresh";
            model->commitSheet();
        } else {
            model->selectArchive(store->clipSets()[1]->id());
        }
        ASSERT_NE(active(), start);
        // Everything recorded up to the switch is dropped, so the checks below see only what the
        // model does while its clip is not shown.
        sounds.played.clear();
        console.clear();
        edited.clear();
        pasteboard.clearContents();
        EXPECT_FALSE(model->shownClip());
        EXPECT_TRUE(model->title().isEmpty());
        EXPECT_TRUE(model->pasteboardTypes().isEmpty());
        model->previewTapped();
        // The tap still prints its line; only the opening depends on a clip.
        EXPECT_EQ(console, QStringList {"Card tapped"});
        EXPECT_TRUE(edited.isEmpty()) << "no clip to open";
        model->deleteTapped();
        EXPECT_TRUE(deleted.empty());
        model->runTool(ClipDrawerTools::Tool::uppercase);
        EXPECT_EQ(shown->plainText(), road == Road::create ? "first" : "second");
        model->copyTypeToPasteboard(PasteboardType::string);
        EXPECT_TRUE(pasteboard.types().value_or(QStringList {}).isEmpty());
        // A hotkey menu opened before the change still offers its items: each beeps.
        model->assignClipSlot(9);
        model->applyFirstHotkey();
        // Exactly two beeps, one for each slot action. The preview, delete, tool and type copy
        // before them do nothing without a sound.
        EXPECT_EQ(beeps(), 2);
        EXPECT_EQ(shown->hotkeyID, 4);

        // The model keeps its clip while another archive is active, so the clip returns without a
        // new model being made.
        model->selectArchive(start->id());
        EXPECT_EQ(model->shownClip(), shown) << "shown again with its archive";
    }
}

TEST_F(ArchiveBrowserTest, ToolsOnTheClipTabChangeThatClipWhichTheNextArchiveSaveWrites)
{
    using Tool = ClipDrawerTools::Tool;
    ManualScheduler scheduler;
    InMemoryWorkspace workspace;
    ScriptedSavePanel savePanel;
    QTemporaryDir runtime;
    // The clock is fixed at 9 March 2026, so the date case gives 2026-03-09 on whatever day the
    // test runs.
    store->installClipTools(std::make_shared<ClipTools>(ClipTools::Platform {pasteboard, workspace, alerts, scheduler, savePanel, nullptr},
        ClipTools::Options {.now = [] { return QDateTime(QDate(2026, 3, 9), QTime(8, 30)); }, .runtimeFolder = runtime.path()}));
    struct Case {
        char const* name;
        Tool tool;
        QString before;
        QString after;
    };
    Case const cases[] {
        {"uppercase", Tool::uppercase, "mixed Case", "MIXED CASE"},
        {"a list of two lines", Tool::htmlUnorderedList, "one\ntwo", "<ul><li>one</li>\n<li>two</li></ul>"},
        {"a date", Tool::insertSortableDate, "old", "2026-03-09"},
        {"no address", Tool::extractEmails, "nobody here", ""},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto other = add("left alone");
        auto target = add(c.before, 3);
        // The file must hold the text from before the tool; otherwise the check that the tool
        // saves nothing would prove nothing.
        store->saveArchives();
        int announced = 0;
        auto watching = store->objectWillChange.sink([&] { ++announced; });
        drawer(target)->runTool(c.tool);
        // Runs whatever waits on the manual scheduler, so the text is read after any delayed work.
        scheduler.runPending();
        // The fallback text keeps a clip without plain text apart from one whose text is empty.
        // The case without an address expects the latter.
        EXPECT_EQ(target->plainText().value_or("(none)"), c.after);
        EXPECT_EQ(other->plainText(), "left alone");
        EXPECT_EQ(target->hotkeyID, 3);
        EXPECT_GE(announced, 1);
        auto onDisk = savedActiveClips();
        EXPECT_EQ(onDisk.back()->plainText(), c.before) << "a tool saves nothing itself";
        store->saveArchives();
        onDisk = savedActiveClips();
        EXPECT_EQ(onDisk.back()->plainText().value_or("(none)"), c.after);
        // Empties the archive so that slot 3 is free again and the next case starts with only its
        // own two clips.
        active()->clips = ClipSet::Clips {};
    }
    auto view = drawer();
    view->runTool(Tool::uppercase);
    view->runTool(Tool::openInEditor);
    EXPECT_TRUE(edited.isEmpty()) << "nothing without a clip";
}

TEST_F(ArchiveBrowserTest, ArchivesCreatedRenamedDeletedAndSwitchedSurviveARestart)
{
    // Changed in memory only, so that the next save writes it.
    store->history = ClipboardStore::Clips {clip("kept in history")};
    auto model = drawer();
    model->beginNewArchive();
    model->sheetName = "  Work \t";
    faulty.setHook({});
    // Only file steps from here on are searched, so earlier writes cannot disturb the order that
    // is checked.
    auto callsBefore = faulty.calls().size();
    model->commitSheet();
    EXPECT_EQ(model->sheet, ArchDrawerModel::Sheet::none);
    EXPECT_EQ(store->activeClipSetName(), "Work");
    EXPECT_EQ(prefs->lastClipSet(), "Work");
    // The history, the archives and the metadata are written in that order.
    auto firstWrite = [&](QString const& part) {
        auto const& calls = faulty.calls();
        for (auto i = callsBefore; i < calls.size(); ++i)
            if ((calls[i].first == FileStep::link || calls[i].first == FileStep::replace || calls[i].first == FileStep::renameNoReplace) && QString::fromStdString(calls[i].second).contains(part))
                return static_cast<int>(i);
        return -1;
    };
    int history = firstWrite("ClipHistory"), archives = firstWrite("ClipSets/"), metadata = firstWrite("metadata");
    // Only the history needs a check against -1: a missing archive or metadata write would make
    // one of the two comparisons fail.
    EXPECT_GE(history, 0);
    EXPECT_LT(history, archives);
    EXPECT_LT(archives, metadata);

    add("work clip", 5);
    model->beginNewArchive();
    model->sheetName = "Home";
    model->commitSheet();
    model->beginRename();
    model->sheetName = "House";
    model->commitSheet();
    // New archives go to the end, so the list is the default archive, Work and House, and index 1
    // is Work.
    auto work = store->clipSets()[1];
    model->selectArchive(work->id());
    EXPECT_EQ(store->activeClipSetName(), "Work");
    model->selectArchive(std::nullopt);
    EXPECT_EQ(store->activeClipSetName(), "Work") << "a cleared selection changes nothing";
    auto defaultID = store->clipSets()[0]->id();
    // The default archive is selected before it is deleted, so Work becomes active through the
    // deletion and not because it was active before.
    model->selectArchive(defaultID);
    model->deleteActiveArchive();
    EXPECT_EQ(names(), (QStringList {"Work", "House"}));
    EXPECT_EQ(store->activeClipSetName(), "Work");

    rebuild();
    open();
    auto reopened = names();
    // The order of the archives after reopening is left open, so the names are sorted before the
    // comparison.
    reopened.sort();
    EXPECT_EQ(reopened, (QStringList {"House", "Work"}));
    EXPECT_EQ(store->activeClipSetName(), "Work");
    ASSERT_TRUE(active());
    EXPECT_EQ(titles(active()->clips()), QStringList {"work clip"});
    EXPECT_EQ(active()->clips()[0]->hotkeyID, 5);
    EXPECT_EQ(historyTitles(), QStringList {"kept in history"});

    auto again = drawer();
    // Work is deleted and House remains. From then on deletion is not offered, and calling it
    // anyway has no effect.
    again->deleteActiveArchive();
    EXPECT_EQ(names(), QStringList {"House"});
    EXPECT_FALSE(again->canDeleteArchive());
    again->deleteActiveArchive();
    EXPECT_EQ(names(), QStringList {"House"}) << "the last archive stays";
}

TEST_F(ArchiveBrowserTest, SavingOffChangesOnlyTheStoreInMemory)
{
    prefs->saveClipsOnQuit = false;
    auto model = drawer();
    // Counted after the store has been opened, so files made at that point do not matter. Neither
    // the creation nor the deletion may add one.
    auto callsBefore = faulty.count(FileStep::createFile);
    model->beginNewArchive();
    model->sheetName = "Work";
    model->commitSheet();
    model->deleteActiveArchive();
    EXPECT_EQ(faulty.count(FileStep::createFile), callsBefore);
}

TEST_F(ArchiveBrowserTest, AFailedRenameShowsTheErrorAndKeepsTheSheetOpen)
{
    auto model = drawer();
    auto name = active()->name();
    model->beginRename();
    model->sheetName = "New";
    // The rename fails when its file is created. The archive must keep its old name in memory, and
    // the sheet keeps the typed one so that the user can try again.
    faulty.failAt(FileStep::createFile, EIO);
    model->commitSheet();
    EXPECT_EQ(model->sheet, ArchDrawerModel::Sheet::rename);
    EXPECT_EQ(model->sheetName, "New");
    EXPECT_EQ(active()->name(), name);
    EXPECT_EQ(alerts.shown().size(), 1u);
}

TEST_F(ArchiveBrowserTest, RowBadgesCopyToggleLocksAndDeleteOnlyUnlockedClips)
{
    ManualScheduler scheduler;
    InMemoryEventMonitors monitors;
    RecordingKeyEvents keys;
    // Declared before the controller because the panel factory holds it by reference. Locals are
    // destroyed in reverse order, so it outlives the controller.
    FakeDrawerPanel::World world;
    BrowserController controller(BrowserMode::archive, {scheduler, sounds, monitors, keys}, *store, *prefs,
        [&] { return std::make_unique<FakeDrawerPanel>(world); });
    QStringList copied;
    controller.copyClip = [&](auto const& c) { copied << c->menuTitle; };
    auto locked = add("locked", 1, true);
    auto loose = add("loose");
    store->saveArchives();
    controller.firstBadgeClicked(loose);
    EXPECT_EQ(copied, QStringList {"loose"});
    // From here the first badge toggles the lock instead of copying, and the second one deletes.
    controller.isControlPressed = true;
    controller.badgeClicked(locked);
    EXPECT_EQ(beeps(), 0) << "the badge is disabled";
    EXPECT_EQ(active()->clips().size(), 2u);
    // A clip that is not in the active archive is refused with a beep, unlike the locked one
    // above, whose click is silently ignored.
    controller.badgeClicked(clip("elsewhere"));
    EXPECT_EQ(beeps(), 1);
    // Unlocking makes the same clip deletable, so the next click on its second badge removes it
    // from memory. The file still lists both clips.
    controller.firstBadgeClicked(locked);
    EXPECT_FALSE(locked->isLocked);
    controller.badgeClicked(locked);
    EXPECT_EQ(titles(active()->clips()), QStringList {"loose"});
    EXPECT_EQ(titles(savedActiveClips()), (QStringList {"locked", "loose"})) << "row actions save nothing";
}

TEST_F(ArchiveBrowserTest, AnArchiveChangedByAnotherProgramStopsSavingAndIsLeftAlone)
{
    add("mine");
    store->saveArchives();
    auto path = "BrimvaleOrlune/ClipSets/" + store->archiveFiles.at(active()->id());
    auto theirs = ClipSet::create(active()->name(), {clip("theirs")});
    // The foreign file is a readable archive of the same name. It is therefore the change itself,
    // not damaged content, that has to stop the saving.
    folder.write(path, ClipboardStore::encodeClipSet(*theirs));
    auto before = folder.read(path);
    ArchiveToolbarCommands commands(*store, {});
    commands.run(Command::lockAll);
    // Deleting all clips and creating an archive would each save again. The file must survive them
    // too, and the stop may not be reported a second time.
    commands.run(Command::deleteAll);
    auto model = drawer();
    model->beginNewArchive();
    model->sheetName = "Work";
    model->commitSheet();
    EXPECT_EQ(folder.read(path), before) << "nothing overwritten";
    EXPECT_EQ(stops.size(), 1u) << "saving stops once";
    EXPECT_LE(alerts.shown().size(), 1u);
}
