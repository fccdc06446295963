/*
 * Checks the geometry of the clip bar without a window, by feeding an engine sizes, pointer
 * positions and focus steps and reading its frames. Index 0 is the rightmost tile and the highest
 * index the leftmost, and a topClipIndex of -1 means that no tile is focused. Dimensions are set
 * first and configureClipLayout then builds the row; trackPointer, moveKeyboardFocus and
 * restLayout change it from there. Short rows rest at equal sizes, while longer ones keep one tile
 * magnified. Tables of exact frames come first, and a random run at the end checks the rules that
 * hold in every state.
 */
#include "palettes/OrluneClipBarEngine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace {

using Engine = OrluneClipBarEngine;
using Point = Engine::Point;

// An engine as the bar configures it: bar 200 high, flip button margin 25.
Engine configured(int count, double width, double baseSize = 80, double maxSize = 180)
{
    // configureClipLayout works from the dimensions present when it is called, so they have to be
    // set before it.
    Engine engine;
    engine.barHeight = 200;
    engine.baseSize = baseSize;
    engine.maxSize = maxSize;
    engine.controlBarSize = 25;
    engine.configureClipLayout(count, std::nullopt, width);
    return engine;
}

// The function builds an engine and may also drive it before one of its frames is compared. The
// index counts from the right, so 7 is the leftmost of 8 tiles.
struct FrameCase {
    char const* name;
    std::function<Engine()> run;
    int index;
    OrluneClipFrame expected;
    int topClipIndex;
};

TEST(ClipBarEngine, LaysOutTheKnownFrames)
{
    // At rest the tiles share the width left after two margins of 25 and gaps of 4. Seven in 1000
    // get (1000 - 50 - 24) / 7 = 926 / 7 each; six would get 155 but stop at 150. Seven in 300
    // would get about 32 but keep the base size of 80, so the rightmost starts at 529, beyond the
    // bar. The vertical origin centres the side in the bar's height of 200.
    FrameCase const cases[] = {
        {"8 clips focus the newest at the anchor", [] { return configured(8, 1000); }, 7, {35, 10, 180}, 7},
        {"its right neighbour shrinks to 159.75", [] { return configured(8, 1000); }, 6, {219, 10, 159.75}, 7},
        {"a wide bar lifts every side to wmin 181", [] { return configured(8, 1500); }, 6, {219, 10, 181}, 7},
        {"base 200 rests at 150", [] { return configured(3, 1000, 200); }, 2, {25, 25, 150}, -1},
        {"7 clips rest, packed from the left", [] { return configured(7, 1000); }, 5, {25 + 4 + 926.0 / 7, (200 - 926.0 / 7) * 0.5, 926.0 / 7}, -1},
        {"6 clips rest", [] { return configured(6, 1000); }, 5, {25, 25, 150}, -1},
        {"a narrow bar rests at the base size", [] { return configured(7, 300); }, 0, {25 + 6 * 84, 60, 80}, -1},
        {"focus on a resting row moves no tile",
            [] {
                // The frame is the same as in the plain case with seven clips above; only
                // topClipIndex changes, to 3.
                auto e = configured(7, 1000);
                e.focusClip(3);
                return e;
            },
            5, {25 + 4 + 926.0 / 7, (200 - 926.0 / 7) * 0.5, 926.0 / 7}, 3},
        {"reconfiguration under keyboard focus keeps a clamped index",
            [] {
                // Focus starts at 19 and two steps take it to 17. Twelve clips have no such index,
                // so it becomes 11, the leftmost, and stands at the anchor.
                auto e = configured(20, 1000);
                e.moveKeyboardFocus(-1);
                e.moveKeyboardFocus(-1);
                e.configureClipLayout(12, std::nullopt, 1000);
                return e;
            },
            11, {35, 10, 180}, 11},
    };
    for (auto const& c : cases) {
        auto engine = c.run();
        // Fatal, because the next line would otherwise read past the end of the frames.
        ASSERT_LT(c.index, int(engine.frames.size())) << c.name;
        auto const& f = engine.frames[c.index];
        // EXPECT_DOUBLE_EQ tolerates only a few units in the last place, which is why the table
        // spells out 926.0 / 7 and no rounded decimal.
        EXPECT_DOUBLE_EQ(f.originX, c.expected.originX) << c.name;
        EXPECT_DOUBLE_EQ(f.originY, c.expected.originY) << c.name;
        EXPECT_DOUBLE_EQ(f.width, c.expected.width) << c.name;
        EXPECT_EQ(engine.topClipIndex, c.topClipIndex) << c.name;
    }
}

