/*
 * Drives the Command-V gesture and the watch for Command's release on an in-memory desktop with a
 * hand-moved clock, so delays are checked without waiting. Presses go straight to CommandVMonitor,
 * while key and modifier events are fed in through the in-memory monitors. The gesture calls its
 * delegate, which logs the call and starts or stops the release watch. Tests compare that log in
 * full, so an extra call fails as surely as a lacking one.
 */
#include "app/ClipBarCommandReleaseMonitor.h"
#include "app/CommandKeyState.h"
#include "app/CommandVMonitor.h"
#include "platform/KeyEvents.h"

#include "support/InMemoryDesktop.h"
#include "support/InMemoryEventMonitors.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace {

constexpr std::uint64_t cmd = ModifierFlag::command;
constexpr std::uint64_t opt = ModifierFlag::option;
constexpr std::uint64_t ctl = ModifierFlag::control;
constexpr std::uint64_t shift = ModifierFlag::shift;

// Plays the application delegate's part: the release watch restarts and stops as the
// gesture asks, and every call is written down.
struct GestureDelegate final : CommandVMonitorDelegate, ClipBarCommandReleaseMonitorDelegate {
    explicit GestureDelegate(ClipBarCommandReleaseMonitor& release) : release(release) { }

    void showClipBarFromCommandV() override { log.push_back("show"); }
    void moveClipBarFocus(int step) override { log.push_back("focus " + std::to_string(step)); }
    void beginCommandReleaseWatch() override
    {
        log.push_back("watch");
        release.restartWatch();
    }
    void hideClipBarFromCommandV() override
    {
        log.push_back("hide");
        release.stop();
    }
    // Only logged and not passed on to CommandVMonitor, so tests that end a gesture call
    // releaseCommand or send modifier flags themselves.
    void handleCommandReleased() override { log.push_back("released"); }

    ClipBarCommandReleaseMonitor& release;
    std::vector<std::string> log;
};

using Log = std::vector<std::string>;

// Member order matters: release is built on the monitors and scheduler declared above it, the
// delegate refers to release, and the gesture monitor, declared last, is destroyed first while all
// it was given still exists.
struct GestureRig {
    InMemoryDesktop desktop;
    InMemoryEventMonitors monitors;
    ClipBarCommandReleaseMonitor release {monitors, desktop.scheduler};
    GestureDelegate delegate {release};
    std::optional<CommandVMonitor> monitor;

    // The settings go in before the monitor is built, as it is handed the same prefs object.
    // runPending then carries out work queued up to here, so tests start from a settled state.
    void make(std::int64_t mode, double fadeInDelay = 0.5)
    {
        desktop.prefs.clipBrowserOpenMode = mode;
        desktop.prefs.fadeInDelay = fadeInDelay;
        release.setDelegate(&delegate);
        monitor.emplace(monitors, desktop.accessibility, desktop.keyEvents, desktop.scheduler, desktop.prefs, &delegate);
        desktop.scheduler.runPending();
    }

    // The user holds Command and presses V; answers whether the press went to the clip bar.
    bool pressCommandV()
    {
        // Stays set after the press: Command counts as held until releaseCommand or the test
        // itself clears it, and a pending hold looks at this when its time comes.
        desktop.keyEvents.heldFlags = cmd;
        return monitor->handleCommandV();
    }
    void releaseCommand()
    {
        desktop.keyEvents.heldFlags = 0;
        monitor->handleCommandReleased();
    }
    double now() const { return desktop.scheduler.now(); }
};

struct GestureFixture : ::testing::Test, GestureRig { };

}

// The first V only starts the release watch and is not claimed, the second opens the bar, and the
// third moves the focus by -1.
TEST_F(GestureFixture, RepeatedVOpensTheBarOnTheSecondVAndMovesFocusAfter)
{
    make(CommandVMonitor::repeatedV);

    EXPECT_FALSE(pressCommandV());
    EXPECT_EQ(delegate.log, Log({"watch"}));
    EXPECT_TRUE(release.isWatching());

    EXPECT_TRUE(pressCommandV());
    EXPECT_TRUE(monitor->clipBarShownByCommandV());
    EXPECT_TRUE(pressCommandV());
    EXPECT_EQ(delegate.log, Log({"watch", "show", "focus -1"}));

    releaseCommand();
    EXPECT_EQ(delegate.log.back(), "hide");
    EXPECT_FALSE(monitor->clipBarShownByCommandV());
    EXPECT_EQ(monitor->vPressCount(), 0);
    // The count starts over: the next first V opens nothing.
    EXPECT_FALSE(pressCommandV());
}

