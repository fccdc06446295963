/*
 * Drives the animated clip strip through the calls that keys, pointer, menu and drags end in, with
 * in-memory doubles for the pasteboards, key events, scheduler and window. A test fills the store,
 * lets make build a view over the fixture's shared objects, acts on the view and reads back the
 * view, the store or the pasteboard. Springs, glides and edge scrolling run on the manual
 * scheduler's time, so a test advances it and, for springs and glides, calls advanceAnimations
 * before it reads the result. The last test puts the view in its panel and checks the window's
 * frame and fading.
 */
#include "StoreTestFixture.h"

#include "app/PasteEngine.h"
#include "model/ClipSet.h"
#include "palettes/AnimatedClipBrowserPanel.h"
#include "palettes/AnimatedClipBrowserView.h"
#include "palettes/ClipSnapshotCache.h"

#include "support/InMemoryAccessibility.h"
#include "support/InMemoryPasteboard.h"
#include "support/InMemoryWorkspace.h"
#include "support/ManualScheduler.h"
#include "support/RecordingKeyEvents.h"
#include "support/RecordingSounds.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using View = AnimatedClipBrowserView;

// The application's side of a paste: what it was asked, while it runs.
struct RecordingApplication {
    struct Paste {
        QString title;
        bool forceRaw;
    };
    // The callback holds a bare pointer to this recorder, so it may run only while the recorder
    // lives. With `running` false it records nothing and answers false, which sends the view to
    // its own paste engine.
    std::function<bool(std::shared_ptr<ClipboardItem> const&, bool)> paste(bool running = true)
    {
        return [this, running](std::shared_ptr<ClipboardItem> const& clip, bool forceRaw) {
            if (running)
                pastes.push_back({clip->menuTitle, forceRaw});
            return running;
        };
    }
    std::vector<Paste> pastes;
};

// Stands on a 1280 by 800 screen whose origin is 0,0; the frame expectations of the panel test are
// worked out from that size.
struct RecordingStripWindow final : AnimatedClipBrowserPanel::Window {
    std::optional<QRect> mainScreenVisibleFrame() const override { return QRect(0, 0, 1280, 800); }
    void setFrame(QRect const& f) override { frame = f; }
    void orderFront() override { visible = true; }
    void fadeOut(double seconds, std::function<void()> done) override
    {
        // The callback is kept, not called, and `visible` stays as it was. A test can so look at
        // the window in the middle of a fade and end the fade itself by calling pendingFade.
        fades.push_back(seconds);
        pendingFade = std::move(done);
    }
    void orderOut() override { visible = false; }
    bool isVisible() const override { return visible; }
    void viewChanged() override {}
    QRect frame;
    bool visible = false;
    std::vector<double> fades;
    std::function<void()> pendingFade;
};

// Reports its own destruction, which shows that the owner let go of the monitor and did not merely
// stop using it. The flag is held by reference and must outlive the monitor.
struct NoMonitor final : EventMonitor {
    explicit NoMonitor(bool& gone) : gone(gone) {}
    ~NoMonitor() override { gone = true; }
    bool& gone;
};

class AnimatedClipStripTest : public StoreTest {
protected:
    // The magnification tests rely on both values: 1.5 is the peak scale, and with a side of 80
    // the same peak can be written as 120 points.
    AnimatedClipStripTest() { prefs->clipSize = 80; prefs->clipMagnification = 1.5; }

    // Builds a new view and destroys the one before it, so a reference from an earlier call must
    // not be used afterwards. Store and preferences carry over: tests that loop over cases get a
    // fresh selection, filter and hover, but have to reset the store themselves.
    View& make(BrowserMode mode = BrowserMode::history)
    {
        view = std::make_unique<View>(View::Platform {*store, *prefs, scheduler, keyEvents, cache}, mode);
        view->pasteEngine = &engine;
        view->closeKeyWindow = [this] { ++closes; };
        return *view;
    }
    void history(QStringList const& texts)
    {
        ClipboardStore::Clips list;
        for (auto const& t : texts)
            list.push_back(clip(t));
        store->history = list;
    }
    // Clips titled "0", "1", … in the history.
    void numberedHistory(int count)
    {
        QStringList texts;
        for (int i = 0; i < count; ++i)
            texts << QString::number(i);
        history(texts);
    }
    QStringList shown() { return titles(view->filteredClips()); }
    // Indexes the store's history, not the filtered list, and does no range check.
    std::shared_ptr<ClipboardItem> at(int i) { return store->history()[std::size_t(i)]; }

