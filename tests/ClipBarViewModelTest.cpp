/*
 * Runs the clip bar's panel and view model against an in-memory window and a manual scheduler. The
 * panel owns the window and the view; the view orders the store's clips into tiles, feeds the
 * layout engine and turns between a history and an archive face. The panel's keyboard bridge
 * refers to the engine and clips of the face in front, and the tests read the selected clip
 * through it. A flip is spread over scheduler time, so tests advance half a second before they
 * look at the other face.
 */
#include "StoreTestFixture.h"

#include "model/ClipSet.h"
#include "palettes/ClipBarPanel.h"
#include "palettes/ClipBarViewModel.h"

#include "support/InMemoryClipBarWindow.h"
#include "support/ManualScheduler.h"

#include <gtest/gtest.h>

namespace {

using RecordingClipBarWindow = InMemoryClipBarWindow;

class ClipBarViewModelTest : public StoreTest {
protected:
    ClipBarViewModelTest()
    {
        // Set before the panel is built; with animation on, flips take time and can be observed
        // halfway.
        prefs->flipAnimation = true;
        panel = std::make_unique<ClipBarPanel>(*store, OrluneClipBarMode::history, *prefs, scheduler,
            [this](ClipBarPanel&) {
                // The panel receives ownership, and the fixture keeps a plain pointer that is
                // valid only as long as the panel. The tests use it right after construction,
                // before the bar is shown.
                auto w = std::make_unique<RecordingClipBarWindow>();
                window = w.get();
                return w;
            });
        panel->onPaste = [this](auto const& clip) { pasted.push_back(clip->menuTitle); };
    }

