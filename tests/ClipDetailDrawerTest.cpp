/*
 * Drives the clip detail drawer's model against a store whose files are read back, with an
 * in-memory desktop, a scripted save panel and a fixed clock. Tests build a drawer through
 * drawerFor, run a command and compare the clip, the store's lists and, for moves, the saved files
 * with what is expected. Work the drawer puts off waits in desktop.scheduler until runPending, so
 * several tests look before and after that call to tell immediate effects from deferred ones. The
 * drawer's callbacks write into the fixture's deleted, moved and console, and a subscription to
 * the store counts announcements.
 */
#include "DrawerArchives.h"
#include "StoreTestFixture.h"
#include "support/InMemoryDesktop.h"
#include "support/NoiseImage.h"
#include "support/ScopedLocale.h"
#include "support/ScriptedSavePanel.h"

#include "browsers/ClipDetailDrawerModel.h"
#include "model/ArchiveSlots.h"
#include "platform/StringCatalog.h"
#include "tools/BahaiCalendar.h"
#include "tools/ClipTools.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTimeZone>

#include <gtest/gtest.h>

namespace {

using Clip = std::shared_ptr<ClipboardItem>;
using Tool = ClipDrawerTools::Tool;

// Half past midnight in Tokyo: UTC is still on the day before.
QDateTime const now(QDate(2026, 3, 7), QTime(0, 30), QTimeZone("Asia/Tokyo"));

// Starts each test with saved files that match the lists in memory, so a later difference on disk
// comes from the command under test.
class ClipDetailDrawerTest : public StoreTest {
protected:
    ClipDetailDrawerTest()
    {
        open();
        // The clock handed to the tools always answers now, so the date tools give the same text
        // whenever and wherever the tests run.
        store->installClipTools(std::make_shared<ClipTools>(
            ClipTools::Platform {desktop.general, desktop.workspace, alerts, desktop.scheduler, savePanel, nullptr},
            ClipTools::Options {[] { return now; }, [](URLShortener::Service) { return QStringLiteral("http://127.0.0.1:9"); }, 500,
                runtime.path()}));
        // Subscribed before arrange(), so whatever arranging announces may be counted too. Tests
        // that read announcements set it to zero first.
        watch = store->objectWillChange.sink([this] { ++announcements; });
        arrange();
    }
    // History h0 h1 h2, the active archive a0 a1 and another archive o0, all saved.
    void arrange()
    {
        // The move table calls arrange() again for each row, and a move recorded by the row before
        // would break the checks that moved is empty.
        moved.clear();
        auto sets = DrawerArchives::arrange(*store);
        active = sets.active;
        other = sets.other;
        store->saveHistory();
        store->saveArchives();
        store->saveMetadata();
    }
    // The callbacks capture the fixture, so the drawer must not outlive it. A null clip is
    // allowed. Many tests use the result as a temporary that is gone before runPending, so
    // deferred work has to finish without the drawer.
    std::unique_ptr<ClipDetailDrawerModel> drawerFor(Clip const& c)
    {
        auto drawer = std::make_unique<ClipDetailDrawerModel>(c, *store,
            ClipDetailDrawerModel::Platform {desktop.scheduler, desktop.sounds, desktop.general, alerts});
        // Only records the request and leaves the store alone, which lets a test show that the
        // drawer itself deletes nothing.
        drawer->onDelete = [this](Clip const& d) { deleted.push_back(d); };
        drawer->onMovedToArchive = [this](Clip const& m, int index) { moved.emplace_back(m, index); };
        drawer->printLine = [this](QString const& line) { console << line; };
        return drawer;
    }
    // The saved history and the saved active archive, as "title:slot" in their order.
    QStringList savedHistory() const { return slotsOf(ClipboardStore::readHistory(saved("ClipHistory.json"))); }
    // Finds the file by the id stored inside it, so the tests depend on neither the file's name
    // nor the archive's. An archive without a file gives "missing", which can't be confused with
    // the empty list of an archive saved without clips.
    QStringList savedArchive(ClipSet const& archive) const
    {
        QDir sets(folder.path("BrimvaleOrlune/ClipSets"));
        for (auto const& file : sets.entryList(QDir::Files)) {
            auto set = ClipboardStore::readClipSet(saved("ClipSets/" + file));
            if (set && set->id() == archive.id())
                return slotsOf(set->clips());
        }
        return {QStringLiteral("missing")};
    }
    // Title and slot go into one string, so a single comparison covers membership, order and
    // slots: "h1:7" is h1 in slot 7, and -1 means no slot.
    static QStringList slotsOf(ClipboardStore::Clips const& clips)
    {
        QStringList result;
        for (auto const& c : clips)
            result << c->menuTitle + ":" + QString::number(c->hotkeyID);
        return result;
    }