    ManualScheduler scheduler;
    RecordingKeyEvents keyEvents;
    InMemoryPasteboard general;
    InMemoryPasteboard selection;
    InMemoryWorkspace workspace;
    InMemoryAccessibility accessibility;
    RecordingSounds sounds;
    ClipSnapshotCache cache;
    PasteEngine engine {{general, selection, workspace, keyEvents, accessibility, sounds, scheduler}, *prefs, {1, QStringLiteral("own")}};
    // Declared after the scheduler, key events, cache and engine it refers to, so it is destroyed
    // before them.
    std::unique_ptr<View> view;
    int closes = 0;
};

// The cases tell apart what is searched: "ab" finds "gamma" only through its custom name, and
// misses "Alpha Beta" because of the space between the letters. Matching ignores case. The picture
// clip has an empty menu title, yet "clip" finds it by the placeholder shown in its place.
TEST_F(AnimatedClipStripTest, FilterKeepsClipsWhoseTextOrShownTitleContainsTheTypedText)
{
    history({"Alpha Beta", "gamma", "ALPHABET soup", "delta"});
    at(1)->customName = QStringLiteral("Named AB");
    auto image = ClipboardItem::create({{PasteboardType::png, "not a picture"}}, {}, std::nullopt);
    store->history.modify([&](auto& clips) { clips.push_back(image); });
    struct Case {
        QString typed;
        QStringList expected;
    } const cases[] = {
        {"", {"Alpha Beta", "gamma", "ALPHABET soup", "delta", ""}},
        {"ab", {"gamma", "ALPHABET soup"}},
        {"alpha", {"Alpha Beta", "ALPHABET soup"}},
        // Not trimmed: the space is part of what is looked for.
        {"a b", {"Alpha Beta"}},
        {"named", {"gamma"}},
        // The placeholder title of a clip without text.
        {"clip", {""}},
        {"zzz", {}},
    };
    auto& v = make();
    for (auto const& c : cases) {
        v.clearFilter();
        v.appendTypedCharacters(c.typed);
        EXPECT_EQ(shown(), c.expected) << c.typed.toStdString();
    }
    // A clip changed in place and announced is filtered anew.
    v.clearFilter();
    v.appendTypedCharacters("soup");
    ASSERT_EQ(shown(), QStringList {"ALPHABET soup"});
    // Only the pasteboard text changes, not the menu title, so the clip that now matches "soup" is
    // still listed as "delta". The store cannot notice a change made inside a clip; the explicit
    // send is what makes the view filter again.
    at(3)->pasteboardData[PasteboardType::string] = "souper";
    store->objectWillChange.send();
    EXPECT_EQ(shown(), (QStringList {"ALPHABET soup", "delta"}));
}

TEST_F(AnimatedClipStripTest, KeysMoveTheSelectionFilterAndCloseInTurn)
{
    history({"one", "two", "three"});
    // Each row starts from a new view with nothing typed. Moving the selection brings up the
    // filter bar even with an empty filter, and the first escape takes the bar away along with the
    // text; only an escape with nothing left to clear reaches closeKeyWindow.
    struct Case {
        char const* name;
        std::function<void(View&)> keys;
        int selected;
        QString filter;
        bool filterBar;
        int closes;
    } const cases[] = {
        {"right stops at the last", [](View& v) { for (int i = 0; i < 5; ++i) v.moveSelection(+1); }, 2, "", true, 0},
        {"left stops at the first", [](View& v) { v.moveSelection(-1); }, 0, "", true, 0},
        {"letters filter", [](View& v) { v.appendTypedCharacters("t"); v.appendTypedCharacters("w"); }, 0, "tw", true, 0},
        {"escape clears the filter", [](View& v) { v.appendTypedCharacters("t"); v.handleEscape(); }, 0, "", false, 0},
        {"a second escape closes", [](View& v) { v.appendTypedCharacters("t"); v.handleEscape(); v.handleEscape(); }, 0, "", false, 1},
        {"an empty list selects 0", [](View& v) { v.appendTypedCharacters("zz"); v.moveSelection(+1); }, 0, "zz", true, 0},
    };
    for (auto const& c : cases) {
        // The counter belongs to the fixture and would otherwise carry the closes of earlier rows
        // into this one.
        closes = 0;
        auto& v = make();
        c.keys(v);
        EXPECT_EQ(v.selectedIndex(), c.selected) << c.name;
        EXPECT_EQ(v.searchText(), c.filter) << c.name;
        EXPECT_EQ(v.showsFilterBar(), c.filterBar) << c.name;
        EXPECT_EQ(closes, c.closes) << c.name;
    }
}

