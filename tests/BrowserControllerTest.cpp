/*
 * Drives a browser controller and its drawer through keys, clicks, hovers, deletions and modifier
 * changes, with the clock, sounds, event monitors and panel replaced by test doubles. A test
 * usually fills the store, builds a controller for one mode, reports the window as resolved and
 * then acts; deferred work waits until the test moves the scheduler on. Results are read from the
 * selection, the drawer state, the store and the recorded pastes, edits and sounds. The drawer
 * tests reuse the same fixture and mostly call the drawer directly.
 */
#include "StoreTestFixture.h"
#include "support/FakeDrawerPanel.h"
#include "support/InMemoryEventMonitors.h"
#include "support/ManualScheduler.h"
#include "support/RecordingKeyEvents.h"
#include "support/RecordingSounds.h"

#include "browsers/BrowserController.h"

#include <gtest/gtest.h>

namespace {

using Anchor = BrowserController::ScrollAnchor;
constexpr double interval = 0.4;

class BrowserControllerTest : public StoreTest {
protected:
    void SetUp() override { make(BrowserMode::history); }

    // Replaces the controller, so a test can change mode or start a table row afresh. The old one
    // goes first because it was given the panel that the raw pointer refers to; the pointer is
    // then cleared and set again when the factory is called.
    void make(BrowserMode mode)
    {
        controller.reset();
        panel = nullptr;
        controller = std::make_unique<BrowserController>(mode, BrowserController::Platform {scheduler, sounds, monitors, keys},
            *store, *prefs, [this] {
                auto made = std::make_unique<FakeDrawerPanel>(world);
                panel = made.get();
                return made;
            });
        controller->pasteClip = [this](auto const& clip) { pasted << clip->menuTitle; };
        controller->openInEditor = [this](ClipboardItem const& clip) {
            edited << clip.menuTitle;
            return editorWorks;
        };
    }
    void fill(int count)
    {
        auto list = clips(count, "row ");
        store->history = list;
    }
    // Looks in the history as it is now, so after a deletion the same index gives another clip.
    // The index is not checked.
    std::shared_ptr<ClipboardItem> row(int i) const { return store->history()[i]; }
    // Empty both when nothing is selected and when the selected clip is not in the controller's
    // list.
    std::optional<int> selectedIndex() const
    {
        return controller->selectedID ? controller->indexOf(*controller->selectedID) : std::nullopt;
    }
    // Resolves the window first, since a tap before that does nothing. It calls tap directly and
    // so skips the double-click wait. A failed assertion here leaves only this helper, and the
    // calling test goes on.
    void openDrawerOn(int i)
    {
        controller->windowResolved();
        controller->tap(row(i));
        ASSERT_TRUE(controller->drawer().isVisible());
    }