    ClipBarViewModel& view() { return panel->view(); }
    // The bar is placed first, since placement gives the view the size its tiles are laid out in.
    // Keyboard focus comes last, once the panel is in front.
    void show()
    {
        panel->placeAtTopOfScreen();
        panel->orderFront();
        panel->activateKeyboardFocus();
    }
    // An empty string stands for no selection, so comparing titles needs no null check.
    QString selected() const
    {
        auto clip = panel->keyboardBridge.selectedClip();
        return clip ? clip->menuTitle : QString();
    }
    // Each entry is a title and a slot, with -1 for none. The list keeps the given order as its
    // stored order, and the new archive becomes the active one, so a later call replaces what the
    // archive face shows.
    std::shared_ptr<ClipSet> archive(std::vector<std::pair<QString, std::int64_t>> const& entries,
        QString const& name = QStringLiteral("Work"))
    {
        auto set = store->createArchive(name);
        ClipboardStore::Clips list;
        int second = 0;
        for (auto const& [title, slot] : entries) {
            auto c = clip(title);
            c->hotkeyID = slot;
            // Creation times lie one second apart, so an earlier entry is always the older clip
            // and ordering by age has no ties.
            c->createdAt = QDateTime::fromSecsSinceEpoch(1'700'000'000 + second++);
            list.push_back(c);
        }
        set->clips = list;
        store->activeClipSetName = name;
        return set;
    }

    void showArchiveFace()
    {
        show();
        view().flipBar();
        scheduler.advance(0.5);
        // A fatal failure leaves only this helper, not the test that called it.
        ASSERT_EQ(view().displayMode(), OrluneClipBarMode::archive);
    }
    // The tiles' titles and badges from left to right.
    struct Face {
        QStringList titles;
        std::vector<std::optional<int>> badges;
    };
    // The view lists its tiles from right to left, so they are read backwards. On the way each
    // tile's badge is compared with archiveBadgeNumber, so the two ways of asking cannot drift
    // apart.
    Face face()
    {
        Face shown;
        auto tiles = view().tiles();
        for (auto it = tiles.rbegin(); it != tiles.rend(); ++it) {
            shown.titles << it->clip->menuTitle;
            shown.badges.push_back(it->badge);
            EXPECT_EQ(view().archiveBadgeNumber(*it->clip), it->badge) << it->clip->menuTitle.toStdString();
        }
        return shown;
    }

    ManualScheduler scheduler;
    std::unique_ptr<ClipBarPanel> panel;
    RecordingClipBarWindow* window = nullptr;
    QStringList pasted;
};

TEST_F(ClipBarViewModelTest, PanelStandsAtTheTopOfTheWorkArea)
{
    // The bar stays 205 clear of each side: 1920 - 410 = 1510. A work area of 600 would leave only
    // 190, so the width is raised to 300 while the left inset remains. The panel is 210 high, 10
    // more than the view inside it.
    struct Case {
        QRect visible;
        QRect expected;
    } const cases[] = {
        {QRect(0, 24, 1920, 1056), QRect(205, 24, 1510, 210)},
        {QRect(100, 0, 600, 400), QRect(305, 0, 300, 210)},
    };
    for (auto const& c : cases) {
        window->visibleFrame = c.visible;
        panel->placeAtTopOfScreen();
        EXPECT_EQ(window->frame, c.expected);
        EXPECT_EQ(view().size(), QSizeF(c.expected.width(), 200));
    }
    // Without a known work area the placement is skipped, and the frame of the last case stays.
    window->visibleFrame.reset();
    panel->placeAtTopOfScreen();
    EXPECT_EQ(window->frame, cases[1].expected);
}

TEST_F(ClipBarViewModelTest, ArchiveFaceOrdersBySlotThenAgeAndBadgesEachTile)
{
    // Slots 2 and 0, and two clips without a slot, the older first.
    archive({{"slot 2", 2}, {"older", -1}, {"slot 0", 0}, {"newer", -1}});
    showArchiveFace();
    // A slot shows its number plus one, so slots 0 and 2 give 1 and 3. The others show their place
    // in the stored list: "older" is second there and "newer" fourth.
    auto shown = face();
    EXPECT_EQ(shown.titles, (QStringList {"slot 0", "slot 2", "older", "newer"}));
    EXPECT_EQ(shown.badges, (std::vector<std::optional<int>> {1, 3, 2, 4}));
    EXPECT_EQ(view().barTitle(), QStringLiteral("Work"));
}

TEST_F(ClipBarViewModelTest, NoTwoTilesOfTheArchiveFaceShowOneNumber)
{
    // Archives in their stored order; a clip without a slot keeps its place as its number
    // unless a slot shows that number already.
    struct Case {
        // In the first case "older" is third in the stored list, but slot 2 already shows 3, so it
        // takes 4, and "newer" moves on from 4 to 5. In the third case slot 9 shows 10 and blocks
        // nobody, so the other two keep their places 1 and 3.
        std::vector<std::pair<QString, std::int64_t>> archive;
        QStringList leftToRight;
        std::vector<std::optional<int>> badges;
    } const cases[] = {
        {{{"slot 2", 2}, {"slot 0", 0}, {"older", -1}, {"newer", -1}}, {"slot 0", "slot 2", "older", "newer"}, {1, 3, 4, 5}},
        {{{"older", -1}, {"newer", -1}, {"slot 0", 0}}, {"slot 0", "older", "newer"}, {1, 2, 3}},
        {{{"older", -1}, {"slot 9", 9}, {"newer", -1}}, {"slot 9", "older", "newer"}, {10, 1, 3}},
        {{{"older", -1}, {"newer", -1}}, {"older", "newer"}, {1, 2}},
        {{{"slot 1", 1}, {"slot 0", 0}}, {"slot 0", "slot 1"}, {1, 2}},
    };
    // Shown once, before any archive exists. Each archive made in the loop becomes active, and the
    // tiles must follow without another show.
    showArchiveFace();
    int n = 0;
    for (auto const& c : cases) {
        auto name = QStringLiteral("Archive %1").arg(++n);
        archive(c.archive, name);
        auto shown = face();
        EXPECT_EQ(shown.titles, c.leftToRight) << name.toStdString();
        EXPECT_EQ(shown.badges, c.badges) << name.toStdString();
    }
}

TEST_F(ClipBarViewModelTest, MagnifiedSideReadsLargeValuesAsPoints)
{
    // A small magnification is a factor, and its result is raised to at least 180: 80 × 1.5 = 120
    // gives 180, while 150 × 1.5 = 225 stands. A large one is a side in points and has no such
    // floor, so 100 stays 100. A value of 10 still counts as a factor.
    struct Case {
        double clipSize;
        double magnification;
        double expected;
    } const cases[] = {
        {80, 1.5, 180}, {120, 1.5, 180}, {150, 1.5, 225}, {80, 100, 100}, {100, 185, 185}, {80, 10, 800},
    };
    for (auto const& c : cases)
        EXPECT_DOUBLE_EQ(ClipBarViewModel::magnifiedSideFor(c.clipSize, c.magnification), c.expected) << c.clipSize << " " << c.magnification;

    // The engine never magnifies below the clip size.
    store->history = clips(10);
    prefs->clipSize = 120;
    prefs->clipMagnification = 100;
    show();
    EXPECT_DOUBLE_EQ(view().engine()->magnifiedSide(), 120);
}

TEST_F(ClipBarViewModelTest, SettingsOutOfRangeAreClampedBeforeTheyReachTheLayout)
{
    store->history = clips(12);
    struct Case {
        double clipSize;
        double magnification;
        double alpha;
    } const cases[] = {
        {0, 1.5, 1}, {-40, -3, -1}, {std::nan(""), std::nan(""), std::nan("")}, {1e9, 1e9, 5},
    };
    // All cases run on one panel, so each also has to recover from the extreme settings before it.
    for (auto const& c : cases) {
        prefs->clipSize = c.clipSize;
        prefs->clipMagnification = c.magnification;
        prefs->clipBarAlpha = c.alpha;
        show();
        // Brings the pointer's layout and a display frame into play, so that the resting row is
        // not the only thing checked with these settings.
        view().updateHoverAt(QPointF(400, 100));
        view().tick();
        auto look = view().look();
        // Comparisons with NaN are false, so an alpha that is not a number fails here as well. The
        // alpha must also stay above 0, even for a setting of -1.
        EXPECT_GT(look.alpha, 0);
        EXPECT_LE(look.alpha, 1);
        for (auto const& f : view().engine()->frames)
            ASSERT_TRUE(std::isfinite(f.originX) && std::isfinite(f.width) && f.width > 0) << c.clipSize;
        for (auto const& t : view().tiles())
            ASSERT_TRUE(t.rect.isValid()) << c.clipSize;
    }
}

TEST_F(ClipBarViewModelTest, SmallSizeChangesDoNotReconfigure)
{
    store->history = clips(12);
    show();
    // Twelve clips start with the focus on index 11, and one step to the right makes it 10.
    view().engine()->moveKeyboardFocus(-1);
    ASSERT_EQ(view().engine()->topClipIndex, 10);
    // A change of 0.05 from the size laid out at show is ignored, while 80.2 is far enough away to
    // lay the row out anew.
    struct Case {
        double clipSize;
        bool reconfigures;
    } const cases[] = {{80.05, false}, {80.2, true}};
    for (auto const& c : cases) {
        prefs->clipSize = c.clipSize;
        auto engine = view().engine();
        engine->frames.clear();   // a reconfiguration lays the row out again
        view().tick();
        EXPECT_EQ(!engine->frames.empty(), c.reconfigures) << c.clipSize;
    }
}

TEST_F(ClipBarViewModelTest, FlipSwitchesTheListHalfwayAndFocusesItsLeftmostTile)
{
    store->history = clips(3, "h");
    archive({{"a0", 0}, {"a1", 1}});
    show();
    EXPECT_EQ(selected(), QStringLiteral("h0"));
    view().flipBar();
    // After 0.1 seconds the turn is short of 90 degrees, so the front and with it the history list
    // are still in view.
    scheduler.advance(0.1);
    EXPECT_GT(view().flipRotation(), 0);
    EXPECT_LT(view().flipRotation(), 90);
    EXPECT_EQ(view().displayMode(), OrluneClipBarMode::history);
    scheduler.advance(0.15);
    EXPECT_EQ(view().displayMode(), OrluneClipBarMode::archive);
    // Past the halfway point the bar is seen from behind. Mirroring the content once more keeps it
    // readable.
    EXPECT_DOUBLE_EQ(view().flipContentScaleX(), -1);
    EXPECT_EQ(selected(), QStringLiteral("a0"));
    EXPECT_TRUE(view().isFlipping());
    scheduler.advance(0.25);
    EXPECT_DOUBLE_EQ(view().flipRotation(), 180);
    EXPECT_FALSE(view().isFlipping());

    // The way back ends at 0 degrees with the scale at 1, so repeated flips do not add up.
    view().flipBar();
    scheduler.advance(0.5);
    EXPECT_DOUBLE_EQ(view().flipRotation(), 0);
    EXPECT_DOUBLE_EQ(view().flipContentScaleX(), 1);
    EXPECT_EQ(selected(), QStringLiteral("h0"));
}

TEST_F(ClipBarViewModelTest, SecondFlipWhileOneIsPendingIsIgnored)
{
    store->history = clips(3, "h");
    archive({{"a0", 0}, {"a1", 1}});
    show();
    view().flipBar();
    scheduler.advance(0.1);
    view().flipBar();
    // Time for a complete flip. Had the second call counted, the bar would be back on the history
    // or still turning.
    scheduler.advance(0.5);
    EXPECT_EQ(view().displayMode(), OrluneClipBarMode::archive);
    ASSERT_FALSE(panel->keyboardBridge.engine.expired());
    // Steps through the bridge's own engine, from the leftmost tile a0 to its right neighbour.
    // This shows that the bridge was moved to the archive's engine and clips.
    panel->keyboardBridge.engine.lock()->moveKeyboardFocus(-1);
    EXPECT_EQ(selected(), QStringLiteral("a1"));
}

TEST_F(ClipBarViewModelTest, FlipWithoutAnimationSwitchesAtOnce)
{
    prefs->flipAnimation = false;
    archive({{"a0", 0}});
    show();
    view().flipBar();
    // No scheduler time has passed: without animation both the list and the final angle are set
    // within the call.
    EXPECT_EQ(view().displayMode(), OrluneClipBarMode::archive);
    EXPECT_DOUBLE_EQ(view().flipRotation(), 180);
}

TEST_F(ClipBarViewModelTest, ShowAfterACopyWhileHiddenFocusesTheNewClip)
{
    store->history = clips(10, "old ");
    show();
    panel->orderOut();
    store->addClip(clip(QStringLiteral("fresh")));
    // No display frame runs while hidden; the next show alone must see the copy.
    show();
    EXPECT_EQ(selected(), QStringLiteral("fresh"));
    // The ten old clips and the new one. The bridge's list must be rebuilt by the show itself, or
    // the selection would come from the old ten.
    EXPECT_EQ(panel->keyboardBridge.orderedClips.size(), 11u);
}

TEST_F(ClipBarViewModelTest, ShowOnTheArchiveFaceFocusesItsLeftmostTile)
{
    store->history = clips(4, "h");
    // Stored in the opposite order to their slots, so that a0 can be leftmost only through the
    // ordering by slot.
    archive({{"a1", 1}, {"a0", 0}});
    show();
    view().flipBar();
    scheduler.advance(0.5);
    panel->orderOut();
    // Hiding does not turn the bar back, so this show meets the archive face and has to set the
    // focus there.
    show();
    EXPECT_EQ(selected(), QStringLiteral("a0"));
}

TEST_F(ClipBarViewModelTest, EmptyFaceSelectsNothing)
{
    // Neither a history nor an archive has been filled, so both faces are empty in turn.
    show();
    EXPECT_EQ(panel->keyboardBridge.selectedClip(), nullptr);
    view().flipBar();
    scheduler.advance(0.5);
    EXPECT_EQ(panel->keyboardBridge.selectedClip(), nullptr);
}

TEST_F(ClipBarViewModelTest, PointerOnTheBackFaceIsMirrored)
{
    archive({{"a0", 0}});
    show();
    // A width of 1000 and a height of 200 make the conversions easy to read. The view counts y
    // downwards and the engine upwards, so 50 becomes 150; on the back x is mirrored as well, so
    // 100 becomes 900.
    view().setSize(QSizeF(1000, 200));
    view().updateHover(QPointF(100, 50));
    EXPECT_DOUBLE_EQ(view().mousePosition()->x, 100);
    EXPECT_DOUBLE_EQ(view().mousePosition()->y, 150);
    view().flipBar();
    scheduler.advance(0.5);
    view().updateHover(QPointF(100, 50));
    EXPECT_DOUBLE_EQ(view().mousePosition()->x, 900);
    // A point as it lies on screen reaches the engine unmirrored on both faces.
    view().updateHoverAt(QPointF(100, 50));
    EXPECT_DOUBLE_EQ(view().mousePosition()->x, 100);
    view().updateHover(std::nullopt);
    EXPECT_FALSE(view().mousePosition());
}

TEST_F(ClipBarViewModelTest, ClickPastesTheTileOrFlips)
{
    store->history = clips(3, "h");
    show();
    auto tiles = view().tiles();
    // Tile 1 is the middle one of three, so the click finds h1 whichever side the counting starts
    // from.
    view().click(tiles[1].rect.center());
    EXPECT_EQ(pasted, QStringList {"h1"});
    view().click(view().flipButtonRect().center());
    scheduler.advance(0.5);
    EXPECT_EQ(view().displayMode(), OrluneClipBarMode::archive);
    // A point 2 from the right edge and 2 from the top meets neither a tile nor the flip button,
    // so the count of pastes stays at one.
    view().click(QPointF(view().size().width() - 2, 2));
    EXPECT_EQ(pasted.size(), 1);
}

}
