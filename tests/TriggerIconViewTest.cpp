/*
 * Tests how the trigger icon is drawn and how its widget passes mouse input on. The fixture builds
 * a panel and installs a TriggerIconView as its window, so events sent to the widget reach the
 * panel and the panel's moves come back as widget geometry. Colours, sizes and the hover animation
 * are read from TriggerIconLook directly, and rendered images are checked by counting or sampling
 * pixels. The widgets need a QApplication to exist before the tests run.
 */
#include "support/InMemoryDesktop.h"
#include "support/InMemoryScreens.h"

#include "palettes/TriggerIconLook.h"
#include "palettes/ui/TriggerIconView.h"

#include <QApplication>
#include <QMouseEvent>

#include <gtest/gtest.h>

#include <limits>
#include <optional>

namespace {

using IconType = TriggerIconPanel::IconType;

struct TriggerIconViewTest : ::testing::Test {
    InMemoryDesktop desktop;
    InMemoryScreens screens;
    int toggles = 0;

    // The view is built on an existing panel and then handed to it as its window, so the panel
    // must come first and owns the view afterwards. The compositing flag decides whether the view
    // may draw itself translucent.
    std::unique_ptr<TriggerIconPanel> make(IconType type, bool compositing = false)
    {
        auto panel = std::make_unique<TriggerIconPanel>(type, TriggerIconPanel::Context {desktop.prefs, screens, [this] {
            return std::function<void(IconType)>([this](IconType) { ++toggles; });
        }});
        auto view = std::make_unique<TriggerIconView>(*panel, desktop.prefs, TriggerIconView::Desktop {{}, compositing});
        panel->setWindow(std::move(view));
        return panel;
    }
    // The unchecked cast holds only for panels from make(), whose window is a TriggerIconView.
    static TriggerIconView& view(TriggerIconPanel& panel) { return static_cast<TriggerIconView&>(*panel.window()); }
    // Counts nearly opaque pixels whose channels each differ from the colour by less than 40,
    // which allows for blended edges: for a red of 200, values from 161 to 239 match. The alpha
    // limit keeps fully transparent pixels, which read as black, out of a count for black.
    static int pixelsLike(QImage const& image, QColor const& colour)
    {
        int count = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                QColor c = image.pixelColor(x, y);
                if (c.alpha() > 200 && std::abs(c.red() - colour.red()) < 40 && std::abs(c.green() - colour.green()) < 40
                    && std::abs(c.blue() - colour.blue()) < 40)
                    ++count;
            }
        return count;
    }
    // A mouse event at the middle of the widget, or at a place of the desktop (y downwards).
    void send(QWidget& widget, QEvent::Type type, Qt::MouseButtons buttons, std::optional<QPointF> global = {})
    {
        QPointF at(widget.width() / 2.0, widget.height() / 2.0);
        // A given desktop place is also mapped to widget coordinates, so both positions in the
        // event agree. The button is the one that changed, while buttons holds those still down;
        // that is why a release passes NoButton.
        QMouseEvent event(type, global ? widget.mapFromGlobal(*global) : at, global.value_or(widget.mapToGlobal(at)), Qt::LeftButton,
            buttons, Qt::NoModifier);
        QApplication::sendEvent(&widget, &event);
    }
};

TEST_F(TriggerIconViewTest, LetterColourFollowsTheStyleAndTheBackgroundsLuminance)
{
    desktop.prefs.setHistoryFocusColor(QColor(200, 30, 30));
    desktop.prefs.setArchiveFocusColor(QColor(30, 30, 200));
    // Styles 0 and 1 use the focus colour of the icon's type and ignore the background. Style 2
    // picks black on the light (240, 240, 240) and white on the dark (20, 20, 60), and the unknown
    // value -7 is handled like it.
    struct Case {
        std::int64_t style;
        QColor background;
        IconType type;
        TriggerIconLook::Style drawn;
        QColor letter;
    } cases[] = {
        {1, Qt::white, IconType::history, TriggerIconLook::Style::clipboard, QColor(200, 30, 30)},
        {1, Qt::black, IconType::archive, TriggerIconLook::Style::clipboard, QColor(30, 30, 200)},
        {0, Qt::white, IconType::archive, TriggerIconLook::Style::circle, QColor(30, 30, 200)},
        {2, QColor(240, 240, 240), IconType::history, TriggerIconLook::Style::circle, Qt::black},
        {2, QColor(20, 20, 60), IconType::history, TriggerIconLook::Style::circle, Qt::white},
        {-7, QColor(20, 20, 60), IconType::archive, TriggerIconLook::Style::circle, Qt::white},
    };
    for (auto const& c : cases) {
        desktop.prefs.floatingIconStyle = c.style;
        desktop.prefs.setBackgroundColor(c.background);
        TriggerIconLook look(c.type, desktop.prefs);
        EXPECT_EQ(look.style(), c.drawn) << c.style;
        EXPECT_EQ(look.letterColor(), c.letter) << c.style;
        auto panel = make(c.type);
        EXPECT_GT(pixelsLike(view(*panel).render(1.0), c.letter), 8) << "the letter is drawn in its colour, style " << c.style;
    }
}

