/*
 * Checks what the event monitors report on a private X server, with xdotool typing and pointing as
 * the user. The fixture's two global monitors append to keyDowns and flagChanges as the event loop
 * turns, so tests wait for records instead of reading them right after typing. Where something
 * must not arrive, a Shift typed afterwards serves as a marker: events come in order, so once it
 * is recorded, whatever came before it has been handled. Other tests register a hotkey, post
 * keystrokes or watch for the release of command alongside these monitors.
 */
#include "app/ClipBarCommandReleaseMonitor.h"
#include "platform/KeyEvents.h"
#include "platform/qt/QtScheduler.h"
#include "platform/x11/X11EventMonitors.h"
#include "platform/x11/X11HotkeyCenter.h"
#include "platform/x11/X11InputConnection.h"
#include "platform/x11/X11KeyEvents.h"

#include "support/XServerFixture.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QProcess>
#include <QWindow>

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

// The keyboard's Ctrl counts as command, Alt as option and Super as control, as the cases of the
// first test show.
constexpr std::uint64_t cmd = ModifierFlag::command;
constexpr std::uint64_t opt = ModifierFlag::option;
constexpr std::uint64_t ctl = ModifierFlag::control;
constexpr std::uint64_t shift = ModifierFlag::shift;
// Flags of real key events are compared through this mask, so a bit outside these four cannot fail
// a test.
constexpr std::uint64_t modifierBits = cmd | opt | ctl | shift;

struct Released final : ClipBarCommandReleaseMonitorDelegate {
    // Counted, not just noted, so that a release reported twice shows.
    void handleCommandReleased() override { ++count; }
    int count = 0;
};

struct EventMonitorsOnX : ::testing::Test {
    std::unique_ptr<XServerFixture> x;
    QtScheduler scheduler;
    std::unique_ptr<X11EventMonitors> monitors;
    // Declared before the monitors whose callbacks fill them, so the lists outlive those
    // callbacks.
    std::vector<MonitoredEvent> keyDowns;
    std::vector<MonitoredEvent> flagChanges;
    // Holding the handle keeps the monitor listening; resetting it ends that.
    std::unique_ptr<EventMonitor> keyDownMonitor;
    std::unique_ptr<EventMonitor> flagsMonitor;

    void SetUp() override
    {
        QString error;
        x = XServerFixture::start({.windowManager = true}, &error);
        ASSERT_TRUE(x) << error.toStdString();
        monitors = X11EventMonitors::create(scheduler, x->display());
        ASSERT_TRUE(monitors);
        keyDownMonitor = monitors->addGlobalMonitor(MonitoredEvent::Type::keyDown, [this](MonitoredEvent const& e) { keyDowns.push_back(e); });
        flagsMonitor = monitors->addGlobalMonitor(MonitoredEvent::Type::flagsChanged, [this](MonitoredEvent const& e) { flagChanges.push_back(e); });
    }
    void TearDown() override
    {
        // The monitors' connection goes before the server does.
        keyDownMonitor.reset();
        flagsMonitor.reset();
        monitors.reset();
        x.reset();
    }

    // True only if xdotool ran to its end and reported success. Its events may still be on their
    // way then, so callers go on to wait for the records.
    bool xdotool(QStringList arguments)
    {
        auto result = x->run(QStringLiteral("xdotool"), arguments);
        return result.finished && result.exitCode == 0;
    }
    // Runs xdotool without turning the event loop, so what it types waits unread.
    static bool xdotoolUnread(QStringList arguments) { return QProcess::execute(QStringLiteral("xdotool"), arguments) == 0; }
};

}