TEST(ClipBarEngine, KeyboardFocusWrapsBothWays)
{
    // A step of -1 moves to the right and +1 to the left. Three clips rest without a focus, so
    // stepping begins from the leftmost: three steps of -1 go from 2 to 1, to 0 and around to 2.
    struct Case {
        int count;
        std::vector<int> moves;
        int expected;
    } const cases[] = {
        {8, {}, 7},
        {8, {-1}, 6},
        {8, {+1}, 0},           // left from the leftmost wraps to the rightmost
        {8, {-1, +1, +1}, 0},
        {3, {-1, -1, -1}, 2},   // right from the rightmost wraps to the leftmost
        {3, {+1}, 0},           // no focus yet: the step starts at the leftmost
        {1, {-1, -1}, 0},
    };
    for (auto const& c : cases) {
        auto engine = configured(c.count, 1000);
        for (int m : c.moves)
            engine.moveKeyboardFocus(m);
        EXPECT_EQ(engine.topClipIndex, c.expected) << c.count << " clips, " << c.moves.size() << " moves";
    }
}

TEST(ClipBarEngine, InputsThatCannotLayOutChangeNothing)
{
    Engine empty;
    empty.configureClipLayout(0, std::nullopt, 1000);
    empty.moveKeyboardFocus(-1);
    empty.trackPointer(Point {100, 100});
    EXPECT_TRUE(empty.frames.empty());
    EXPECT_EQ(empty.topClipIndex, -1);

    auto zeroWidth = configured(8, 0);
    // Nothing is claimed about the frames that a width of zero leaves behind, only that later
    // input does not change them.
    auto before = zeroWidth.frames;
    zeroWidth.moveKeyboardFocus(-1);
    zeroWidth.restLayout();
    zeroWidth.trackPointer(Point {10, 100});
    EXPECT_EQ(zeroWidth.frames, before);
    EXPECT_FALSE(zeroWidth.keyboardFocusActive);
}

TEST(ClipBarEngine, PointerOverTheLowestTenthOrAGapChangesNothing)
{
    auto engine = configured(8, 1000);
    engine.trackPointer(Point {100, 100});   // seeds the hover over the focused tile
    auto before = engine.frames;
    int top = engine.topClipIndex;
    auto const& focused = engine.frames[7];
    // The origin is a tile's lower edge, so a twentieth of the side above it lies within the
    // lowest tenth: 9 points up on a side of 180, where the tenth ends at 18.
    engine.trackPointer(Point {focused.originX + 20, focused.originY + 0.05 * focused.width});
    EXPECT_EQ(engine.frames, before);
    // Tiles stand 4 points apart, so 2 points left of tile 6 is the middle of the gap between it
    // and tile 7.
    double gapX = engine.frames[6].originX - 2;
    engine.trackPointer(Point {gapX, 100});
    EXPECT_EQ(engine.frames, before);
    EXPECT_EQ(engine.topClipIndex, top);
}

// A resting row hovered at a point of the middle tenth that lies on a tile, 5 points
// left of another such point.
std::optional<double> hoverInTheMiddle(Engine& engine)
{
    engine.restLayout();
    double w = engine.barWidth;
    // The search stops short of the middle tenth's edges at 0.45 and 0.55, so that a point 5
    // further right is still inside: at a width of 1000 the last pair is 539 and 544.
    for (double x = 0.46 * w; x < 0.54 * w; x += 1) {
        for (auto const& f : engine.frames) {
            if (f.originX <= x && x + 5 <= f.originX + f.width) {
                // Half the tile's height keeps the pointer clear of the lowest tenth, where it
                // would have no effect.
                engine.trackPointer(Point {x, f.originY + f.width * 0.5});
                return x;
            }
        }
    }
    return std::nullopt;
}

TEST(ClipBarEngine, PointerMotionInTheMiddleSlidesTheRowAgainstIt)
{
    struct Case {
        char const* name;
        int count;
        double width;
        double expectedMove;
    } const cases[] = {
        {"long row: the tile moves 5 left", 30, 1000, -5},
        {"row ending more than 20 inside the bar: only 1 point", 8, 1500, -1},
    };
    for (auto const& c : cases) {
        auto engine = configured(c.count, c.width);
        auto x = hoverInTheMiddle(engine);
        ASSERT_TRUE(x) << c.name;
        // Remembered after the first hover, so that the same tile can be followed through the
        // second one.
        int hit = engine.topClipIndex;
        ASSERT_GE(hit, 0) << c.name;
        double before = engine.frames[hit].originX;
        engine.trackPointer(Point {*x + 5, 100});
        // If the pointer had reached another tile, the distance below would no longer describe the
        // movement of the row.
        ASSERT_EQ(engine.topClipIndex, hit) << c.name;
        EXPECT_DOUBLE_EQ(engine.frames[hit].originX - before, c.expectedMove) << c.name;
    }
}