TEST_F(TriggerIconViewTest, CircleFillTakesTheOpacityOnlyWhereACompositorShowsIt)
{
    desktop.prefs.floatingIconStyle = 2;
    desktop.prefs.setBackgroundColor(QColor(40, 120, 60));
    desktop.prefs.triggerAlpha = 0.5;
    // The look reports the opacity in both situations; it is the view that drops it when there is
    // no compositor.
    EXPECT_NEAR(TriggerIconLook(IconType::history, desktop.prefs).fillColor().alphaF(), 0.5, 0.01);
    auto opaque = make(IconType::history, false);
    QImage drawn = view(*opaque).render(1.0);
    // The point lies halfway down and 7 pixels left of the centre, within the circle's fill.
    EXPECT_EQ(drawn.pixelColor(8, 15).alpha(), 255) << "drawn opaque without a compositor";
    // Without a compositor the corners can't be transparent, so a mask has to cut the window to
    // shape. With one, the transparent pixels do that and no mask is set.
    EXPECT_FALSE(view(*opaque).mask().isEmpty()) << "and shaped to the circle";
    auto translucent = make(IconType::history, true);
    auto alpha = view(*translucent).render(1.0).pixelColor(8, 15).alphaF();
    // A range and not exactly 0.5, since the shadow beneath the half transparent fill adds to the
    // alpha.
    EXPECT_GT(alpha, 0.4);
    EXPECT_LT(alpha, 0.8) << "the desktop shows through fill and shadow";
    EXPECT_TRUE(view(*translucent).mask().isEmpty());
}

TEST_F(TriggerIconViewTest, ScalingIsClampedAtTheDrawingToo)
{
    double nan = std::numeric_limits<double>::quiet_NaN();
    // The side is 28 times the scaling, under the same bounds of 0.5 and 4 as the panel's 30 point
    // side, so 1e6 gives 112 and 0.001 gives 14. With different bounds the drawing could outgrow
    // its window.
    struct Case {
        double scaling;
        double side;
    } cases[] = {{1, 28}, {2, 56}, {0, 28}, {-1, 28}, {nan, 28}, {1e6, 112}, {0.001, 14}};
    for (auto c : cases) {
        desktop.prefs.triggerScaling = c.scaling;
        EXPECT_EQ(TriggerIconLook(IconType::history, desktop.prefs).iconSide(), c.side) << c.scaling;
    }
}

TEST_F(TriggerIconViewTest, HoverGrowsTheIconOnASpringAndBack)
{
    TriggerIconLook look(IconType::history, desktop.prefs);
    std::vector<bool> told;
    look.onMouseHover = [&](bool h) { told.push_back(h); };
    look.setHovering(true);
    look.advance(0.1);
    EXPECT_GT(look.scale(), 1.0);
    EXPECT_LT(look.scale(), 1.1);
    // Long enough for the spring to settle. The exact comparison with 1.1 needs the scale to land
    // on its target and stop, not merely come close; a scale that only crept nearer would keep the
    // animation going.
    look.advance(2);
    EXPECT_EQ(look.scale(), 1.1);
    EXPECT_FALSE(look.isAnimating());
    look.setHovering(false);
    EXPECT_TRUE(look.isAnimating());
    look.advance(2);
    EXPECT_EQ(look.scale(), 1.0);
    // The callback fires once for each change of hovering; advancing the animation adds no calls.
    EXPECT_EQ(told, (std::vector {true, false}));

    desktop.prefs.floatingIconStyle = 1;
    auto panel = make(IconType::archive);
    // Rendering takes the scale as an argument, so the two sizes can be compared without running
    // the animation.
    auto still = view(*panel).render(1.0);
    auto grown = view(*panel).render(1.1);
    EXPECT_LT(pixelsLike(still, QColor(0xb0, 0x7d, 0x4a)), pixelsLike(grown, QColor(0xb0, 0x7d, 0x4a))) << "the board grows";
}

TEST_F(TriggerIconViewTest, TheMouseReachesThePanel)
{
    desktop.prefs.mouseClickToOpen = true;
    auto panel = make(IconType::history);
    auto& widget = view(*panel);
    panel->orderFront();
    EXPECT_TRUE(widget.isVisible());
    // Together with the flag below this keeps the icon from taking the focus from the application
    // being used, both when it appears and when it is clicked.
    EXPECT_TRUE(widget.testAttribute(Qt::WA_ShowWithoutActivating));
    EXPECT_TRUE(widget.windowFlags() & Qt::WindowDoesNotAcceptFocus);
    EXPECT_TRUE(widget.windowFlags() & Qt::WindowStaysOnTopHint);
    send(widget, QEvent::MouseButtonPress, Qt::LeftButton);
    send(widget, QEvent::MouseButtonRelease, Qt::NoButton);
    EXPECT_EQ(toggles, 1) << "a click";

    // The drag follows where each event found the pointer, not where it is when the event is
    // handled: a later event at the same place may never come.
    auto main = QGuiApplication::primaryScreen()->geometry();
    // Placed away from the event on purpose: a panel that asked for the current pointer would end
    // at (585, 485) instead.
    screens.pointer = {600, 500};
    send(widget, QEvent::MouseButtonPress, Qt::LeftButton);
    // Qt counts y downwards from the top, so height - 300 is 300 in the panel's upward
    // coordinates. Less half of the 30 point side, the origin becomes (185, 285).
    send(widget, QEvent::MouseMove, Qt::LeftButton, QPointF(200, main.height() - 300));
    send(widget, QEvent::MouseButtonRelease, Qt::NoButton);
    EXPECT_EQ(toggles, 1) << "a drag is no click";
    EXPECT_EQ(panel->frame().topLeft(), QPointF(185, 285));
    // The top edge in Qt's coordinates is the height less the origin's y and the icon's own 30
    // points.
    EXPECT_EQ(widget.geometry(), QRect(185, main.height() - 285 - 30, 30, 30)) << "the window follows, y downwards";
    EXPECT_TRUE(desktop.defaults.hasStoredValue(TriggerIconPanel::positionKey(IconType::history)));
    panel->orderOut();
    EXPECT_FALSE(widget.isVisible());
}

}