TEST_F(GestureFixture, QuickCommandVInRepeatedModeOpensNothing)
{
    make(CommandVMonitor::repeatedV);
    EXPECT_FALSE(pressCommandV());
    // V goes up first, then Command. One V is below the two this mode needs, so the log gets
    // neither "show" nor "hide", even a second later.
    monitor->cancelPendingHoldOpen();
    releaseCommand();
    desktop.scheduler.advance(1.0);
    EXPECT_EQ(delegate.log, Log({"watch"}));
    EXPECT_EQ(monitor->vPressCount(), 0);
}

TEST_F(GestureFixture, HoldOpensTheBarAfterTheFadeInDelayBoundedToASaneRange)
{
    struct Case {
        char const* name;
        double fadeInDelay;
        double opensAfter;
    };
    double const inf = std::numeric_limits<double>::infinity();
    // The accepted range runs from 0.1 to maximumHoldDelay. NaN fails every ordered comparison, so
    // a plain clamp might let it through; it must end up at the minimum, while infinity ends at
    // the maximum.
    Case const cases[] = {
        {"setting", 0.5, 0.5},
        {"below the minimum", 0.02, 0.1},
        {"negative", -3.0, 0.1},
        {"not a number", std::nan(""), 0.1},
        {"huge", 1e300, CommandVMonitor::maximumHoldDelay},
        {"infinite", inf, CommandVMonitor::maximumHoldDelay},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // A new rig for each case, as the log and the clock would otherwise carry over from the
        // one before.
        GestureRig f;
        f.make(CommandVMonitor::holdCommandV, c.fadeInDelay);
        EXPECT_FALSE(f.pressCommandV());
        EXPECT_TRUE(f.monitor->hasPendingHoldOpen());
        // Stops one millisecond short, then takes the last one: with 0.5 s nothing shows at 0.499
        // and the bar is there at 0.5.
        f.desktop.scheduler.advance(c.opensAfter - 0.001);
        EXPECT_EQ(f.delegate.log, Log({"watch"}));
        f.desktop.scheduler.advance(0.001);
        EXPECT_EQ(f.delegate.log, Log({"watch", "show"}));
        EXPECT_TRUE(f.monitor->clipBarShownByCommandV());
    }
}

TEST_F(GestureFixture, HoldEndedBeforeTheDelayOpensNothing)
{
    struct Case {
        char const* name;
        // What happens 0.3 s into a 0.5 s hold.
        void (*endHold)(GestureRig&);
    };
    Case const cases[] = {
        {"V released", [](GestureRig& f) { f.monitor->cancelPendingHoldOpen(); }},
        {"Command released", [](GestureRig& f) { f.releaseCommand(); }},
        // The release went unseen; the task itself finds Command up.
        {"Command up unnoticed", [](GestureRig& f) { f.desktop.keyEvents.heldFlags = 0; }},
        {"mode changed", [](GestureRig& f) { f.desktop.prefs.clipBrowserOpenMode = CommandVMonitor::repeatedV; }},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        GestureRig f;
        f.make(CommandVMonitor::holdCommandV, 0.5);
        f.pressCommandV();
        f.desktop.scheduler.advance(0.3);
        c.endHold(f);
        // Reaches 1.3 s, well past the 0.5 s the hold would have needed. The log must stay at
        // "watch": a bar that never opened isn't hidden either.
        f.desktop.scheduler.advance(1.0);
        EXPECT_EQ(f.delegate.log, Log({"watch"}));
        EXPECT_FALSE(f.monitor->clipBarShownByCommandV());
    }
}

// The first press sets the opening for 0.5 s. A repeat at 0.3 s that restarted the wait would move
// it to 0.8 s, and the log at 0.5 s would lack "show".
TEST_F(GestureFixture, HeldVRepeatingDoesNotRestartTheWaitAndFurtherVsMoveFocus)
{
    make(CommandVMonitor::holdCommandV, 0.5);
    pressCommandV();
    desktop.scheduler.advance(0.3);
    pressCommandV(); // auto-repeat
    desktop.scheduler.advance(0.2);
    EXPECT_EQ(delegate.log, Log({"watch", "show"}));

    // In this mode the press returns false even when it moves the focus, unlike in repeated mode,
    // where it returns true.
    EXPECT_FALSE(pressCommandV());
    EXPECT_EQ(delegate.log, Log({"watch", "show", "focus -1"}));
}

