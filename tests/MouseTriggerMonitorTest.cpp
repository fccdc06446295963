/*
 * Runs the pointer triggers against an in-memory desktop, where pointer, modifier keys and clock
 * move only when a test moves them. A test sets the flags, places the pointer and advances the
 * scheduler; the monitor then looks at the pointer and calls back, and each callback adds a letter
 * to one string that the test compares. H, A and B come from the monitor, h and a from clicks on
 * an icon. The fixture is also the monitor's delegate and hands it the icons, which are null until
 * a test shows them.
 */
#include "support/InMemoryDesktop.h"
#include "support/InMemoryEventMonitors.h"
#include "support/InMemoryScreens.h"

#include "app/MouseTriggerMonitor.h"
#include "palettes/TriggerIconPanel.h"
#include "platform/KeyEvents.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using IconType = TriggerIconPanel::IconType;

// Every case runs twice: where the desktop reports pointer motion (the parameter is true)
// and where the monitor ticks instead.
struct MouseTriggerMonitorTest : ::testing::TestWithParam<bool>, MouseTriggerDelegate {
    // The monitor is given references to the desktop, screens and event monitors, so it is
    // declared after them and after the icons, and is destroyed before them.
    InMemoryDesktop desktop;
    InMemoryScreens screens;
    InMemoryEventMonitors monitors;
    std::unique_ptr<TriggerIconPanel> history;
    std::unique_ptr<TriggerIconPanel> archive;
    std::unique_ptr<MouseTriggerMonitor> monitor;
    // Grows through a test, so expected values are cumulative: "HH" means the history browser was
    // opened twice.
    std::string opened;

    TriggerIconPanel* historyTriggerIcon() const override { return history.get(); }
    TriggerIconPanel* archiveTriggerIcon() const override { return archive.get(); }

    // Also called by hand between the cases of a table, so it puts back the log, pointer and
    // preferences and builds a new monitor. The clock and any icons carry over.
    void SetUp() override
    {
        opened.clear();
        screens.pointer = InMemoryScreens().pointer;
        monitors.reportsPointer = GetParam();
        desktop.prefs.openOnShiftMouse = true;
        desktop.prefs.browserOpenOnMouse = true;
        monitor = std::make_unique<MouseTriggerMonitor>(desktop.scheduler, screens, monitors, desktop.prefs);
        // The delegate and callbacks are in place before monitoring starts, so nothing fires into
        // an empty callback.
        monitor->delegate = this;
        monitor->onShowHistoryBrowser = [this] { opened += "H"; };
        monitor->onShowArchiveBrowser = [this] { opened += "A"; };
        monitor->onToggleBrowsers = [this] { opened += "B"; };
        monitor->installFlagsMonitors();
        monitor->startTimer();
        desktop.scheduler.runPending();
    }
    // Shows the icon as the presenters do, then tells the monitor.
    void show(std::unique_ptr<TriggerIconPanel>& field, IconType type)
    {
        // The context takes a function that returns the click handler. The handler logs in lower
        // case, which tells a click from a hover or an edge.
        field = std::make_unique<TriggerIconPanel>(type, TriggerIconPanel::Context {desktop.prefs, screens, [this] {
            return std::function<void(IconType)>([this](IconType t) { opened += t == IconType::history ? "h" : "a"; });
        }});
        // The icon is on screen before updateTimer is called, since a hidden icon gives the
        // monitor no reason to tick.
        field->orderFront();
        monitor->updateTimer();
    }
    void flags(std::uint64_t f) { monitors.flagsGlobally(f, desktop.scheduler.now()); }
    // The pointer moves to x and rests there for one tick.
    void at(double x, double y = 400)
    {
        // The position is set before the motion is reported, because the monitor reads it from the
        // screens. Where motion is not reported, the tick within the next 0.1 s finds it.
        screens.pointer = {x, y};
        monitors.pointerMoved(desktop.scheduler.now());
        desktop.scheduler.advance(0.1);
    }
};

INSTANTIATE_TEST_SUITE_P(Motion, MouseTriggerMonitorTest, ::testing::Bool(),
    [](auto const& info) { return info.param ? "followingMotion" : "ticking"; });