TEST_F(EventMonitorsOnX, TypedKeysArriveWithTheirKeyCodeModifiersAndTime)
{
    struct Case {
        char const* keys;
        // Zero is a real key code, that of A, and cannot stand for "no key".
        std::uint16_t keyCode;
        std::uint64_t flags;
    };
    Case const cases[] = {
        {"ctrl+v", VirtualKey::v, cmd},
        {"ctrl+c", VirtualKey::c, cmd},
        {"ctrl+3", 20, cmd},
        {"alt+a", 0, opt},
        {"super+bracketleft", 33, ctl},
        {"shift+grave", 50, shift},
        {"ctrl+shift+apostrophe", 39, cmd | shift},
        {"Left", VirtualKey::leftArrow, 0},
        {"v", VirtualKey::v, 0},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.keys);
        // Each case starts empty, so that the single record below is its own.
        keyDowns.clear();
        double before = scheduler.now();
        ASSERT_TRUE(xdotool({QStringLiteral("key"), QString::fromLatin1(c.keys)}));
        ASSERT_TRUE(XServerFixture::waitUntil([&] { return !keyDowns.empty(); }));
        double after = scheduler.now();
        // Even "ctrl+shift+apostrophe", three keys pressed, gives one key-down; the other two show
        // up as flag changes.
        ASSERT_EQ(keyDowns.size(), 1u) << "modifier keys are not key-down events";
        EXPECT_EQ(keyDowns[0].keyCode, c.keyCode);
        EXPECT_EQ(keyDowns[0].modifierFlags & modifierBits, c.flags);
        // An event may look up to 50 ms older than the typing, but not newer than the moment after
        // it was read: with before at 10.00, a time of 9.95 still passes.
        EXPECT_GE(keyDowns[0].timestamp, before - 0.05);
        EXPECT_LE(keyDowns[0].timestamp, after);
    }
}

TEST_F(EventMonitorsOnX, CommandVTakenByOurHotkeyGrabIsStillSeen)
{
    auto connection = X11InputConnection::open(x->display());
    ASSERT_TRUE(connection);
    X11HotkeyCenter hotkeys(connection);
    std::vector<bool> hotkeyEvents;
    // One press and one release are expected, hence the wait for two entries below.
    hotkeys.onHotkeyEvent = [&](std::uint32_t, bool pressed) { hotkeyEvents.push_back(pressed); };
    ASSERT_TRUE(hotkeys.registerHotkey(VirtualKey::v, HotkeyModifier::command, 109).ref);

    ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("ctrl+v")}));
    ASSERT_TRUE(XServerFixture::waitUntil([&] {
        // The last two conditions wait for Ctrl to be let go, so the whole keystroke has been seen
        // before anything is compared.
        return hotkeyEvents.size() == 2 && !keyDowns.empty() && !flagChanges.empty() && (flagChanges.back().modifierFlags & cmd) == 0;
    }));
    EXPECT_EQ(keyDowns[0].keyCode, VirtualKey::v);
    EXPECT_EQ(keyDowns[0].modifierFlags & modifierBits, cmd);
}

TEST_F(EventMonitorsOnX, ModifierChangesAreSeenAsTheyHappen)
{
    ASSERT_TRUE(xdotool({QStringLiteral("keydown"), QStringLiteral("ctrl")}));
    ASSERT_TRUE(XServerFixture::waitUntil([&] { return !flagChanges.empty(); }));
    // The flags tell the state after the change: the press of Ctrl itself already carries command.
    EXPECT_EQ(flagChanges.back().modifierFlags & modifierBits, cmd);
    EXPECT_EQ(flagChanges.back().keyCode, VirtualKey::leftCommand);

    ASSERT_TRUE(xdotool({QStringLiteral("keydown"), QStringLiteral("alt")}));
    ASSERT_TRUE(XServerFixture::waitUntil([&] { return flagChanges.size() >= 2; }));
    EXPECT_EQ(flagChanges.back().modifierFlags & modifierBits, cmd | opt);

    // Ctrl goes first, so a change with only option left comes in between; the wait passes over it
    // to the one with no modifier.
    ASSERT_TRUE(xdotool({QStringLiteral("keyup"), QStringLiteral("ctrl"), QStringLiteral("keyup"), QStringLiteral("alt")}));
    ASSERT_TRUE(XServerFixture::waitUntil([&] { return (flagChanges.back().modifierFlags & modifierBits) == 0; }));
    for (std::size_t i = 1; i < flagChanges.size(); ++i)
        EXPECT_LE(flagChanges[i - 1].timestamp, flagChanges[i].timestamp);
}