// The flagged press uses up the flag and leaves no other trace: it starts no watch, schedules no
// hold and does not count as a first V.
TEST_F(GestureFixture, OwnSyntheticCommandVIsLetThroughOnce)
{
    for (auto mode : {CommandVMonitor::holdCommandV, CommandVMonitor::repeatedV}) {
        SCOPED_TRACE(mode);
        GestureRig f;
        f.make(mode);
        f.monitor->shouldIgnoreNextCommandV = true;
        EXPECT_FALSE(f.pressCommandV());
        EXPECT_FALSE(f.monitor->shouldIgnoreNextCommandV);
        EXPECT_TRUE(f.delegate.log.empty());
        EXPECT_FALSE(f.monitor->hasPendingHoldOpen());
        EXPECT_EQ(f.monitor->vPressCount(), 0);
    }
}

TEST_F(GestureFixture, ACommandVKeyGoingByClearsTheIgnoreFlag)
{
    struct Case {
        std::uint16_t key;
        std::uint64_t flags;
        bool clears;
    };
    // Shift may be held along with Command. Option or Control leaves the flag alone, as does V
    // without Command or a different key.
    Case const cases[] = {
        {VirtualKey::v, cmd, true},
        {VirtualKey::v, cmd | shift, true},
        {VirtualKey::v, cmd | opt, false},
        {VirtualKey::v, cmd | ctl, false},
        {VirtualKey::v, 0, false},
        {VirtualKey::c, cmd, false},
    };
    make(CommandVMonitor::repeatedV);
    for (auto const& c : cases) {
        for (bool global : {true, false}) {
            SCOPED_TRACE(testing::Message() << c.key << " flags " << c.flags << (global ? " global" : " local"));
            // Set anew for each pass, since an earlier one may have cleared it.
            monitor->shouldIgnoreNextCommandV = true;
            if (global)
                monitors.keyDownGlobally(c.key, c.flags, now());
            else
                monitors.keyDownLocally(c.key, c.flags, now());
            EXPECT_EQ(monitor->shouldIgnoreNextCommandV, !c.clears);
        }
    }
    EXPECT_TRUE(delegate.log.empty());
}

// The ignore flag serves as the probe: a global V leaves it set while no global monitor exists,
// and the same event clears it once trust has brought that monitor in.
TEST_F(GestureFixture, WithoutTrustOnlyTheLocalMonitorsRunUntilTrustArrives)
{
    desktop.accessibility.trusted = false;
    make(CommandVMonitor::repeatedV);
    EXPECT_TRUE(monitor->isMonitoringActive());
    EXPECT_FALSE(monitor->hasGlobalMonitor());
    monitor->shouldIgnoreNextCommandV = true;
    monitors.keyDownGlobally(VirtualKey::v, cmd, now());
    EXPECT_TRUE(monitor->shouldIgnoreNextCommandV);

    // Becoming active with the same trust changes nothing; with new trust it restarts.
    monitors.applicationDidBecomeActive.send();
    desktop.scheduler.runPending();
    EXPECT_FALSE(monitor->hasGlobalMonitor());
    desktop.accessibility.trusted = true;
    monitors.applicationDidBecomeActive.send();
    desktop.scheduler.runPending();
    EXPECT_TRUE(monitor->hasGlobalMonitor());
    monitors.keyDownGlobally(VirtualKey::v, cmd, now());
    EXPECT_FALSE(monitor->shouldIgnoreNextCommandV);
}

// A changed mode is applied through the scheduler, hence runPending after each change. Going to
// noGesture also drops the press counted so far.
TEST_F(GestureFixture, ModeTwoRemovesEveryMonitorAndOtherModesBringThemBack)
{
    make(CommandVMonitor::noGesture);
    EXPECT_FALSE(monitors.hasAnyMonitor());
    EXPECT_FALSE(pressCommandV());
    EXPECT_TRUE(delegate.log.empty());

    desktop.prefs.clipBrowserOpenMode = CommandVMonitor::repeatedV;
    desktop.scheduler.runPending();
    EXPECT_TRUE(monitor->isMonitoringActive());
    EXPECT_TRUE(monitor->hasGlobalMonitor());

    pressCommandV();
    // The press above started this watch, and its monitors would keep hasAnyMonitor true in the
    // check below.
    release.stop(); // the release watch belongs to the delegate
    desktop.prefs.clipBrowserOpenMode = CommandVMonitor::noGesture;
    desktop.scheduler.runPending();
    EXPECT_FALSE(monitors.hasAnyMonitor());
    EXPECT_EQ(monitor->vPressCount(), 0);
}

// An unknown mode such as 7 keeps the monitors running, unlike noGesture. Three presses would be
// enough for repeated mode and 2 s for the default 0.5 s hold, so neither gesture acts as a
// fallback.
TEST_F(GestureFixture, ModeOutsideTheKnownOnesOpensNothingButStillClearsTheIgnoreFlag)
{
    make(7);
    EXPECT_TRUE(monitor->isMonitoringActive());
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE(pressCommandV());
    desktop.scheduler.advance(2.0);
    EXPECT_TRUE(delegate.log.empty());

    monitor->shouldIgnoreNextCommandV = true;
    monitors.keyDownGlobally(VirtualKey::v, cmd, now());
    EXPECT_FALSE(monitor->shouldIgnoreNextCommandV);
}