    ScopedLocale locale {"en_US"};
    InMemoryDesktop desktop;
    ScriptedSavePanel savePanel;
    QTemporaryDir runtime;
    std::shared_ptr<ClipSet> active;
    std::shared_ptr<ClipSet> other;
    std::vector<Clip> deleted;
    std::vector<std::pair<Clip, int>> moved;
    QStringList console;
    int announcements = 0;
    // Declared last and so destroyed first, before the counter that its sink writes to.
    Cancellable watch;
};


TEST_F(ClipDetailDrawerTest, MovingIntoASlotChangesListsAndSavedFilesAsEachCaseSays)
{
    // One row of the table. arrange prepares the lists and returns the clip the drawer shows. A
    // negative slot stands for applyFirstHotkey instead of a chosen slot. formerIndex is the
    // clip's place in the history before the move; -1 means that nothing may move, and then
    // archive isn't compared, since the saved file is held against its own earlier state.
    struct Case {
        char const* name;
        std::function<Clip(ClipboardStore&, ClipSet& active, ClipSet& other)> arrange;
        std::int64_t slot;
        QStringList history;
        QStringList archive;
        int formerIndex;
    };
    QStringList const untouchedHistory {"h0:-1", "h1:-1", "h2:-1"};
    QStringList const untouchedArchive {"a0:-1", "a1:-1"};
    auto h1 = [](ClipboardStore& s, ClipSet&, ClipSet&) { return s.history()[1]; };
    Case const cases[] {
        {"moved", h1, 7, {"h0:-1", "h2:-1"}, {"h1:7", "a0:-1", "a1:-1"}, 1},
        {"missing: deleted after the menu opened", [](ClipboardStore& s, ClipSet&, ClipSet&) {
            // The returned pointer keeps the clip alive after the store has dropped it, as a
            // drawer still showing it would.
            auto c = s.history()[1];
            s.deleteClip(*c);
            return c;
        }, 7, {"h0:-1", "h2:-1"}, untouchedArchive, -1},
        {"locked", [](ClipboardStore& s, ClipSet&, ClipSet&) {
            s.history()[1]->isLocked = true;
            return s.history()[1];
        }, 7, untouchedHistory, untouchedArchive, -1},
        {"no archive", [](ClipboardStore& s, ClipSet&, ClipSet&) {
            // No archive has this name, so there is no active one to move into. The fixture's
            // active pointer still finds the saved file to compare.
            s.activeClipSetName = QStringLiteral("gone");
            return s.history()[1];
        }, 7, untouchedHistory, untouchedArchive, -1},
        {"no free slot", [](ClipboardStore& s, ClipSet& a, ClipSet&) {
            // Fills every slot with a clip of its own, so the search for the first free slot comes
            // up empty and h1 has to stay in the history.
            a.clips.modify([](auto& clips) {
                clips.clear();
                for (auto slot : archiveSlotIDs()) {
                    clips.push_back(clip("x"));
                    clips.back()->hotkeyID = slot;
                }
            });
            return s.history()[1];
        }, -1, untouchedHistory, {}, -1},
        {"unlocked holder keeps its place, loses the slot", [](ClipboardStore& s, ClipSet& a, ClipSet&) {
            // a1 holds slot 7 when h1 asks for it. h1 goes to the front with 7, while a1 stays
            // last and drops to -1.
            a.clips()[1]->hotkeyID = 7;
            return s.history()[1];
        }, 7, {"h0:-1", "h2:-1"}, {"h1:7", "a0:-1", "a1:-1"}, 1},
        {"locked holder", [](ClipboardStore& s, ClipSet& a, ClipSet&) {
            // The lock protects the holder's slot: a1 keeps 7, and the whole move is refused
            // rather than h1 going in without a slot.
            a.clips()[1]->hotkeyID = 7;
            a.clips()[1]->isLocked = true;
            return s.history()[1];
        }, 7, untouchedHistory, {"a0:-1", "a1:7"}, -1},
        {"held by another archive too", [](ClipboardStore& s, ClipSet&, ClipSet& o) {
            // Being in the other archive as well must not stop the move: h2 still leaves the
            // history, from index 2, and enters the active archive.
            auto c = s.history()[2];
            o.clips.modify([&c](auto& clips) { clips.push_back(c); });
            return c;
        }, 3, {"h0:-1", "h1:-1"}, {"h2:3", "a0:-1", "a1:-1"}, 2},
        {"already in the active archive: its slot changes in place", [](ClipboardStore& s, ClipSet& a, ClipSet&) {
            // The same object is in the history and at the end of the archive. Moving it from slot
            // 2 to 5 adds no second entry and doesn't bring it to the front, but it still leaves
            // the history, from index 0.
            auto c = s.history()[0];
            a.clips.modify([&c](auto& clips) { clips.push_back(c); });
            c->hotkeyID = 2;
            return c;
        }, 5, {"h1:-1", "h2:-1"}, {"a0:-1", "a1:-1", "h0:5"}, 0},
    };
    for (auto const& c : cases) {
        arrange();
        auto shown = c.arrange(*store, *active, *other);
        // Saves the row's own preparation first. Otherwise before would describe the files as they
        // were without it, and a refused move could not be checked against them.
        store->saveHistory();
        store->saveArchives();
        auto before = savedArchive(*active);
        auto drawer = drawerFor(shown);
        if (c.slot < 0)
            drawer->applyFirstHotkey();
        else
            drawer->moveClipToSlot(c.slot);
        EXPECT_TRUE(moved.empty()) << c.name << ": told only on the next turn";
        desktop.scheduler.runPending();
        EXPECT_EQ(slotsOf(store->history()), c.history) << c.name;
        EXPECT_EQ(savedHistory(), c.history) << c.name;
        if (c.formerIndex < 0) {
            // A refused move must be silent as well: no callback even after the pending work has
            // run, and the archive's file as it was.
            EXPECT_TRUE(moved.empty()) << c.name;
            EXPECT_EQ(savedArchive(*active), before) << c.name;
            continue;
        }
        EXPECT_EQ(slotsOf(active->clips()), c.archive) << c.name;
        EXPECT_EQ(savedArchive(*active), c.archive) << c.name;
        ASSERT_EQ(moved.size(), 1u) << c.name;
        // Compares pointers: the archive must receive the very clip that was shown, not a copy.
        EXPECT_EQ(moved[0].first, shown) << c.name;
        EXPECT_EQ(moved[0].second, c.formerIndex) << c.name;
    }
}

TEST_F(ClipDetailDrawerTest, AFailedArchiveSaveLeavesTheClipInTheSavedHistory)
{
    // Makes creating files under ClipSets fail as on a full disk. Were the history written without
    // h1 all the same, neither file would hold the clip and it would be lost at the next start.
    faulty.failAt(FileStep::createFile, ENOSPC, "ClipSets");
    drawerFor(store->history()[1])->moveClipToSlot(4);
    EXPECT_EQ(savedHistory(), (QStringList {"h0:-1", "h1:-1", "h2:-1"})) << "the clip is still on disk somewhere";
    EXPECT_EQ(savedArchive(*active), (QStringList {"a0:-1", "a1:-1"}));
}

TEST_F(ClipDetailDrawerTest, HotkeyMenuStateCopyToHistoryAndDelete)
{
    auto shown = store->history()[0];
    auto drawer = drawerFor(shown);
    EXPECT_TRUE(drawer->canApplyFirstHotkey());
    EXPECT_EQ(drawer->freeHotkeySlots(), archiveSlotIDs());
    // Arranged clips have no slot, so every slot was free until now. Once a0 takes slot 0, the
    // first free one is 1, and the drawer made earlier must see that.
    active->clips()[0]->hotkeyID = 0;
    EXPECT_EQ(drawer->freeHotkeySlots().front(), 1);
    EXPECT_FALSE(drawerFor(nullptr)->hasHotkeyMenu());

    struct Beep {
        std::int64_t hotkeyID;
        QStringList sounds;
    };
    // The clip is already in the history, so its length stays 3 both times. Only the sound
    // differs: none with slot 5, one beep with -1.
    for (auto const& c : {Beep {5, {}}, Beep {-1, {"beep"}}}) {
        desktop.sounds.played.clear();
        shown->hotkeyID = c.hotkeyID;
        drawer->copyToHistory();
        EXPECT_EQ(desktop.sounds.played, c.sounds) << c.hotkeyID;
        EXPECT_EQ(store->history().size(), 3u);
    }

    store->activeClipSetName = QString();
    EXPECT_FALSE(drawer->canApplyFirstHotkey());
    drawer->deleteTapped();
    EXPECT_EQ(console, QStringList {"trash tapped"});
    ASSERT_EQ(deleted.size(), 1u);
    EXPECT_EQ(deleted[0], shown);
    EXPECT_EQ(store->history().size(), 3u) << "the window deletes, not the drawer";
}

TEST_F(ClipDetailDrawerTest, ToolsRewriteOnlyThePlainTextEntryThroughTheirService)
{
    struct Case {
        Tool tool;
        char const* text;
        QString expected;
    };
    // Carriage return and newline each end a line, so "a\r\nb" gives three lines with an empty one
    // in the middle. Extracted addresses come out in lower case and sorted, and finding none
    // leaves an empty text. The sortable date is spelled out to pin the Tokyo day, where UTC would
    // give 2026-03-06. The Islamic, long and time rows take their expected text from the date
    // service itself, so they check that the tool uses that service, not how it formats.
    Case const cases[] {
        {Tool::uppercase, "hello world", "HELLO WORLD"},
        {Tool::lowercase, "Hello World", "hello world"},
        {Tool::capitalizeWords, "hello world", "Hello World"},
        {Tool::calculate, "2+3 ", "2+3  = 5"},
        {Tool::removeEmailQuotes, "> a\n> b", "a\nb"},
        {Tool::addEmailQuote, "a\r\nb", "> a\n> \n> b"},
        {Tool::wordWrapIndent, "one two", "     one two"},
        {Tool::removeStyles, "  first\nsecond", "  first\nsecond"},
        {Tool::htmlUnorderedList, "a\nb", "<ul><li>a</li>\n<li>b</li></ul>"},
        {Tool::htmlUnorderedList, "a\r\nb", "<ul><li>a</li>\n<li></li>\n<li>b</li></ul>"},
        {Tool::extractEmails, "Mail Bo@X.org or al@y.com", "al@y.com\nbo@x.org"},
        {Tool::extractEmails, "no address", ""},
        {Tool::insertSortableDate, "x", "2026-03-07"},
        {Tool::insertBahaiDate, "x", BahaiCalendar::dateString(now)},
        {Tool::insertIslamDate, "x", store->clipTools()->dates.islamicDateString()},
        {Tool::insertLongDate, "x", store->clipTools()->dates.fullDateString()},
        {Tool::insertTime, "x", store->clipTools()->dates.mediumTimeString()},
    };
    QByteArray const rtf = "{\\rtf1 Rich}";
    for (auto const& c : cases) {
        auto shown = ClipboardItem::create({{PasteboardType::string, c.text}, {PasteboardType::rtf, rtf}}, "old", std::nullopt);
        auto hash = shown->contentHash;
        announcements = 0;
        drawerFor(shown)->runTool(c.tool);
        EXPECT_EQ(shown->pasteboardString(), c.expected) << c.text;
        EXPECT_EQ(shown->pasteboardData[PasteboardType::rtf], rtf) << c.text << ": the rich entry stays";
        // removeStyles leaves its sample text as it was, so a new hash can't be demanded there.
        // The announcement below is still expected once for that row.
        if (c.expected != c.text) {
            EXPECT_NE(shown->contentHash, hash) << c.text;
        }
        EXPECT_EQ(announcements, 0) << c.text << ": announced on the next turn";
        desktop.scheduler.runPending();
        EXPECT_EQ(announcements, 1) << c.text;
    }
}

TEST_F(ClipDetailDrawerTest, TitlesFollowTheServiceThatReplacedTheText)
{
    auto shown = clip("x");
    // The text is already plain and a single line, so the title has to come out the same.
    drawerFor(shown)->runTool(Tool::removeStyles);
    EXPECT_EQ(shown->menuTitle, "x");
    shown = clip("  first\nsecond");
    drawerFor(shown)->runTool(Tool::removeStyles);
    EXPECT_EQ(shown->menuTitle, "first") << "the text transforms title by the first trimmed line";
    shown = clip("a\nb");
    drawerFor(shown)->runTool(Tool::htmlUnorderedList);
    EXPECT_EQ(shown->menuTitle, "<ul><li>a</li>\n<li>b</li></ul>") << "the extraction titles by the first characters";
}

TEST_F(ClipDetailDrawerTest, NoToolChangesAPictureOnlyClipOrSounds)
{
    auto const picture = noisePng(8);
    for (auto const& section : ClipDrawerTools::sections())
        for (auto const& item : section) {
            // These three pass the clip on instead of rewriting it. openInEditor stays in the
            // loop: drawerFor sets no editor callback, and that must not raise an alert.
            if (item.tool == Tool::saveAsFile || item.tool == Tool::sendInMail || item.tool == Tool::openAsURL)
                continue;
            // A fresh clip for each tool, so that a change is blamed on the tool that made it.
            auto shown = ClipboardItem::create({{PasteboardType::png, picture}}, "Image", std::nullopt);
            drawerFor(shown)->runTool(item.tool);
            desktop.scheduler.runPending();
            EXPECT_EQ(shown->pasteboardData, (PasteboardData {{PasteboardType::png, picture}})) << item.key;
            EXPECT_EQ(shown->menuTitle, "Image") << item.key;
        }
    EXPECT_TRUE(desktop.sounds.played.isEmpty());
    EXPECT_TRUE(alerts.shown().empty());
}

TEST_F(ClipDetailDrawerTest, ToolsWithoutAClipDoNothingButSaving)
{
    auto drawer = drawerFor(nullptr);
    announcements = 0;
    for (auto const& section : ClipDrawerTools::sections())
        for (auto const& item : section)
            drawer->runTool(item.tool);
    // Runs once after all the tools, so an announcement that any of them had deferred would be
    // counted here.
    desktop.scheduler.runPending();
    EXPECT_EQ(announcements, 0);
    EXPECT_TRUE(desktop.workspace.openedURLs.empty());
}

TEST_F(ClipDetailDrawerTest, HandOffToolsUseTheTextElseTheTitle)
{
    // The clip has no text, so its title serves as the address, and https is added because the
    // title names no scheme.
    auto picture = ClipboardItem::create({{PasteboardType::png, noisePng(8)}}, "example.org", std::nullopt);
    drawerFor(picture)->runTool(Tool::openAsURL);
    ASSERT_EQ(desktop.workspace.openedURLs.size(), 1u);
    EXPECT_EQ(desktop.workspace.openedURLs[0], QUrl("https://example.org"));

    int opened = 0;
    auto drawer = drawerFor(clip("some text"));
    // Succeeds on the first call and fails on the second, so one drawer shows both outcomes: no
    // alert after runTool, one after openClipInEditor. The count of 2 shows that both commands go
    // through this callback.
    drawer->openInEditor = [&opened](ClipboardItem const&) { return ++opened == 1; };
    drawer->runTool(Tool::openInEditor);
    EXPECT_TRUE(alerts.shown().empty());
    drawer->openClipInEditor();
    EXPECT_EQ(opened, 2);
    ASSERT_EQ(alerts.shown().size(), 1u) << "a file that could not be written is said";
    EXPECT_EQ(alerts.shown()[0].messageText, localizedString("alert.file.createFailed"));
}

TEST_F(ClipDetailDrawerTest, ATypeIsCopiedAloneOnTheNextTurnWhileTheClipStillHoldsIt)
{
    auto shown = ClipboardItem::create({{PasteboardType::string, "plain"}, {PasteboardType::html, "<b>x</b>"},
                                           {PasteboardType::rtf, "{\\rtf1 x}"}},
        "plain", std::nullopt);
    auto drawer = drawerFor(shown);
    EXPECT_EQ(drawer->pasteboardTypes(), shown->pasteboardTypes());
    // Puts something else on the pasteboard first, so the html found later can only have come from
    // the drawer.
    desktop.general.setString("before", PasteboardType::string);
    auto count = desktop.general.changeCount();

    drawer->copyTypeToPasteboard(PasteboardType::html);
    EXPECT_EQ(desktop.general.changeCount(), count) << "deferred one turn";
    desktop.scheduler.runPending();
    EXPECT_EQ(desktop.general.types(), QStringList {PasteboardType::html});
    EXPECT_EQ(desktop.general.dataForType(PasteboardType::html), QByteArray("<b>x</b>"));
    EXPECT_GT(desktop.general.changeCount(), count) << "an ordinary change, which the history records";

    // Taken anew because the html copy has raised it.
    count = desktop.general.changeCount();
    drawer->copyTypeToPasteboard(PasteboardType::rtf);
    // The copy is already scheduled when the type disappears. The unchanged count shows that the
    // clip is asked for its data when the work runs, and that the pasteboard isn't cleared when
    // there is nothing to put on it.
    shown->pasteboardData.erase(PasteboardType::rtf);
    desktop.scheduler.runPending();
    drawer->copyTypeToPasteboard("image/gif");
    desktop.scheduler.runPending();
    EXPECT_EQ(desktop.general.changeCount(), count) << "a type gone by then, or never there, copies nothing";
}

}