TEST_P(MouseTriggerMonitorTest, EdgesOpenOncePerEntryThroughOneThrottle)
{
    // The expected text is the whole log after the step. The edge zone is 2 wide and its border is
    // outside: x 1 and 1279 fire, 2 and 1278 do not. Each step takes 0.1 s, so coming back after
    // one step away falls inside the half-second throttle, while four steps away bring the return
    // to 0.5 s. An arrival without a modifier uses up that entry, so pressing shift afterwards
    // opens nothing.
    struct Step {
        std::uint64_t flags;
        double x;
        char const* opened;
    };
    struct Case {
        char const* name;
        std::vector<Step> steps;
    } cases[] = {
        {"shift and command at the left edge open only the history browser",
            {{ModifierFlag::shift | ModifierFlag::command, 1, "H"}, {ModifierFlag::shift | ModifierFlag::command, 500, "H"}}},
        {"shift at the right edge opens the archive browser", {{ModifierFlag::shift, 1279, "A"}}},
        {"command shows the clip bar", {{ModifierFlag::command, 0, "B"}}},
        {"staying at the edge does not trigger again", {{ModifierFlag::shift, 1, "H"}, {ModifierFlag::shift, 1, "H"}, {ModifierFlag::shift, 0.5, "H"}}},
        {"shift pressed while already at the edge opens nothing", {{0, 1, ""}, {ModifierFlag::shift, 1, ""}, {ModifierFlag::shift, 1, ""}}},
        {"leaving and coming back within half a second is dropped", {{ModifierFlag::shift, 1, "H"}, {ModifierFlag::shift, 600, "H"}, {ModifierFlag::shift, 1, "H"}}},
        {"coming back later opens again",
            {{ModifierFlag::shift, 1, "H"}, {ModifierFlag::shift, 600, "H"}, {ModifierFlag::shift, 600, "H"}, {ModifierFlag::shift, 600, "H"},
                {ModifierFlag::shift, 600, "H"}, {ModifierFlag::shift, 1, "HH"}}},
        {"no modifier, nothing", {{0, 1, ""}, {0, 1279, ""}}},
        {"inside the zone only below the threshold", {{ModifierFlag::shift, 2, ""}, {ModifierFlag::shift, 1278, ""}}},
    };
    for (auto const& c : cases) {
        // A new monitor has no memory of the last case's firing time or of the edge it was at.
        SetUp();
        for (auto const& step : c.steps) {
            flags(step.flags);
            at(step.x);
            EXPECT_EQ(opened, step.opened) << c.name << " at x " << step.x;
        }
    }
}

TEST_P(MouseTriggerMonitorTest, EdgeSettingsGateTheirTriggers)
{
    // With both keys held shift normally wins. Turned off, it lets command through, hence B.
    desktop.prefs.openOnShiftMouse = false;
    flags(ModifierFlag::shift | ModifierFlag::command);
    at(1);
    EXPECT_EQ(opened, "B");
    desktop.prefs.browserOpenOnMouse = false;
    desktop.prefs.openOnShiftMouse = true;
    // Five rests of 0.1 s take the pointer off the edge and outlast the throttle, so only the
    // settings decide what the right edge does.
    at(600);
    at(600);
    at(600);
    at(600);
    at(600);
    at(1279);
    EXPECT_EQ(opened, "BA");
}

TEST_P(MouseTriggerMonitorTest, TheEdgeZoneComesFromTheStoredThresholdWithZeroMeaningTwo)
{
    // A missing value and a stored zero both read as 2, so the zone cannot be switched off through
    // this setting. With 20 stored, x 19 is inside.
    EXPECT_EQ(MouseTriggerMonitor::edgeThresholdFrom(desktop.defaults), 2.0) << "missing";
    desktop.defaults.setDouble(0, QStringLiteral("edgeThreshold"));
    EXPECT_EQ(MouseTriggerMonitor::edgeThresholdFrom(desktop.defaults), 2.0);
    desktop.defaults.setDouble(20, QStringLiteral("edgeThreshold"));
    monitor->edgeThreshold = MouseTriggerMonitor::edgeThresholdFrom(desktop.defaults);
    flags(ModifierFlag::shift);
    at(19);
    EXPECT_EQ(opened, "H");
}