TEST_F(AnimatedClipStripTest, SpaceLooksAtTheHoveredCardFirstAndEscapeClosesQuickLookBeforeAnythingElse)
{
    history({"one", "two", "three"});
    auto& v = make();
    // Index 0 is what selectedIndex reports from the start, but that alone does not count as a
    // selection here: without a hover or a key press there is no clip to look at.
    v.toggleQuickLook();
    EXPECT_FALSE(v.showQuickLook()) << "neither hovered nor selected";
    v.moveSelection(+1);
    v.hoverCard(2, true);
    // A move by zero leaves the selection on "two" and only returns the view to keyboard mode,
    // which the hover had ended. The hovered card still wins over the selection in that mode.
    v.moveSelection(0);
    ASSERT_TRUE(v.isKeyboardMode());
    v.toggleQuickLook();
    ASSERT_TRUE(v.showQuickLook());
    EXPECT_EQ(v.quickLookClip()->menuTitle, "three");
    v.appendTypedCharacters("o");
    v.handleEscape();
    EXPECT_FALSE(v.showQuickLook());
    EXPECT_EQ(v.searchText(), "o") << "the quick look goes first";
    // The filter "o" is still in force and leaves "one" and "two", so index 1 means "two" in the
    // filtered list just as it did in the full one.
    v.hoverCard(2, false);
    v.toggleQuickLook();
    EXPECT_EQ(v.quickLookClip()->menuTitle, "two") << "the selection, without a hovered card";
    v.toggleQuickLook();
    EXPECT_FALSE(v.showQuickLook());
}

TEST_F(AnimatedClipStripTest, HoverIsNotUndoneByAnEarlierCardsExit)
{
    history({"a", "b", "c", "d"});
    auto& v = make();
    // Puts the view in keyboard mode first, so that the later check shows the hover ending it.
    v.moveSelection(+1);
    v.hoverCard(3, true);
    // When the pointer crosses to a neighbour, the exit of the old card can arrive after the entry
    // of the new one. An exit therefore counts only if it names the card that is hovered now; this
    // one names 2 while 3 is hovered.
    v.hoverCard(2, false);
    EXPECT_EQ(v.hoveredIndex(), 3);
    EXPECT_FALSE(v.isKeyboardMode());
    EXPECT_EQ(v.edgeScroll().index, 3);
    v.hoverCard(3, false);
    EXPECT_FALSE(v.hoveredIndex());
}

TEST_F(AnimatedClipStripTest, PasteGoesThroughTheApplicationElseTheEngineDecidesPlainText)
{
    history({"styled"});
    at(0)->pasteboardData[PasteboardType::html] = "<b>styled</b>";
    // The application is handed `forced` unchanged, whatever the preference and the Alt key say.
    // The engine pastes plain if forced, or if exactly one of preference and Alt is on: the
    // preference alone gives plain, Alt on top of it turns that back to styled, and forcing gives
    // plain again.
    struct Case {
        bool application;
        bool alwaysPasteRaw;
        bool alt;
        bool forced;
        // For the application: the force flag it got; for the engine: whether only text went out.
        bool plain;
    } const cases[] = {
        {true, false, false, false, false},
        {true, true, true, false, false},
        {true, false, true, true, true},
        {false, false, false, false, false},
        {false, true, false, false, true},
        {false, false, true, false, true},
        {false, true, true, false, false},
        {false, true, true, true, true},
    };
    for (auto const& c : cases) {
        auto& v = make();
        RecordingApplication delegate;
        v.pasteThroughApplication = delegate.paste(c.application);
        prefs->alwaysPasteRaw = c.alwaysPasteRaw;
        keyEvents.heldFlags = c.alt ? ModifierFlag::option : 0;
        // Empties what the previous row pasted, so the types read below come from this paste
        // alone.
        general.clearContents();
        v.pasteClip(at(0), c.forced);
        std::string name = std::to_string(c.application) + std::to_string(c.alwaysPasteRaw) + std::to_string(c.alt) + std::to_string(c.forced);
        if (c.application) {
            ASSERT_EQ(delegate.pastes.size(), 1u) << name;
            EXPECT_EQ(delegate.pastes[0].forceRaw, c.plain) << name;
            EXPECT_FALSE(general.types()->contains(PasteboardType::string)) << name << ": the application pastes, not the strip";
        } else {
            auto types = general.types().value_or(QStringList());
            EXPECT_TRUE(types.contains(PasteboardType::string)) << name;
            // The text type is expected in both outcomes; a plain paste is recognised by the
            // missing HTML.
            EXPECT_EQ(!types.contains(PasteboardType::html), c.plain) << name;
        }
    }
}