TEST_F(EventMonitorsOnX, ReleaseWatchIgnoresACommandReleaseFromBeforeItBeganThoughReadAfter)
{
    // Declared before the release monitor, so the delegate outlives the monitor that points to it.
    Released released;
    ClipBarCommandReleaseMonitor release {*monitors, scheduler};
    release.setDelegate(&released);

    // Typed now, read only once the watch has begun: its time, not its arrival, counts.
    ASSERT_TRUE(xdotoolUnread({QStringLiteral("keydown"), QStringLiteral("ctrl"), QStringLiteral("keyup"), QStringLiteral("ctrl")}));
    release.restartWatch();
    // The fixture's own monitor tells when the old press and release have been read; before that,
    // a count of 0 would prove nothing.
    ASSERT_TRUE(XServerFixture::waitUntil([&] { return flagChanges.size() >= 2; }));
    EXPECT_EQ(released.count, 0);
    EXPECT_TRUE(release.isWatching());

    ASSERT_TRUE(xdotool({QStringLiteral("keydown"), QStringLiteral("ctrl")}));
    ASSERT_TRUE(xdotool({QStringLiteral("keyup"), QStringLiteral("ctrl")}));
    ASSERT_TRUE(XServerFixture::waitUntil([&] { return released.count > 0; }));
    // The watch ends with the first release it reports.
    EXPECT_EQ(released.count, 1);
    EXPECT_FALSE(release.isWatching());
}

TEST_F(EventMonitorsOnX, KeysReachingThisProgramsWindowsGoToLocalMonitors)
{
    // Both monitors write to one list, so the order between keys and modifiers is checked too.
    std::vector<MonitoredEvent> local;
    auto keyDown = monitors->addLocalMonitor(MonitoredEvent::Type::keyDown, [&](MonitoredEvent const& e) { local.push_back(e); });
    auto flags = monitors->addLocalMonitor(MonitoredEvent::Type::flagsChanged, [&](MonitoredEvent const& e) { local.push_back(e); });
    // The events are sent straight to this window, which is never shown. sendEvent returns once
    // they are handled, so no wait is needed.
    QWindow window;

    // X reports the modifiers as they were before the key moved.
    QKeyEvent controlDown(QEvent::KeyPress, Qt::Key_Control, Qt::NoModifier);
    QKeyEvent v(QEvent::KeyPress, Qt::Key_V, Qt::ControlModifier | Qt::ShiftModifier, 0, 0x76, 0, QStringLiteral("V"));
    QKeyEvent controlUp(QEvent::KeyRelease, Qt::Key_Control, Qt::ControlModifier);
    for (auto* event : {&controlDown, &v, &controlUp})
        QCoreApplication::sendEvent(&window, event);

    ASSERT_EQ(local.size(), 3u);
    EXPECT_EQ(local[0].type, MonitoredEvent::Type::flagsChanged);
    // The event itself carried no modifier, so the monitor has to add the key's own. For the
    // release it has to take it away: Ctrl goes in, 0 comes out.
    EXPECT_EQ(local[0].modifierFlags, cmd);
    EXPECT_EQ(local[1].type, MonitoredEvent::Type::keyDown);
    EXPECT_EQ(local[1].keyCode, VirtualKey::v);
    EXPECT_EQ(local[1].modifierFlags, cmd | shift);
    EXPECT_EQ(local[2].type, MonitoredEvent::Type::flagsChanged);
    EXPECT_EQ(local[2].modifierFlags, 0u);
    EXPECT_TRUE(keyDowns.empty() && flagChanges.empty()) << "nothing was typed on the desktop";
}

