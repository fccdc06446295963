/*
 * Drives a TriggerIconPanel without a real desktop: preferences, stored defaults and screens live
 * in memory, and the window only records the frames it is given. The tests call the mouse methods
 * directly and then read the panel's frame, the recorded frames, the stored position and the list
 * of toggles. Coordinates have y growing upwards, so the topLeft of a frame is its lower left
 * corner on the screen. Removing the main screen part way through a test shows what the panel does
 * without one.
 */
#include "support/InMemoryDesktop.h"
#include "support/InMemoryScreens.h"

#include "palettes/TriggerIconPanel.h"

#include <QVariantList>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <vector>

namespace {

using IconType = TriggerIconPanel::IconType;

// The panel takes ownership of the window, so the frames go to a vector held by the fixture, which
// outlives panels created in a test.
struct RecordingWindow final : TriggerIconPanel::Window {
    std::vector<QRectF>* frames;
    explicit RecordingWindow(std::vector<QRectF>* frames) : frames(frames) {}
    void setFrame(QRectF const& frame) override { frames->push_back(frame); }
    void orderFront() override { }
    void orderOut() override { }
};

struct TriggerIconPanelTest : ::testing::Test {
    InMemoryDesktop desktop;
    InMemoryScreens screens;
    // When false, the provider passed to the panel returns an empty std::function, which stands
    // for nobody listening.
    bool delegatePresent = true;
    std::vector<IconType> toggled;
    std::vector<QRectF> frames;

    std::unique_ptr<TriggerIconPanel> make(IconType type = IconType::history)
    {
        auto panel = std::make_unique<TriggerIconPanel>(type, TriggerIconPanel::Context {desktop.prefs, screens, [this] {
            return delegatePresent ? std::function<void(IconType)>([this](IconType t) { toggled.push_back(t); }) : nullptr;
        }});
        panel->setWindow(std::make_unique<RecordingWindow>(&frames));
        return panel;
    }
    // Reads the stored place through the static function, without building a panel.
    QPointF origin(IconType type) { return TriggerIconPanel::savedOrigin(type, desktop.defaults, screens); }
};

TEST_F(TriggerIconPanelTest, SavedOriginIsTwoFiniteNumbersElseTheDefaultPlace)
{
    double nan = std::numeric_limits<double>::quiet_NaN();
    double inf = std::numeric_limits<double>::infinity();
    struct Case {
        char const* name;
        std::optional<QVariant> stored;
        // The default place (1220, 716) leaves a 30 point icon 30 points from the right and top of
        // a visible frame ending at 1280 and 776. A stored value counts only if it is a list of
        // exactly two finite numbers, or texts that parse as such; it isn't moved back on screen,
        // as (9000, 9000) shows.
        QPointF expected;
    } cases[] = {
        {"missing", std::nullopt, {1220, 716}},
        {"stored as numbers", QVariantList {12.5, -40.0}, {12.5, -40}},
        {"stored as texts, as an ini file reads them back", QVariantList {QStringLiteral("3"), QStringLiteral("4.5")}, {3, 4.5}},
        {"far off every screen stays", QVariantList {9000.0, 9000.0}, {9000, 9000}},
        {"corrupt bytes", QVariant(QByteArray("\x04\x0bstreamtyped")), {1220, 716}},
        {"one number", QVariantList {3.0}, {1220, 716}},
        {"three numbers", QVariantList {1.0, 2.0, 3.0}, {1220, 716}},
        {"not a number", QVariantList {nan, 5.0}, {1220, 716}},
        {"infinite", QVariantList {5.0, inf}, {1220, 716}},
        {"a word", QVariantList {QStringLiteral("left"), 5.0}, {1220, 716}},
    };
    for (auto const& c : cases) {
        // Clears the previous case's value, otherwise "missing" would depend on the order of the
        // table.
        desktop.defaults.removeObject(TriggerIconPanel::positionKey(IconType::history));
        if (c.stored)
            desktop.defaults.setObject(*c.stored, TriggerIconPanel::positionKey(IconType::history));
        EXPECT_EQ(origin(IconType::history), c.expected) << c.name;
    }
    EXPECT_EQ(origin(IconType::archive), QPointF(1220, 676)) << "the archive icon 40 points lower";
    screens.main.reset();
    EXPECT_EQ(origin(IconType::archive), QPointF(500, 500)) << "no screen";
    // Pinned as a literal because positions already stored are found only under this exact key.
    EXPECT_EQ(TriggerIconPanel::positionKey(IconType::archive), QStringLiteral("triggerPoint_BrimvaleArchive.icns"));
}

TEST_F(TriggerIconPanelTest, SideFollowsTheScalingWithinBounds)
{
    double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        double scaling;
        double side;
    } cases[] = {{1, 30}, {2, 60}, {0, 30}, {-3, 30}, {nan, 30}, {0.01, 15}, {1000, 120}};
    // The side is 30 times the scaling, with the scaling kept between 0.5 and 4: 0.01 gives 15 and
    // 1000 gives 120. Zero, negative values and NaN count as 1 and are not clamped to the lower
    // bound.
    for (auto c : cases) {
        desktop.prefs.triggerScaling = c.scaling;
        EXPECT_EQ(make()->frame().size(), QSizeF(c.side, c.side)) << c.scaling;
    }
}