TEST_F(AnimatedClipStripTest, ReturnPastesOnlyASelectionInsideTheFilteredList)
{
    history({"apple", "banana", "cherry"});
    auto& v = make();
    RecordingApplication delegate;
    v.pasteThroughApplication = delegate.paste();
    v.moveSelection(+2);
    // "an" leaves only "banana", while the selection stays at index 2. That is past the end of the
    // list, so Return does nothing instead of pasting some nearby clip. Clearing the filter makes
    // index 2 valid again, and it means "cherry" as before.
    v.appendTypedCharacters("an");
    v.pasteSelectedClip();
    EXPECT_TRUE(delegate.pastes.empty());
    v.clearFilter();
    v.pasteSelectedClip();
    ASSERT_EQ(delegate.pastes.size(), 1u);
    EXPECT_EQ(delegate.pastes[0].title, "cherry");
}

TEST_F(AnimatedClipStripTest, KeyboardMagnificationFallsOffAroundTheSelection)
{
    history({"0", "1", "2", "3", "4", "5", "6", "7"});
    // The settings store the magnified side in points as well; either reads the same.
    for (double setting : {1.5, 120.0}) {
        prefs->clipMagnification = setting;
        auto& v = make();
        v.moveSelection(+3);
        // For a card d places from the selection the scale is 1 + 0.5 * exp(-d * d / 2): 1.303 at
        // one place, 1.068 at two, 1.006 at three. Number and strong shadow need a scale somewhere
        // above 1.068, the raised look one somewhere above 1.006.
        struct Case {
            int index;
            double scale;
            bool number, strongShadow, elevated;
        } const cases[] = {
            {3, 1.5, true, true, true},
            {2, 1.303, true, true, true},
            {4, 1.303, true, true, true},
            {1, 1.068, false, false, true},
            {5, 1.068, false, false, true},
            {0, 1.006, false, false, false},
            {7, 1.0002, false, false, false},
        };
        for (auto const& c : cases) {
            auto look = v.cardLook(c.index);
            EXPECT_NEAR(look.magnification, c.scale, 0.001) << setting << " card " << c.index;
            EXPECT_EQ(look.showsNumber, c.number) << c.index;
            EXPECT_EQ(look.strongShadow, c.strongShadow) << c.index;
            EXPECT_EQ(look.elevated, c.elevated) << c.index;
            EXPECT_EQ(look.selected, c.index == 3);
        }
    }
}

TEST_F(AnimatedClipStripTest, PointerMagnificationFollowsThePointerAndSettlesBackOnTheSpring)
{
    history({"0", "1", "2", "3"});
    auto& v = make();
    v.setStripWidth(400);
    // The pointer is given in row coordinates, the same that cardCenter uses. Exactly on a card's
    // centre the scale is at its peak, and one card further on it has fallen to the value the
    // keyboard gives a neighbour.
    v.updateMouseX(v.cardCenter(1));
    EXPECT_NEAR(v.magnification(1), 1.5, 1e-9);
    EXPECT_NEAR(v.magnification(2), 1 + 0.5 * std::exp(-0.5), 1e-9);
    // magnification is the target and changes at once; displayedScale is what is drawn and moves
    // towards it only as time passes and advanceAnimations is called.
    EXPECT_DOUBLE_EQ(v.displayedScale(1), 1) << "the spring starts from rest";
    scheduler.advance(0.5);
    v.advanceAnimations();
    EXPECT_NEAR(v.displayedScale(1), 1.5, 0.01);
    // No pointer means a target of 1 for the card, but the spring still has to travel back from
    // about 1.5. After 0.05 seconds it is under way, and 0.6 seconds later it has settled and the
    // animation stops.
    v.updateMouseX(std::nullopt);
    EXPECT_EQ(v.magnification(1), 1);
    scheduler.advance(0.05);
    v.advanceAnimations();
    EXPECT_GT(v.displayedScale(1), 1.05) << "on its way back, not there at once";
    EXPECT_TRUE(v.isAnimating());
    scheduler.advance(0.6);
    v.advanceAnimations();
    EXPECT_NEAR(v.displayedScale(1), 1, 0.001);
    EXPECT_FALSE(v.isAnimating());
}