    ManualScheduler scheduler;
    RecordingSounds sounds;
    InMemoryEventMonitors monitors;
    RecordingKeyEvents keys;
    FakeDrawerPanel::World world;
    FakeDrawerPanel* panel = nullptr;
    // Declared after the doubles it refers to, so it is destroyed before them.
    std::unique_ptr<BrowserController> controller;
    QStringList pasted;
    QStringList edited;
    bool editorWorks = true;
};

TEST_F(BrowserControllerTest, ArrowKeysMoveWithoutWrapAndScrollOnlyOnRequest)
{
    // The fields up to drawerOpen set the scene and the rest are expectations. An anchor of center
    // means the key left the scroll anchor untouched.
    struct Case {
        char const* name;
        int count;
        std::optional<int> selected;
        bool navigating;
        int navIndex;
        std::uint16_t key;
        bool windowIsKey;
        bool drawerOpen;
        bool swallowed;
        std::optional<int> expectedIndex;
        Anchor anchor;
    };
    constexpr auto up = VirtualKey::upArrow, down = VirtualKey::downArrow;
    // While navigating, the move starts from keyboardNavIndex and not from the selection: index 3
    // with row 0 selected goes down to 4. A stale 9 in a list of three is first brought back to 2,
    // so up gives 1. Without navigation or a selection, down enters at the first row and up at the
    // last.
    Case const cases[] = {
        {"empty list passes", 0, std::nullopt, false, 0, down, true, false, false, std::nullopt, Anchor::center},
        {"first down selects first", 5, std::nullopt, false, 0, down, true, false, true, 0, Anchor::bottom},
        {"first up selects last", 5, std::nullopt, false, 0, up, true, false, true, 4, Anchor::top},
        {"down from selection", 5, 2, false, 0, down, true, false, true, 3, Anchor::bottom},
        {"up from selection", 5, 2, false, 0, up, true, false, true, 1, Anchor::top},
        {"down on last stays", 5, 4, false, 0, down, true, false, true, 4, Anchor::bottom},
        {"up on first stays", 5, 0, false, 0, up, true, false, true, 0, Anchor::top},
        {"navigating moves from its index", 5, 0, true, 3, down, true, false, true, 4, Anchor::bottom},
        {"stale index is clamped", 3, std::nullopt, true, 9, up, true, false, true, 1, Anchor::top},
        {"other window key passes", 5, 2, false, 0, down, false, false, false, 2, Anchor::center},
        {"other keys pass", 5, 2, false, 0, VirtualKey::leftArrow, true, false, false, 2, Anchor::center},
        {"drawer follows", 5, 1, false, 0, down, true, true, true, 2, Anchor::bottom},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        fill(c.count);
        make(BrowserMode::history);
        if (c.drawerOpen)
            openDrawerOn(*c.selected);
        controller->windowResolved();
        if (c.selected)
            controller->selectedID = row(*c.selected)->id();
        // Set after the drawer is opened and the selection made, so that neither step can
        // overwrite the state under test.
        controller->isKeyboardNavigating = c.navigating;
        controller->keyboardNavIndex = c.navIndex;
        int contentsBefore = panel ? panel->contents.size() : 0;
        int scrollRequests = 0;
        auto sub = controller->scrollRequested.sink([&] { ++scrollRequests; });

        EXPECT_EQ(controller->keyDown(c.key, c.windowIsKey), c.swallowed);
        EXPECT_EQ(selectedIndex(), c.expectedIndex);
        EXPECT_EQ(controller->scrollAnchor, c.anchor);
        EXPECT_EQ(scrollRequests, c.swallowed ? 1 : 0);
        if (c.swallowed) {
            EXPECT_TRUE(controller->isKeyboardNavigating);
            EXPECT_EQ(controller->keyboardNavIndex, *c.expectedIndex);
            EXPECT_EQ(controller->takeScrollRequest(), row(*c.expectedIndex)->id());
            EXPECT_EQ(controller->takeScrollRequest(), std::nullopt) << "a request is taken once";
        }
        EXPECT_EQ(panel ? panel->contents.size() - contentsBefore : 0, c.drawerOpen && c.swallowed ? 1 : 0);
        if (c.drawerOpen) {
            EXPECT_EQ(panel->contents.last(), row(*c.expectedIndex)->menuTitle);
        }
    }
}

TEST_F(BrowserControllerTest, ArrowsBeforeTheWindowIsKnownOrInTheSearchListPass)
{
    fill(3);
    EXPECT_FALSE(controller->keyDown(VirtualKey::downArrow, true));
    make(BrowserMode::search);
    // The results are filled so that an empty list cannot be why the key passes.
    store->searchResults = store->history();
    controller->windowResolved();
    EXPECT_FALSE(controller->keyDown(VirtualKey::downArrow, true));
}

TEST_F(BrowserControllerTest, KeyboardHighlightFollowsItsIndexWhenAClipArrives)
{
    fill(3);
    controller->windowResolved();
    controller->keyDown(VirtualKey::downArrow, true);
    controller->keyDown(VirtualKey::downArrow, true);
    ASSERT_EQ(controller->keyboardNavIndex, 1);
    // The second key press left row 1 selected at index 1. The new clip pushes it to index 2, and
    // row 0 now sits at index 1: while navigating, the highlight goes by index, and mouseDown
    // brings it back to the selected id.
    store->addClip(clip("newest"));
    auto const& list = store->history();
    EXPECT_TRUE(controller->isSelected(1, *list[1]));
    EXPECT_FALSE(controller->isSelected(2, *list[2])) << "the clip moved down is no longer highlighted";
    controller->mouseDown();
    EXPECT_TRUE(controller->isSelected(2, *list[2])) << "without navigation the selected clip is highlighted";
}

TEST_F(BrowserControllerTest, TapsAndDoubleClicks)
{
    struct Case {
        char const* name;
        bool windowKnown;
        bool alreadySelected;
        bool drawerOpen;
        int clicks;
        std::int64_t editorOnDoubleClick;
        bool editorWorks;
        DrawerController::State drawer;
        bool selected;
        QStringList pasted;
        QStringList edited;
        QStringList sounds;
    };
    using S = DrawerController::State;
    QStringList const row2 {QStringLiteral("row 2")};
    // Every click is on row 2. An already open drawer shows row 2 if that row counts as selected,
    // otherwise row 0. Closing ends at slidingOut because the fake panel waits for the test to
    // finish the slide.
    Case const cases[] = {
        {"tap before the window is known", false, false, false, 1, 0, true, S::hidden, false, {}, {}, {}},
        {"tap opens the drawer", true, false, false, 1, 0, true, S::shown, true, {}, {}, {}},
        {"tap on another row switches", true, false, true, 1, 0, true, S::shown, true, {}, {}, {}},
        {"tap on the selected row closes", true, true, true, 1, 0, true, S::slidingOut, true, {}, {}, {}},
        {"tap on the selected row reopens", true, true, false, 1, 0, true, S::shown, true, {}, {}, {}},
        {"double click pastes with setting 1", true, false, false, 2, 1, true, S::hidden, true, row2, {}, {}},
        {"double click edits with setting 0", true, false, false, 2, 0, true, S::hidden, true, {}, row2, {}},
        {"double click closes an open drawer", true, false, true, 2, 0, true, S::slidingOut, true, {}, row2, {}},
        {"failing editor beeps", true, false, false, 2, 0, false, S::hidden, true, {}, row2, {QStringLiteral("beep")}},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        fill(4);
        make(BrowserMode::history);
        pasted.clear();
        edited.clear();
        sounds.played.clear();
        prefs->editorOnDoubleClick = c.editorOnDoubleClick;
        editorWorks = c.editorWorks;
        if (c.drawerOpen)
            openDrawerOn(c.alreadySelected ? 2 : 0);
        if (c.windowKnown)
            controller->windowResolved();
        if (c.alreadySelected)
            controller->selectedID = row(2)->id();

        // Two clicks come 0.1 apart, inside the interval of 0.4, and so form a double click. After
        // the loop a further full interval passes, so that a single click's delayed tap has run
        // before the checks.
        for (int i = 0; i < c.clicks; ++i) {
            controller->rowClicked(row(2), interval);
            scheduler.advance(0.1);
        }
        scheduler.advance(interval);

        EXPECT_EQ(controller->drawer().state(), c.drawer);
        EXPECT_EQ(controller->selectedID == row(2)->id(), c.selected);
        EXPECT_EQ(pasted, c.pasted);
        EXPECT_EQ(edited, c.edited);
        EXPECT_EQ(sounds.played, c.sounds);
        EXPECT_FALSE(store->history().empty());
        EXPECT_EQ(store->history().size(), 4u) << "no copy of the clip is recorded";
    }
}

TEST_F(BrowserControllerTest, ATapWaitsOutTheDoubleClickInterval)
{
    fill(3);
    controller->windowResolved();
    controller->rowClicked(row(1), interval);
    scheduler.advance(interval - 0.01);
    EXPECT_FALSE(controller->drawer().isVisible());
    scheduler.advance(0.02);
    EXPECT_TRUE(controller->drawer().isVisible());

    // Clicks on two rows: the first tap goes at the second click, the second waits.
    controller->rowClicked(row(0), interval);
    // The clock stands still between the two clicks, so the selection of row 0 can come only from
    // the second click releasing the first.
    controller->rowClicked(row(2), interval);
    EXPECT_EQ(controller->selectedID, row(0)->id());
    scheduler.advance(interval);
    EXPECT_EQ(controller->selectedID, row(2)->id());
}

TEST_F(BrowserControllerTest, FollowUpSelectionAfterDeletes)
{
    struct Case {
        char const* name;
        int count;
        int deleted;
        bool locked;
        std::optional<int> selected;
        bool drawerShown;
        int remaining;
    };
    // The follow-up takes the deleted clip's index, limited to the new last row: deleting 2 of
    // three leaves two clips and selects 1, while deleting 1 selects the clip that moved up into
    // 1. With nothing left the selection is cleared and the drawer is no longer shown.
    Case const cases[] = {
        {"last row selects the new last", 3, 2, false, 1, true, 2},
        {"middle row selects its follower", 3, 1, false, 1, true, 2},
        {"locked clip is deleted too", 3, 0, true, 0, true, 2},
        {"only row clears", 1, 0, false, std::nullopt, false, 0},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        fill(c.count);
        make(BrowserMode::history);
        row(c.deleted)->isLocked = c.locked;
        openDrawerOn(c.deleted);
        auto victim = row(c.deleted);
        controller->drawer().onClipDeleted(victim);
        EXPECT_EQ(static_cast<int>(store->history().size()), c.remaining);
        scheduler.advance(BrowserController::followUpDelay - 0.01);
        EXPECT_EQ(controller->selectedID, victim->id()) << "nothing moves before 0.05 s";
        scheduler.advance(0.02);
        EXPECT_EQ(selectedIndex(), c.selected);
        EXPECT_EQ(controller->drawer().state() == DrawerController::State::shown, c.drawerShown);
        if (c.selected) {
            EXPECT_EQ(panel->contents.last(), row(*c.selected)->menuTitle);
        }
    }
}

TEST_F(BrowserControllerTest, DeletingAClipNoLongerListedClosesTheDrawer)
{
    fill(2);
    openDrawerOn(0);
    // A clip the list does not hold has no index to select from, so the drawer starts closing and
    // the selection is cleared at once, without the follow-up delay.
    controller->drawer().onClipDeleted(clip("elsewhere"));
    EXPECT_EQ(controller->drawer().state(), DrawerController::State::slidingOut);
    EXPECT_FALSE(controller->selectedID);
    EXPECT_EQ(store->history().size(), 2u);
}

TEST_F(BrowserControllerTest, ArchiveDrawerDeleteBeepsOnALockedClip)
{
    auto archive = store->createArchive(QStringLiteral("Work"));
    store->activeClipSetName = archive->name();
    archive->clips = clips(2, "kept ");
    archive->clips()[0]->isLocked = true;
    make(BrowserMode::archive);
    controller->windowResolved();
    // Unlike a deletion from the history drawer, this one refuses a locked clip and beeps.
    controller->clipDeleted(archive->clips()[0]);
    EXPECT_EQ(sounds.played, QStringList {QStringLiteral("beep")});
    EXPECT_EQ(archive->clips().size(), 2u);
    controller->clipDeleted(archive->clips()[1]);
    EXPECT_EQ(archive->clips().size(), 1u);
}

TEST_F(BrowserControllerTest, SearchDrawerDeleteRunsTheSearchAgain)
{
    fill(3);
    row(1)->isLocked = true;
    make(BrowserMode::search);
    int searches = 0;
    // Stands in for a search by copying the whole history, so the results lose a clip exactly when
    // the history has.
    controller->searchAgain = [&] {
        ++searches;
        store->searchResults = store->history();
    };
    store->searchResults = store->history();
    openDrawerOn(0);
    auto locked = store->searchResults()[1];
    controller->clipDeleted(locked);
    scheduler.advance(BrowserController::followUpDelay);
    EXPECT_EQ(searches, 1);
    EXPECT_EQ(store->history().size(), 3u) << "a locked clip stays";
    EXPECT_EQ(controller->selectedID, locked->id()) << "and is selected again at its place";

    // Row 2 was the last of three, so the follow-up falls back to index 1.
    controller->clipDeleted(row(2));
    scheduler.advance(BrowserController::followUpDelay);
    EXPECT_EQ(store->history().size(), 2u);
    EXPECT_EQ(controller->selectedID, row(1)->id());

    // With an empty result the controller does not wait: no time passes before the selection is
    // gone and the drawer is closing.
    controller->searchAgain = [&] { store->searchResults = ClipboardStore::Clips {}; };
    controller->clipDeleted(row(0));
    EXPECT_FALSE(controller->selectedID) << "no results left";
    EXPECT_EQ(controller->drawer().state(), DrawerController::State::slidingOut);
}

TEST_F(BrowserControllerTest, ControlStateIsAppliedNextTurnAndWrittenOnlyOnChange)
{
    fill(1);
    int changes = 0;
    auto sub = controller->changed.sink([&] { ++changes; });
    keys.heldFlags = ModifierFlag::control;
    controller->appear();
    EXPECT_FALSE(controller->isControlPressed) << "applied on the next turn";
    scheduler.runPending();
    EXPECT_TRUE(controller->isControlPressed);
    EXPECT_EQ(changes, 1);

    struct Step {
        std::uint64_t flags;
        bool pressed;
        int changes;
    };
    // Shift or command may accompany control, but option cancels it. The counts run on from the 1
    // above: control with option raises it to 2, releasing everything keeps 2 because the state
    // was already false, and control alone makes 3.
    Step const steps[] = {
        {ModifierFlag::control | ModifierFlag::shift, true, 1},
        {ModifierFlag::control | ModifierFlag::command, true, 1},
        {ModifierFlag::control | ModifierFlag::option, false, 2},
        {0, false, 2},
        {ModifierFlag::control, true, 3},
    };
    for (auto const& step : steps) {
        monitors.flagsGlobally(step.flags, scheduler.now());
        scheduler.runPending();
        EXPECT_EQ(controller->isControlPressed, step.pressed) << step.flags;
        EXPECT_EQ(changes, step.changes) << step.flags;
    }
    // Leaving takes effect at once, with no turn needed, and removes the event monitors.
    controller->disappear();
    EXPECT_FALSE(controller->isControlPressed);
    EXPECT_FALSE(monitors.hasAnyMonitor());
}

TEST_F(BrowserControllerTest, BadgePastesOrDeletesByTheControlKey)
{
    fill(2);
    row(1)->isLocked = true;
    controller->badgeClicked(row(0));
    EXPECT_EQ(pasted, QStringList {QStringLiteral("row 0")});
    // Set directly, without going through the modifier monitors. The badge now deletes, and it
    // passes over a locked clip without a sound, whereas the archive's deletion beeps.
    controller->isControlPressed = true;
    controller->badgeClicked(row(1));
    EXPECT_EQ(store->history().size(), 2u) << "a locked clip stays";
    EXPECT_TRUE(sounds.played.isEmpty());
    controller->badgeClicked(row(0));
    EXPECT_EQ(store->history().size(), 1u);
}

TEST_F(BrowserControllerTest, HoverFollowsOnlyWithTheDrawerOpenAndNoKeyboardNavigation)
{
    fill(3);
    controller->windowResolved();
    controller->rowHovered(row(1));
    scheduler.runPending();
    EXPECT_FALSE(controller->selectedID) << "drawer closed: nothing";

    openDrawerOn(0);
    controller->rowHovered(row(1));
    EXPECT_EQ(controller->selectedID, row(0)->id()) << "deferred a turn";
    scheduler.runPending();
    EXPECT_EQ(controller->selectedID, row(1)->id());
    EXPECT_EQ(panel->contents.last(), QStringLiteral("row 1"));

    // The key is handled before the deferred hover runs: up moves from row 1 to row 0 and starts
    // navigation, and the hover on row 2 is then dropped.
    controller->rowHovered(row(2));
    controller->keyDown(VirtualKey::upArrow, true);
    scheduler.runPending();
    EXPECT_EQ(controller->selectedID, row(0)->id()) << "navigation started in between";
}

TEST_F(BrowserControllerTest, RowVisibility)
{
    struct Case {
        std::optional<std::pair<int, int>> row;
        int viewport;
        bool visible;
    };
    // The pairs are the row's top and bottom edges. At least 2 units must show: -18 to 1 shows 1
    // and fails, -18 to 2 passes, and in a viewport of 300 a row starting at 298 passes while 299
    // fails. An empty viewport or an unknown row counts as not visible.
    Case const cases[] = {
        {std::pair {0, 19}, 300, true},
        {std::pair {-18, 1}, 300, false},
        {std::pair {-18, 2}, 300, true},
        {std::pair {298, 318}, 300, true},
        {std::pair {299, 319}, 300, false},
        {std::pair {10, 29}, 0, false},
        {std::nullopt, 300, false},
    };
    for (auto const& c : cases)
        EXPECT_EQ(BrowserController::isRowVisible(c.row, c.viewport), c.visible) << (c.row ? c.row->first : -999);
}

class DrawerStateTest : public BrowserControllerTest { };

TEST_F(DrawerStateTest, PlacementBesideTheWindow)
{
    struct Case {
        QRect parent;
        QRect expected;
    };
    // The drawer is 250 wide and ends at the window's left edge, even when that puts it at -250.
    // Its height is nine tenths of the window's, at most 620, and it is centred: a height of 340
    // gives 306 and a top of 100 + 17, while 1000 gives 900, cut to 620, and a top of 100 + 190.
    Case const cases[] = {
        {{400, 100, 245, 340}, {150, 117, 250, 306}},
        {{400, 100, 600, 1000}, {150, 290, 250, 620}},
        {{0, 0, 245, 689}, {-250, 34, 250, 620}},
    };
    for (auto const& c : cases)
        EXPECT_EQ(DrawerController::targetFrame(c.parent), c.expected);
}

TEST_F(DrawerStateTest, ShowHideAndShowDuringTheSlideOut)
{
    fill(2);
    auto& drawer = controller->drawer();
    drawer.show(row(0));
    ASSERT_TRUE(panel);
    EXPECT_EQ(drawer.state(), DrawerController::State::shown);
    EXPECT_EQ(panel->slideIns, 1);
    EXPECT_EQ(panel->lastDuration, DrawerController::slideInDuration);
    // The slide starts 240 to the right of the final frame, so the drawer comes out from the
    // window's side.
    EXPECT_EQ(panel->slideInFrom, panel->frame().translated(240, 0));
    EXPECT_TRUE(drawer.isTracking());

    drawer.show(row(1));
    EXPECT_EQ(panel->slideIns, 1) << "a shown drawer is re-placed without a slide";
    EXPECT_EQ(panel->contents.last(), QStringLiteral("row 1"));

    drawer.hide();
    EXPECT_EQ(drawer.state(), DrawerController::State::slidingOut);
    EXPECT_TRUE(drawer.isVisible());
    EXPECT_FALSE(drawer.isTracking());
    EXPECT_EQ(panel->lastDuration, DrawerController::slideOutDuration);
    // Copied before the drawer is shown again, so the old close can be completed late, as when an
    // animation ends after its drawer was reopened.
    auto completion = panel->pendingSlideOut;
    drawer.show(row(0));
    EXPECT_EQ(drawer.state(), DrawerController::State::shown);
    completion();
    EXPECT_EQ(drawer.state(), DrawerController::State::shown) << "the overtaken close does nothing";
    EXPECT_TRUE(panel->attached);

    drawer.hide();
    panel->finishSlideOut();
    EXPECT_EQ(drawer.state(), DrawerController::State::hidden);
    EXPECT_FALSE(panel->attached);
    drawer.hide();
    EXPECT_EQ(drawer.state(), DrawerController::State::hidden);
}

TEST_F(DrawerStateTest, PointerLeavingBothClosesUnlessAMenuIsOpen)
{
    fill(1);
    controller->windowResolved();
    controller->tap(row(0));
    auto& drawer = controller->drawer();

    world.pointer = {160, 110};  // left of the window, above the drawer: inside the union
    scheduler.advance(0.1);
    EXPECT_TRUE(drawer.isVisible());

    // Far from both frames, but an open menu holds the drawer; once the menu closes, the next poll
    // hides it directly, without a slide-out to finish.
    world.pointer = {900, 700};
    world.menuActive = true;
    scheduler.advance(0.1);
    EXPECT_TRUE(drawer.isVisible());

    world.menuActive = false;
    scheduler.advance(DrawerController::pointerPollInterval);
    EXPECT_EQ(drawer.state(), DrawerController::State::hidden);
    EXPECT_FALSE(panel->attached);
    EXPECT_FALSE(drawer.isTracking());
    EXPECT_FALSE(controller->selectedID) << "onMouseOutside clears the selection";
}

TEST_F(DrawerStateTest, FollowsTheWindowWhileShownAndGoesWithIt)
{
    fill(1);
    auto& drawer = controller->drawer();
    drawer.show(row(0));
    world.parent = QRect(600, 50, 400, 500);
    drawer.followParentResize();
    EXPECT_EQ(panel->frame(), DrawerController::targetFrame(*world.parent));
    // The drawer goes with the window at once, with no slide to finish.
    drawer.parentHidden();
    EXPECT_EQ(drawer.state(), DrawerController::State::hidden);
    world.parent = QRect(0, 0, 400, 500);
    int placements = panel->placements;
    drawer.followParentResize();
    EXPECT_EQ(panel->placements, placements) << "a hidden drawer does not move";
}

TEST_F(DrawerStateTest, ArchiveDrawerPicksItsTabOnlyWhenItOpens)
{
    make(BrowserMode::archive);
    auto item = clip("a");
    auto& drawer = controller->drawer();
    // With this setting off, opening picks tab 1. Showing again while open must not undo a tab
    // chosen since.
    prefs->openInPreview = false;
    drawer.show(item);
    EXPECT_EQ(drawer.selectedDrawerTab, 1);
    drawer.selectedDrawerTab = 0;
    drawer.show(item);
    EXPECT_EQ(drawer.selectedDrawerTab, 0) << "kept while open";
}

}