TEST_F(TriggerIconPanelTest, ADragCentresTheIconUnderThePointerWithinTheMainScreensVisibleFrame)
{
    // The origin is the pointer less half the side, 15, and then clamped so that the whole icon
    // stays visible. A pointer at x = 1279 gives 1264, cut to 1280 - 30 = 1250; y = 799 gives 784,
    // cut to 746; y = -50 gives -65, raised to 0.
    struct Case {
        QPointF pointer;
        QPointF origin;
    } cases[] = {
        {{400, 300}, {385, 285}},
        {{2, 300}, {0, 285}},
        {{1279, 300}, {1250, 285}},
        {{400, 799}, {385, 746}},
        {{400, -50}, {385, 0}},
        {{1900, 900}, {1250, 746}},
    };
    auto panel = make();
    for (auto c : cases) {
        panel->mouseDown();
        panel->mouseDragged(c.pointer);
        EXPECT_EQ(panel->frame().topLeft(), c.origin) << c.pointer.x() << "," << c.pointer.y();
        EXPECT_EQ(frames.back(), panel->frame()) << "the window follows";
    }
    // The drag from the last case is still under way, so the same pointer can be sent again: 1900
    // - 15 and 900 - 15, now without limits.
    screens.main.reset();
    panel->mouseDragged({1900, 900});
    EXPECT_EQ(panel->frame().topLeft(), QPointF(1885, 885)) << "no screen, no clamp";
}

TEST_F(TriggerIconPanelTest, PressDragReleaseMovesAndSavesWhileAClickTogglesOnlyWhenAskedAndSomeoneListens)
{
    // Either click preference is enough for a toggle, but a listener is needed as well. A drag
    // saves the position and never toggles, whatever the preferences and with or without a
    // listener.
    struct Case {
        bool clickToOpen, clickToClose, delegate, drag;
        bool toggles, saves;
    } cases[] = {
        {false, false, true, false, false, false},
        {true, false, true, false, true, false},
        {false, true, true, false, true, false},
        {true, true, true, false, true, false},
        {true, false, false, false, false, false},
        {true, true, true, true, false, true},
        {false, false, true, true, false, true},
        {true, false, false, true, false, true},
    };
    for (auto c : cases) {
        auto where = ::testing::Message() << c.clickToOpen << c.clickToClose << c.delegate << c.drag;
        // A position saved by an earlier drag case would make a later click look as if it had
        // saved one.
        desktop.defaults.removeObject(TriggerIconPanel::positionKey(IconType::archive));
        desktop.prefs.mouseClickToOpen = c.clickToOpen;
        desktop.prefs.mouseClickToClose = c.clickToClose;
        delegatePresent = c.delegate;
        toggled.clear();
        auto panel = make(IconType::archive);
        panel->mouseDown();
        if (c.drag)
            panel->mouseDragged({100, 100});
        panel->mouseUp();
        EXPECT_FALSE(panel->isDragging) << where;
        EXPECT_EQ(toggled, c.toggles ? std::vector {IconType::archive} : std::vector<IconType> {}) << where;
        EXPECT_EQ(desktop.defaults.hasStoredValue(TriggerIconPanel::positionKey(IconType::archive)), c.saves) << where;
        if (c.saves) {
            EXPECT_EQ(origin(IconType::archive), QPointF(85, 85)) << where << " a new panel starts where the drag ended";
        }
        // Only a click that toggled makes hovering wait until the pointer has left; a drag or an
        // ignored click doesn't.
        EXPECT_EQ(panel->hoverWaitsForPointerToLeave(), c.toggles) << where;
    }
}

TEST_F(TriggerIconPanelTest, AMouseDownForgetsAnEarlierDrag)
{
    desktop.prefs.mouseClickToOpen = true;
    auto panel = make();
    // This drag gets no mouseUp, so its state is left over. If mouseDown didn't clear it, the
    // release below would save a position instead of toggling.
    panel->mouseDragged({100, 100});
    panel->mouseDown();
    panel->mouseUp();
    EXPECT_EQ(toggled.size(), 1u);
    EXPECT_FALSE(desktop.defaults.hasStoredValue(TriggerIconPanel::positionKey(IconType::history)));
}

}