TEST_F(AnimatedClipStripTest, MenuOffersWhatTheClipAndModeAllow)
{
    history({"clip"});
    // Locking swaps the pin entry for the unlock entry and takes away deletion; archiving is
    // offered in history mode only. The separator before deletion stays when deletion is gone, so
    // a locked clip's menu ends with one.
    struct Case {
        BrowserMode mode;
        bool locked;
        QStringList keys;
    } const cases[] = {
        {BrowserMode::history, false,
            {"clip.paste", "clip.pastePlain", "-", "clip.quickLook", "clip.editInTextEdit", "-", "clip.lockPin", "clip.moveToArchive", "-", "clip.delete"}},
        {BrowserMode::history, true,
            {"clip.paste", "clip.pastePlain", "-", "clip.quickLook", "clip.editInTextEdit", "-", "clip.unlock", "clip.moveToArchive", "-"}},
        {BrowserMode::archive, false,
            {"clip.paste", "clip.pastePlain", "-", "clip.quickLook", "clip.editInTextEdit", "-", "clip.lockPin", "-", "clip.delete"}},
        {BrowserMode::search, true, {"clip.paste", "clip.pastePlain", "-", "clip.quickLook", "clip.editInTextEdit", "-", "clip.unlock", "-"}},
    };
    for (auto const& c : cases) {
        at(0)->isLocked = c.locked;
        QStringList keys;
        for (auto const& item : make(c.mode).cardMenu(*at(0)))
            keys << (item.isSeparator ? QStringLiteral("-") : item.key);
        EXPECT_EQ(keys, c.keys) << int(c.mode) << c.locked;
    }
}

TEST_F(AnimatedClipStripTest, LockingRedrawsTheCardAndAnnouncesWithoutSaving)
{
    history({"clip"});
    auto& v = make();
    // Drawing the card is what fills the cache. Without this call the empty cache expected after
    // locking would prove nothing.
    auto before = v.snapshot(0, 1);
    ASSERT_EQ(cache.count(), 1u);
    int announced = 0;
    auto subscription = store->objectWillChange.sink([&] { ++announced; });
    v.perform(View::MenuAction::lockPin, at(0));
    EXPECT_TRUE(at(0)->isLocked);
    EXPECT_EQ(cache.count(), 0u);
    EXPECT_EQ(announced, 1);
    EXPECT_NE(v.snapshot(0, 1), before) << "drawn again, with the badge";
    v.perform(View::MenuAction::unlock, at(0));
    EXPECT_FALSE(at(0)->isLocked);
}