TEST_F(EventMonitorsOnX, OurOwnKeystrokesNeverReachTheMonitorsAsTheUsers)
{
    auto connection = X11InputConnection::open(x->display());
    ASSERT_TRUE(connection);
    X11KeyEvents keys(connection);
    // Ties the posting side to the monitors, so that they can tell posted keys from typed ones.
    keys.setPostingMarker(monitors->postingMarkerWindow());
    Released released;
    ClipBarCommandReleaseMonitor release {*monitors, scheduler};
    release.setDelegate(&released);

    ASSERT_TRUE(xdotool({QStringLiteral("keydown"), QStringLiteral("ctrl")}));
    ASSERT_TRUE(XServerFixture::waitUntil([&] { return !flagChanges.empty(); }));
    release.restartWatch();
    // Drops the user's Ctrl press, so that the two changes counted below are those of the Shift
    // alone.
    flagChanges.clear();
    // Each one lets the held Ctrl go, types Ctrl+V and presses Ctrl again.
    for (int i = 0; i < 5; ++i)
        ASSERT_TRUE(keys.postKeystroke(VirtualKey::v, cmd));
    // The user's Shift comes after them in the server's stream: once it is seen, so were they.
    ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("shift")}));
    ASSERT_TRUE(XServerFixture::waitUntil([&] { return flagChanges.size() >= 2; }));
    // A single posted keystroke taken for the user's would push the count past 2, since each lets
    // Ctrl go and presses it again.
    ASSERT_EQ(flagChanges.size(), 2u);
    // Command is still set: the user's Ctrl counts as held throughout the posting.
    EXPECT_EQ(flagChanges[0].modifierFlags & modifierBits, cmd | shift);
    EXPECT_EQ(flagChanges[1].modifierFlags & modifierBits, cmd);
    EXPECT_TRUE(keyDowns.empty()) << "our V is not a key the user typed";
    EXPECT_EQ(released.count, 0);
    EXPECT_TRUE(release.isWatching());

    ASSERT_TRUE(xdotool({QStringLiteral("keyup"), QStringLiteral("ctrl")}));
    ASSERT_TRUE(XServerFixture::waitUntil([&] { return released.count > 0; }));
    EXPECT_EQ(released.count, 1) << "the user's own release ends the watch";
}

TEST_F(EventMonitorsOnX, UserKeysTypedWhileWePostAreAllSeenAndOnlyThey)
{
    auto connection = X11InputConnection::open(x->display());
    ASSERT_TRUE(connection);
    X11KeyEvents keys(connection);
    keys.setPostingMarker(monitors->postingMarkerWindow());

    constexpr int presses = 40;
    // The shell presses and releases Alt 40 times. Alt is a modifier, so the user causes no
    // key-down at all and any in the list would be ours.
    auto& user = x->startBackground(QStringLiteral("sh"),
        {QStringLiteral("-c"), QStringLiteral("for i in $(seq %1); do xdotool keydown alt keyup alt; done").arg(presses)});
    // Posting runs on this thread, so the user's keys are read only between our keystrokes.
    while (user.state() != QProcess::NotRunning) {
        ASSERT_TRUE(keys.postKeystroke(VirtualKey::c, cmd));
        // Up to 5 ms of event loop between two posts; running out of time is the usual result and
        // is ignored.
        XServerFixture::waitUntil([&] { return user.state() == QProcess::NotRunning; }, std::chrono::milliseconds(5));
    }
    // A last Shift of the user's, seen only after everything before it.
    ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("shift")}));
    ASSERT_TRUE(XServerFixture::waitUntil([&] {
        // Both halves are needed: Shift was seen, and the latest change no longer has it, so its
        // release has arrived too.
        return std::ranges::any_of(flagChanges, [](auto const& e) { return (e.modifierFlags & shift) != 0; })
            && (flagChanges.back().modifierFlags & shift) == 0;
    }));
    // 40 presses and 40 releases of Alt, plus the two of Shift, make 82.
    ASSERT_EQ(flagChanges.size(), std::size_t(2 * presses + 2));
    for (std::size_t i = 0; i < 2 * presses; ++i)
        EXPECT_EQ(flagChanges[i].modifierFlags & modifierBits, i % 2 == 0 ? opt : 0) << i;
    EXPECT_TRUE(keyDowns.empty());
}