TEST_P(MouseTriggerMonitorTest, RestingOnAVisibleIconOpensItsBrowserAndHidesTheEdges)
{
    show(history, IconType::history);
    show(archive, IconType::archive);
    auto onIcon = [](TriggerIconPanel const& p) { return p.frame().center(); };
    // A fires at once. The history icon is reached 0.1 s later, inside the throttle shared by all
    // triggers, and fires during the next 0.5 s without the pointer moving again.
    at(onIcon(*archive).x(), onIcon(*archive).y());
    EXPECT_EQ(opened, "A");
    at(onIcon(*history).x(), onIcon(*history).y());
    EXPECT_EQ(opened, "A") << "within half a second of the last";
    desktop.scheduler.advance(0.5);
    EXPECT_EQ(opened, "AH");

    // An icon at the screen's edge holds the pointer: the edge test does not run.
    history->mouseDown();
    // The drag carries the icon to the left edge, under the pointer. With shift held the edge
    // would open the same browser, but only once per entry, whereas a resting pointer on an icon
    // repeats: twice in the second that follows.
    screens.pointer = {0, 400};
    history->mouseDragged(screens.pointer);
    flags(ModifierFlag::shift);
    opened.clear();
    desktop.scheduler.advance(1);
    EXPECT_EQ(opened, "HH");

    // With the icon hidden, the pointer leaves and waits out the throttle. Back at x 0 it adds one
    // H, and the further second adds none, as an icon would have done.
    history->orderOut();
    at(600);
    desktop.scheduler.advance(1);
    at(0);
    desktop.scheduler.advance(1);
    EXPECT_EQ(opened, "HHH") << "a hidden icon lets the edge fire once";
}

TEST_P(MouseTriggerMonitorTest, ClickToOpenTurnsHoverOffButNotTheEdges)
{
    desktop.prefs.mouseClickToOpen = true;
    show(history, IconType::history);
    at(history->frame().center().x(), history->frame().center().y());
    // A full second is longer than the throttle, so the silence comes from the setting.
    desktop.scheduler.advance(1);
    EXPECT_EQ(opened, "");
    flags(ModifierFlag::shift);
    at(1);
    EXPECT_EQ(opened, "H");
}

TEST_P(MouseTriggerMonitorTest, AfterAClickHoverWaitsUntilThePointerHasLeftTheIcon)
{
    desktop.prefs.mouseClickToClose = true;
    show(history, IconType::history);
    auto centre = history->frame().center();
    // A press and release without a drag is a click. The two seconds on the icon afterwards are
    // well past the throttle, so it is the click that holds hover back until the pointer has been
    // elsewhere.
    history->mouseDown();
    history->mouseUp();
    EXPECT_EQ(opened, "h") << "the click toggled the browser";
    at(centre.x(), centre.y());
    desktop.scheduler.advance(2);
    EXPECT_EQ(opened, "h") << "the window the click closed stays closed";
    at(600);
    at(centre.x(), centre.y());
    EXPECT_EQ(opened, "hH") << "coming back opens it";
}

TEST_P(MouseTriggerMonitorTest, TicksOnlyWhileATriggerCanFire)
{
    if (GetParam())
        GTEST_SKIP() << "following motion, the monitor never ticks at rest";
    EXPECT_TRUE(monitor->isTicking());
    desktop.prefs.openOnShiftMouse = false;
    desktop.prefs.browserOpenOnMouse = false;
    // The monitor learns of a changed preference through work queued on the scheduler, so the
    // queue is run before its state is read. Showing or hiding an icon is told to it by
    // updateTimer instead.
    desktop.scheduler.runPending();
    EXPECT_FALSE(monitor->isTicking()) << "both edges off, no icon";
    show(history, IconType::history);
    EXPECT_TRUE(monitor->isTicking()) << "an icon that opens on hover";
    desktop.prefs.mouseClickToOpen = true;
    desktop.scheduler.runPending();
    EXPECT_FALSE(monitor->isTicking()) << "icons that only open on click";
    desktop.prefs.mouseClickToOpen = false;
    desktop.scheduler.runPending();
    EXPECT_TRUE(monitor->isTicking());
    history->orderOut();
    monitor->updateTimer();
    EXPECT_FALSE(monitor->isTicking()) << "a hidden icon";
    // Stopping also removes the event monitors, and a preference turned on later does not start
    // the ticking again.
    monitor->stop();
    desktop.prefs.openOnShiftMouse = true;
    desktop.scheduler.runPending();
    EXPECT_FALSE(monitor->isTicking()) << "stopped stays stopped";
    EXPECT_FALSE(monitors.hasAnyMonitor());
}