TEST_F(AnimatedClipStripTest, MoveToArchiveStopsAtTheFirstFailedCondition)
{
    // Listed in the order of the conditions. The first three leave history and archive as they
    // were; a clip the archive already holds still leaves the history but is not added twice;
    // otherwise it goes to the front of the archive and takes a slot.
    enum class Setup { noArchive, allSlotsUsed, locked, alreadyHeld, fine };
    // `slot` is compared only in the ordinary case; -1 in the other rows is a filler.
    struct Case {
        Setup setup;
        bool leavesHistory;
        int archiveCount;
        std::int64_t slot;
    } const cases[] = {
        {Setup::noArchive, false, 0, -1},
        {Setup::allSlotsUsed, false, 43, -1},
        {Setup::locked, false, 2, -1},
        {Setup::alreadyHeld, true, 3, -1},
        {Setup::fine, true, 3, 1},
    };
    for (auto const& c : cases) {
        history({"moving", "staying"});
        auto moving = at(0);
        std::shared_ptr<ClipSet> set;
        if (c.setup != Setup::noArchive) {
            // The store lives through all rows, so each row's archive gets a name of its own.
            set = store->createArchive(QStringLiteral("Box %1").arg(int(c.setup)));
            store->activeClipSetName = set->name();
            ClipSet::Clips held;
            int count = c.setup == Setup::allSlotsUsed ? 43 : 2;
            for (int i = 0; i < count; ++i) {
                auto kept = clip(QStringLiteral("held %1").arg(i));
                // Slot 1 stays free in the ordinary case.
                kept->hotkeyID = c.setup == Setup::allSlotsUsed ? i : i * 2;
                held.push_back(kept);
            }
            if (c.setup == Setup::alreadyHeld)
                held.push_back(moving);
            set->clips = held;
        } else {
            store->activeClipSetName = QString();
        }
        moving->isLocked = c.setup == Setup::locked;
        make().moveToArchive(moving);
        EXPECT_EQ(!historyTitles().contains("moving"), c.leavesHistory) << int(c.setup);
        EXPECT_TRUE(historyTitles().contains("staying")) << int(c.setup);
        if (!set)
            continue;
        EXPECT_EQ(int(set->clips().size()), c.archiveCount) << int(c.setup);
        // Counting by id separates "left alone" from "added again": the clip that was already held
        // must be found once, in an archive that still has three entries.
        auto held = std::count_if(set->clips().begin(), set->clips().end(), [&](auto const& x) { return x->id() == moving->id(); });
        EXPECT_EQ(held, c.setup == Setup::alreadyHeld || c.setup == Setup::fine ? 1 : 0) << int(c.setup);
        if (c.setup == Setup::fine) {
            EXPECT_EQ(set->clips().front(), moving);
            EXPECT_EQ(moving->hotkeyID, c.slot);
        }
    }
}

TEST_F(AnimatedClipStripTest, DeleteTakesAClipOnlyOutOfTheHistory)
{
    history({"both", "unlocked"});
    auto onlyArchived = clip("archived");
    auto set = store->createArchive(QStringLiteral("Box"));
    set->clips = ClipSet::Clips {onlyArchived, at(0)};
    store->activeClipSetName = QStringLiteral("Box");
    auto& v = make(BrowserMode::archive);
    // This clip is in the archive but not in the history, so deleting it changes nothing. The next
    // one is in both and goes from the history only, even though the strip shows the archive.
    v.perform(View::MenuAction::deleteFromHistory, onlyArchived);
    v.perform(View::MenuAction::deleteFromHistory, set->clips()[1]);
    EXPECT_EQ(titles(set->clips()), (QStringList {"archived", "both"}));
    EXPECT_EQ(historyTitles(), QStringList {"unlocked"});
}

TEST_F(AnimatedClipStripTest, RestingInTheRightZoneStepsOneCardEveryOtherFrameToTheEnd)
{
    numberedHistory(20);
    auto& v = make();
    v.setStripWidth(300);
    // Entering and leaving card 5 only sets where edge scrolling begins: the index stays at 5
    // after the hover has ended.
    v.hoverCard(5, true);
    v.hoverCard(5, false);
    // 290 of 300 lies in the right zone, and that starts the timeline without further pointer
    // moves.
    v.updateMouseX(290);
    ASSERT_TRUE(v.edgeTimelineRunning());
    std::vector<int> indexes;
    for (int frame = 0; frame < 6; ++frame) {
        scheduler.advance(View::edgeFrameInterval);
        indexes.push_back(v.edgeScroll().index);
    }
    // A step falls on every second frame, so six frames make three steps: 5 to 6, 7 and 8.
    EXPECT_EQ(indexes, (std::vector<int> {5, 6, 6, 7, 7, 8}));
    EXPECT_NEAR(v.scrollOffset(), v.cardCenter(8) - 150, 1e-9) << "the card reached is centred";
    // From card 8 to the last, 19, takes 11 steps or 22 frames; the remaining frames must not run
    // past the end. There the offset stops at the row's width less the strip's, since centring the
    // last card would scroll beyond the row.
    scheduler.advance(View::edgeFrameInterval * 40);
    EXPECT_EQ(v.edgeScroll().index, 19);
    EXPECT_NEAR(v.scrollOffset(), v.rowWidth() - 300, 1e-9);
    // The pointer stays where it is on screen while the row moved under it.
    EXPECT_NEAR(*v.mouseX(), 290 + v.scrollOffset(), 1e-9);
    // Row position less scroll offset gives the place on screen, here 290 - 150 = 140. That is
    // outside both zones, so the timeline stops and its frame count goes back to zero.
    v.updateMouseX(*v.mouseX() - 150);
    EXPECT_FALSE(v.edgeTimelineRunning());
    EXPECT_EQ(v.edgeScroll().tick, 0);
}