TEST_F(EventMonitorsOnX, PointerMotionAndButtonReleasesArriveWhileWatched)
{
    std::vector<MonitoredEvent> moves;
    std::vector<MonitoredEvent> releases;
    auto moved = monitors->addGlobalMonitor(MonitoredEvent::Type::mouseMoved, [&](MonitoredEvent const& e) { moves.push_back(e); });
    auto released = monitors->addGlobalMonitor(MonitoredEvent::Type::mouseUp, [&](MonitoredEvent const& e) { releases.push_back(e); });
    ASSERT_TRUE(moved && released);

    // A Shift pressed and let go on the same connection: once it is seen, so is everything
    // the server sent before it.
    auto everythingBeforeSeen = [&] {
        // Counted from here, so the helper works however many changes came before: one for the
        // press, one for the release.
        auto const before = flagChanges.size();
        return xdotool({QStringLiteral("key"), QStringLiteral("shift")})
            && XServerFixture::waitUntil([&] { return flagChanges.size() >= before + 2; });
    };

    // A warp by another program is no motion of the user's: the server reports none.
    ASSERT_TRUE(xdotool({QStringLiteral("mousemove"), QStringLiteral("200"), QStringLiteral("150")}));
    // Only after the marker does an empty list mean that the warp gave no motion.
    ASSERT_TRUE(everythingBeforeSeen());
    EXPECT_TRUE(moves.empty());
    ASSERT_TRUE(xdotool({QStringLiteral("mousemove_relative"), QStringLiteral("5"), QStringLiteral("5")}));
    ASSERT_TRUE(XServerFixture::waitUntil([&] { return !moves.empty(); }));
    EXPECT_TRUE(releases.empty());
    EXPECT_NEAR(moves.back().timestamp, scheduler.now(), 2.0);

    ASSERT_TRUE(xdotool({QStringLiteral("mousedown"), QStringLiteral("1")}));
    ASSERT_TRUE(xdotool({QStringLiteral("mouseup"), QStringLiteral("1")}));
    ASSERT_TRUE(XServerFixture::waitUntil([&] { return releases.size() == 1; }));
    // The wheel's clicks are no button of the pointer's.
    ASSERT_TRUE(xdotool({QStringLiteral("click"), QStringLiteral("4")}));
    // Sent after the wheel's click, so a release wrongly reported for the wheel would come first
    // and make the total 3, not 2.
    ASSERT_TRUE(xdotool({QStringLiteral("click"), QStringLiteral("3")}));
    ASSERT_TRUE(XServerFixture::waitUntil([&] { return releases.size() >= 2; }));
    ASSERT_TRUE(everythingBeforeSeen());
    EXPECT_EQ(releases.size(), 2u);

    // Nobody listening: the server stops sending, and a new listener hears again.
    moved.reset();
    released.reset();
    // Taken once the handles are gone; the count has to stay here until a new monitor is added.
    auto const movesBefore = moves.size();
    ASSERT_TRUE(xdotool({QStringLiteral("mousemove_relative"), QStringLiteral("5"), QStringLiteral("5")}));
    ASSERT_TRUE(everythingBeforeSeen());
    EXPECT_EQ(moves.size(), movesBefore);
    moved = monitors->addGlobalMonitor(MonitoredEvent::Type::mouseMoved, [&](MonitoredEvent const& e) { moves.push_back(e); });
    ASSERT_TRUE(xdotool({QStringLiteral("mousemove_relative"), QStringLiteral("5"), QStringLiteral("5")}));
    EXPECT_TRUE(XServerFixture::waitUntil([&] { return moves.size() > movesBefore; }));
}