TEST(ClipBarEngine, FirstHitAfterAMissDoesNotJumpTheRow)
{
    // The pointer leaves at the far right and comes back in the middle: the first hit
    // must not count the whole way as motion.
    auto engine = configured(30, 1000);
    engine.trackPointer(Point {990, 100});
    engine.trackPointer(std::nullopt);
    ASSERT_TRUE(engine.isResting);
    // Taken at rest, where tiles of 80 stand 84 apart: tile 24 has five to its left and starts at
    // 25 + 5 × 84 = 445, so it spans the point 500 used next.
    double x = engine.frames[24].originX;
    // The pointer was last seen at 990. If that position survived its leaving, this hit would
    // count as a motion of 490 points and push the row sideways.
    engine.trackPointer(Point {500, 100});
    ASSERT_EQ(engine.topClipIndex, 24);
    EXPECT_DOUBLE_EQ(engine.frames[24].originX, x);
}

TEST(ClipBarEngine, KeyboardAnchorHoldsWithinTwelvePoints)
{
    struct Case {
        double dx;
        bool keyboardStays;
    } const cases[] = {{12.0, true}, {12.1, false}};
    for (auto const& c : cases) {
        auto engine = configured(6, 1000);
        engine.moveKeyboardFocus(-1);
        // The first pointer position after a key step only sets the anchor; the keyboard keeps the
        // focus. The distance is measured from here, and 12 points still count as standing still.
        engine.trackPointer(Point {300, 100});
        engine.trackPointer(Point {300 + c.dx, 100});
        EXPECT_EQ(engine.keyboardFocusActive, c.keyboardStays) << c.dx;
        // Six clips never magnify: leaving the keyboard returns to rest.
        EXPECT_EQ(engine.topClipIndex, c.keyboardStays ? 4 : -1) << c.dx;
    }
}

TEST(ClipBarEngine, SevenClipsMagnifyUnderThePointerAndRestWhenItLeaves)
{
    auto engine = configured(7, 1000);
    EXPECT_EQ(engine.topClipIndex, -1);
    // A copy, because trackPointer lays the row out again and the frame in the engine changes.
    auto const f = engine.frames[3];
    engine.trackPointer(Point {f.originX + f.width / 2, 100});
    EXPECT_EQ(engine.topClipIndex, 3);
    // The pointer magnifies a tile in a row of seven to the full 180, although keyboard focus
    // leaves such a row at its resting sizes.
    EXPECT_DOUBLE_EQ(engine.frames[3].width, 180);
    engine.trackPointer(std::nullopt);
    EXPECT_TRUE(engine.isResting);
    EXPECT_EQ(engine.topClipIndex, -1);
}

TEST(ClipBarEngine, InvariantsHoldOverRandomInputs)
{
    // The fixed seed gives the same generator sequence on each run, so a failing round and step
    // can be found again with the same standard library.
    std::mt19937 random(7);
    std::uniform_int_distribution<int> counts(0, 60);
    // Widths may be zero or negative and counts may be 0, so inputs that give no layout are mixed
    // in with the usual ones.
    std::uniform_real_distribution<double> widths(-10, 2500);
    std::uniform_real_distribution<double> unit(0, 1);
    for (int round = 0; round < 300; ++round) {
        int count = counts(random);
        double width = widths(random);
        // The base size runs from 40 to 200 and the maximum from 100 to 200, drawn independently,
        // so the base can exceed the maximum.
        auto engine = configured(count, width, 40 + unit(random) * 160, 100 + unit(random) * 100);
        for (int step = 0; step < 40; ++step) {
            // Of the steps about 15 percent are key moves, 5 percent let the pointer leave, 2
            // percent change the number of clips and the rest move the pointer.
            double r = unit(random);
            if (r < 0.15)
                engine.moveKeyboardFocus(unit(random) < 0.5 ? -1 : 1);
            else if (r < 0.2)
                engine.trackPointer(std::nullopt);
            else if (r < 0.22)
                engine.configureClipLayout(counts(random), std::nullopt, width);
            else
                engine.trackPointer(Point {unit(random) * std::max(width, 1.0), unit(random) * 200});
            int n = engine.clipCount;
            // Without clips or a positive width there is no row to check; the step itself still
            // had to get through.
            if (n <= 0 || !(width > 0))
                continue;
            ASSERT_EQ(int(engine.frames.size()), n);
            ASSERT_GE(engine.topClipIndex, -1);
            ASSERT_LT(engine.topClipIndex, n);
            // Origins fall strictly as the index rises, so tiles never swap places or start at the
            // same point, whatever the input.
            for (int i = 0; i + 1 < n; ++i)
                ASSERT_GT(engine.frames[i].originX, engine.frames[i + 1].originX) << "round " << round << " step " << step;
            for (auto const& f : engine.frames) {
                ASSERT_DOUBLE_EQ(f.originY, engine.frames[0].originY);
                ASSERT_TRUE(std::isfinite(f.originX) && f.width > 0);
            }
        }
    }
}

}