TEST_F(AnimatedClipStripTest, TheLeftZoneFiresOnceTheRowIsScrolled)
{
    numberedHistory(20);
    auto& v = make();
    v.setStripWidth(300);
    // Brings the row well away from its start; the left zone needs something to scroll back to.
    // The pointer positions below add the offset because updateMouseX takes row coordinates.
    v.scrollToCenter(15, false);
    double offset = v.scrollOffset();
    ASSERT_GT(offset, 1000);
    v.updateMouseX(offset + 10);
    EXPECT_EQ(v.edgeDirection(), -1);
    v.updateMouseX(offset + 150);
    EXPECT_EQ(v.edgeDirection(), 0);
    v.updateMouseX(offset + 295);
    EXPECT_EQ(v.edgeDirection(), +1);
}

TEST_F(AnimatedClipStripTest, TheTimelineStaysPausedWithoutRoomToScroll)
{
    // A single card fits into a strip of 300, and a strip of width 0 has no layout yet to scroll
    // in. The pointer at 5 would otherwise be close enough to the left edge to count.
    struct Case {
        int clips;
        double width;
    } const cases[] = {{1, 300}, {5, 0}};
    for (auto const& c : cases) {
        numberedHistory(c.clips);
        auto& v = make();
        v.setStripWidth(c.width);
        v.updateMouseX(5);
        EXPECT_EQ(v.edgeDirection(), 0);
        EXPECT_FALSE(v.edgeTimelineRunning()) << c.clips;
    }
}

TEST_F(AnimatedClipStripTest, DraggingOverCardsReordersTheModesListLive)
{
    // The dragged clip is taken out and put in at the index the target had. A dragged over C goes
    // from 0 to 2; C is then at 1, so a second entry over C sends A to 1. Without a beginDrag, or
    // after the drag has ended or dropped, entering a card changes nothing.
    struct Case {
        char const* name;
        std::function<void(View&, ClipboardStore::Clips const&)> drag;
        QStringList expected;
    } const cases[] = {
        {"forwards takes the target's place", [](View& v, auto const& c) { v.beginDrag(c[0]); v.dropEntered(*c[2]); }, {"B", "C", "A", "D"}},
        {"and back over the same card", [](View& v, auto const& c) { v.beginDrag(c[0]); v.dropEntered(*c[2]); v.dropEntered(*c[2]); }, {"B", "A", "C", "D"}},
        {"backwards", [](View& v, auto const& c) { v.beginDrag(c[3]); v.dropEntered(*c[1]); }, {"A", "D", "B", "C"}},
        {"over itself", [](View& v, auto const& c) { v.beginDrag(c[1]); v.dropEntered(*c[1]); }, {"A", "B", "C", "D"}},
        {"text from elsewhere", [](View& v, auto const& c) { v.dropEntered(*c[1]); v.performDrop(); }, {"A", "B", "C", "D"}},
        {"a drag that ended elsewhere", [](View& v, auto const& c) { v.beginDrag(c[0]); v.dragEnded(); v.dropEntered(*c[3]); }, {"A", "B", "C", "D"}},
        {"a drop ends it", [](View& v, auto const& c) { v.beginDrag(c[0]); v.performDrop(); v.dropEntered(*c[3]); }, {"A", "B", "C", "D"}},
    };
    for (auto const& c : cases) {
        history({"A", "B", "C", "D"});
        auto& v = make();
        // A copy of the list from before the drag: c[2] goes on meaning C while the history is
        // reordered underneath.
        auto clips = store->history();
        c.drag(v, clips);
        EXPECT_EQ(historyTitles(), c.expected) << c.name;
        EXPECT_EQ(shown(), c.expected) << c.name;
    }
}