TEST_P(MouseTriggerMonitorTest, NothingFiresWhileAMenuIsOpenOrWithoutAScreen)
{
    bool menuOpen = true;
    monitor->isMenuOpen = [&] { return menuOpen; };
    flags(ModifierFlag::shift);
    at(1);
    EXPECT_EQ(opened, "");
    // The pointer stays at x 1 throughout. Looks made while a menu is open or without a screen do
    // not use up the entry, so the edge still fires once both obstacles are gone.
    menuOpen = false;
    screens.main.reset();
    at(1);
    EXPECT_EQ(opened, "");
    screens.main = InMemoryScreens().main;
    at(1);
    EXPECT_EQ(opened, "H");
}


TEST_P(MouseTriggerMonitorTest, AtRestThePointerIsNotAskedFor)
{
    if (!GetParam())
        GTEST_SKIP() << "the ticking monitor asks every check interval";
    show(history, IconType::history);
    // One second lets the looks caused by starting up and showing the icon finish before the
    // queries are counted.
    desktop.scheduler.advance(1);
    int const before = screens.pointerQueries;
    desktop.scheduler.advance(600);
    EXPECT_EQ(screens.pointerQueries, before) << "edges and an icon on, nobody moving";
    EXPECT_FALSE(monitor->isTicking());
}

TEST_P(MouseTriggerMonitorTest, MotionIsLookedAtOncePerIntervalAndWhereItStops)
{
    if (!GetParam())
        GTEST_SKIP() << "motion is not reported";
    desktop.scheduler.advance(1);
    flags(ModifierFlag::shift);
    int const before = screens.pointerQueries;
    // Fifty motion events within 0.1 s, from the middle to the left edge.
    for (int i = 0; i < 50; ++i) {
        // The last position is 600 - 49 * 12.5 = -12.5, which still counts as the left edge. The
        // fifty waits add up to 0.099 s, just short of one interval, so only the look at x 600 has
        // happened when the loop ends.
        screens.pointer = {600.0 - i * 12.5, 400};
        monitors.pointerMoved(desktop.scheduler.now());
        desktop.scheduler.advance(0.099 / 50);
    }
    EXPECT_EQ(screens.pointerQueries - before, 1) << "the first motion at once, the rest wait";
    EXPECT_EQ(opened, "");
    // The delayed look is what catches the final position, as no further motion comes to report
    // it.
    desktop.scheduler.advance(0.1);
    EXPECT_EQ(screens.pointerQueries - before, 2);
    EXPECT_EQ(opened, "H") << "where the pointer stopped is seen";
    desktop.scheduler.advance(10);
    EXPECT_EQ(screens.pointerQueries - before, 2) << "at rest again";
}

TEST_P(MouseTriggerMonitorTest, APointerRestingOnAnIconFiresAgainAfterTheThrottleUntilItLeaves)
{
    show(history, IconType::history);
    auto centre = history->frame().center();
    // Firings come at least 0.5 s apart, at about 0, 0.5 and 1.0 s. The log is read at 0.1, 0.7
    // and 1.3 s, before a fourth could be due.
    at(centre.x(), centre.y());
    EXPECT_EQ(opened, "H");
    desktop.scheduler.advance(0.6);
    EXPECT_EQ(opened, "HH") << "no motion, yet the resting pointer fires again";
    desktop.scheduler.advance(0.6);
    EXPECT_EQ(opened, "HHH");
    at(600);
    desktop.scheduler.advance(5);
    EXPECT_EQ(opened, "HHH");
    // Without motion reports the monitor goes on ticking for the edges, so this holds only where
    // motion is followed.
    if (GetParam()) {
        EXPECT_FALSE(monitor->isTicking()) << "off the icon the pointer is not watched";
    }
}

TEST_P(MouseTriggerMonitorTest, AnIconThatAppearsUnderAStillPointerFires)
{
    desktop.scheduler.advance(1);
    // Where the history icon is placed by default, by the screen's top right corner.
    screens.pointer = {1235, 731};
    // No motion is reported here: showing the icon must itself make the monitor look at the
    // pointer.
    show(history, IconType::history);
    // Stops the test if the icon's default place does not cover the point, since a missing H would
    // then say nothing about the monitor.
    ASSERT_TRUE(history->frame().contains(screens.pointer));
    desktop.scheduler.advance(0.1);
    EXPECT_EQ(opened, "H");
}

}