TEST_F(GestureFixture, CommandGoingUpInsideThisProgramEndsTheGesture)
{
    make(CommandVMonitor::repeatedV);
    pressCommandV();
    pressCommandV();
    monitors.flagsLocally(cmd, now());
    monitors.flagsLocally(cmd | shift, now());
    EXPECT_TRUE(monitor->clipBarShownByCommandV());
    // heldFlags still says Command is down here; the flags carried by the event end the gesture.
    // No "released" is logged, as the delegate's hide stops the release watch.
    monitors.flagsLocally(shift, now());
    EXPECT_FALSE(monitor->clipBarShownByCommandV());
    EXPECT_EQ(delegate.log, Log({"watch", "show", "hide"}));
}

TEST_F(GestureFixture, PendingHoldDiesWithTheMonitor)
{
    make(CommandVMonitor::holdCommandV, 0.5);
    pressCommandV();
    // The monitor goes before its hold is due while the scheduler lives on, so a task left behind
    // would run on a destroyed object.
    monitor.reset();
    desktop.scheduler.advance(1.0);
    EXPECT_EQ(delegate.log, Log({"watch"}));
    // Asks about key-down alone, because the release watch started by the press is still running
    // with monitors of its own.
    EXPECT_FALSE(monitors.local.wants(MonitoredEvent::Type::keyDown));
}

// Uses the release watch by itself, without make, so no CommandVMonitor takes part. Event times
// are compared with the start of the session: one from 0.01 s earlier is dropped although Command
// is up in it. After the first report the watch ends and removes its monitors, so the two later
// events go unheard.
TEST_F(GestureFixture, ReleaseWatchReportsOnlyTheFirstCommandUpAfterItBegan)
{
    release.setDelegate(&delegate);
    desktop.scheduler.advance(1.0);
    double began = now();
    release.restartWatch();
    EXPECT_EQ(release.sessionBeganUptime(), began);

    monitors.flagsGlobally(0, began - 0.01); // happened before the watch
    monitors.flagsGlobally(cmd | shift, began + 0.01); // Command still down
    EXPECT_TRUE(delegate.log.empty());
    EXPECT_TRUE(release.isWatching());

    monitors.flagsGlobally(shift, began + 0.02);
    monitors.flagsLocally(0, began + 0.03);
    monitors.flagsGlobally(0, began + 0.04);
    EXPECT_EQ(delegate.log, Log({"released"}));
    EXPECT_FALSE(release.isWatching());
    EXPECT_FALSE(release.hasMonitors());
}

TEST_F(GestureFixture, ReleaseWatchHearsCommandUpInThisProgramAndCanBeRestartedFromItsDelegate)
{
    struct Restarting final : ClipBarCommandReleaseMonitorDelegate {
        ClipBarCommandReleaseMonitor* monitor = nullptr;
        int calls = 0;
        void handleCommandReleased() override
        {
            ++calls;
            // Runs from inside the report. The new watch must outlast the return to the caller, so
            // clearing up the old one can't come after this call.
            monitor->restartWatch();
        }
    } restarting;
    restarting.monitor = &release;
    release.setDelegate(&restarting);
    release.restartWatch();

    // No time has passed since the start, so this also shows that an event at the very moment of
    // the start counts.
    monitors.flagsLocally(0, now());
    EXPECT_EQ(restarting.calls, 1);
    EXPECT_TRUE(release.isWatching());
    monitors.flagsGlobally(0, now());
    EXPECT_EQ(restarting.calls, 2);
}

TEST(CommandKeyState, AnyProbeReportingCommandCountsAsDown)
{
    struct Case {
        std::uint64_t flags;
        std::set<std::uint16_t> keys;
        bool down;
    };
    // The modifier flags and the two Command keys are separate sources, and one of them is enough.
    // The second row shows that other modifiers and keys aren't taken for Command.
    Case const cases[] = {
        {0, {}, false},
        {opt | ctl | shift, {VirtualKey::leftControl, VirtualKey::v}, false},
        {cmd, {}, true},
        {0, {VirtualKey::leftCommand}, true},
        {0, {VirtualKey::rightCommand}, true},
    };
    for (auto const& c : cases) {
        RecordingKeyEvents keys;
        keys.heldFlags = c.flags;
        keys.keysDown = c.keys;
        EXPECT_EQ(isCommandKeyDown(keys), c.down) << c.flags;
    }
}