TEST_F(AnimatedClipStripTest, CardsGlideAfterAReorderButNotAfterAFilter)
{
    history({"A", "B", "C"});
    auto& v = make();
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(v.displayedShift(i), 0);
    v.beginDrag(store->history()[0]);
    v.dropEntered(*store->history()[2]);
    ASSERT_EQ(shown(), (QStringList {"B", "C", "A"}));
    // Each card starts from the slot it was drawn in.
    EXPECT_DOUBLE_EQ(v.displayedShift(2), -2 * v.slotWidth());
    EXPECT_DOUBLE_EQ(v.displayedShift(0), v.slotWidth());
    EXPECT_TRUE(v.isAnimating());
    scheduler.advance(1);
    v.advanceAnimations();
    EXPECT_EQ(v.displayedShift(2), 0);
    EXPECT_FALSE(v.isAnimating());
    // Filtering takes A from slot 2 to slot 0, a move that would glide had it come from a drag.
    v.appendTypedCharacters("a");
    EXPECT_EQ(v.displayedShift(0), 0) << "a filter moves the cards at once";
}

TEST_F(AnimatedClipStripTest, ASearchStripReordersTheResultsOnly)
{
    history({"A1", "B1", "A2"});
    store->search(QStringLiteral("a"), ClipboardStore::SearchScope::historyOnly);
    ASSERT_EQ(titles(store->searchResults()), (QStringList {"A1", "A2"}));
    auto& v = make(BrowserMode::search);
    EXPECT_EQ(v.beginDrag(store->searchResults()[1]), "A2") << "a drop elsewhere receives the title";
    // The drag works on the list of the strip's mode. The history holds the same two clips with B1
    // between them, and its order must not follow the results.
    v.dropEntered(*store->searchResults()[0]);
    EXPECT_EQ(titles(store->searchResults()), (QStringList {"A2", "A1"}));
    EXPECT_EQ(historyTitles(), (QStringList {"A1", "B1", "A2"}));
}

TEST_F(AnimatedClipStripTest, ArchiveModeWithoutAnArchiveShowsNothing)
{
    history({"a"});
    store->activeClipSetName = QString();
    auto& v = make(BrowserMode::archive);
    EXPECT_TRUE(v.filteredClips().empty());
    // With an empty list, moving, pasting and looking must each do nothing, rather than reach for
    // index 0.
    v.moveSelection(+1);
    v.pasteSelectedClip();
    v.toggleQuickLook();
    EXPECT_FALSE(v.showQuickLook());
    EXPECT_TRUE(general.types().value_or(QStringList()).isEmpty());
}

TEST_F(AnimatedClipStripTest, EscapeAtThePanelFadesItOutAndDropsTheClickMonitor)
{
    history({"a", "b"});
    RecordingStripWindow* window = nullptr;
    AnimatedClipBrowserPanel panel({*store, *prefs, scheduler, keyEvents, cache}, BrowserMode::history, [&](auto&) {
        auto w = std::make_unique<RecordingStripWindow>();
        // The panel owns the window; this pointer is only good for as long as the panel lives.
        window = w.get();
        return w;
    });
    panel.show();
    ASSERT_TRUE(window->visible);
    // QRect's bottom is the last row inside it, one less than top plus height, hence the -1. In
    // the same way a frame of even width centred on 1280 has its centre at 639, halfway between 0
    // and 1279 rounded down.
    EXPECT_EQ(window->frame.bottom(), 800 - AnimatedClipBrowserPanel::screenMargin - 1);
    EXPECT_EQ(window->frame.center().x(), 639);
    bool monitorGone = false;
    panel.clickOutsideMonitor = std::make_unique<NoMonitor>(monitorGone);
    panel.cancelOperation();
    // The click monitor goes at once, while the window waits for the fade: clicks must not close
    // the panel a second time in those 0.2 seconds.
    EXPECT_TRUE(monitorGone);
    EXPECT_EQ(window->fades, std::vector<double> {0.2});
    EXPECT_TRUE(window->visible) << "until the fade completes";
    window->pendingFade();
    EXPECT_FALSE(window->visible);
    // A quick look needs more room, and the panel makes it while it shows.
    panel.show();
    int restingHeight = window->frame.height();
    panel.view().openQuickLook(store->history()[0]);
    EXPECT_GT(window->frame.height(), restingHeight);
    panel.view().closeQuickLook();
    EXPECT_EQ(window->frame.height(), restingHeight);
}

}
