/*
 * Exercises archive paste sessions, in which Command+digit and Command+letter stop meaning history
 * clips and paste clips from the active archive by slot. The first group drives the coordinator
 * directly on a rig with an in-memory desktop and a hand-advanced clock, checking hotkey ids,
 * sounds and delegate calls. The second group wires the coordinator, the Command+V monitor and the
 * Command release watch to one delegate, because ending a session has to reset or spare the
 * gesture depending on whether the clip bar is showing. Time passes only when a test advances the
 * scheduler.
 */
#include "app/ArchiveHotkeyPasteCoordinator.h"
#include "app/ArchivePasteSessionEnd.h"
#include "app/ClipBarCommandReleaseMonitor.h"
#include "app/CommandVMonitor.h"
#include "app/HotkeyManager.h"
#include "model/ClipSet.h"
#include "model/ClipboardItem.h"
#include "platform/FileSystem.h"
#include "platform/KeyEvents.h"
#include "store/ClipboardStore.h"

#include "support/InMemoryDesktop.h"
#include "support/InMemoryEventMonitors.h"
#include "support/ScriptedAlerts.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <optional>

namespace {

constexpr std::uint32_t cmd = HotkeyModifier::command;
// Key codes of the keys Command+3 and Command+A.
constexpr std::uint16_t key3 = 20;
constexpr std::uint16_t keyA = 0;

// The same string serves as content and title; the slot goes into hotkeyID, which slot lookup
// matches against.
std::shared_ptr<ClipboardItem> clipWithSlot(QString text, std::int64_t slot)
{
    auto clip = ClipboardItem::create({{QStringLiteral("text/plain;charset=utf-8"), text.toUtf8()}}, text, std::nullopt);
    clip->hotkeyID = slot;
    return clip;
}

// The tests call the coordinator themselves, so actions reported by the hotkey manager are
// dropped.
struct NoHotkeyActions final : HotkeyManagerDelegate {
    void handleHotkeyAction(HotkeyAction) override { }
};

// Counting starts and ends separately exposes a repeated notification, which a plain flag would
// hide.
struct SessionLog final : ArchiveHotkeyPasteDelegate {
    void archivePasteSessionDidStart() override { ++starts; }
    void archivePasteSessionDidEnd() override { ++ends; }
    void pasteArchivedClip(std::shared_ptr<ClipboardItem> const& clip) override { pasted.push_back(clip); }
    int starts = 0;
    int ends = 0;
    std::vector<std::shared_ptr<ClipboardItem>> pasted;
};

// Members are built in declaration order and destroyed in reverse, so the coordinator, which is
// handed the store, log and hotkeys, must stay below them. Being a plain struct, the rig can also
// be created afresh inside a loop.
struct ArchivePasteRig {
    InMemoryDesktop desktop;
    QTemporaryDir folder;
    PosixFileSystem fileSystem;
    ScriptedAlerts alerts;
    ClipboardStore store {desktop.prefs, fileSystem, alerts, [this] { return folder.path(); }};
    NoHotkeyActions hotkeyActions;
    HotkeyManager hotkeys {desktop.hotkeys, desktop.scheduler, desktop.prefs, &hotkeyActions};
    SessionLog log;
    ArchiveHotkeyPasteCoordinator coordinator {store, desktop.scheduler, desktop.sounds, &log, &hotkeys};

    // Registering here makes Command+3 mean history clip 3 before any session starts.
    ArchivePasteRig() { hotkeys.registerHotkeys(); }

    // Replaces all archives with this single one, then selects it by name.
    void activate(QString name, ClipSet::Clips clips)
    {
        store.clipSets = {ClipSet::create(name, std::move(clips))};
        store.activeClipSetName = name;
    }
    // What Command+3 means right now: a history clip (id 3) or archive slot 3 (id 203).
    std::optional<std::uint32_t> commandThree() const { return desktop.hotkeys.idFor(key3, cmd); }
};

struct ArchivePasteFixture : ::testing::Test, ArchivePasteRig { };

}

TEST_F(ArchivePasteFixture, SessionSwapsTheDigitHotkeysForTheSlotHotkeysAndBack)
{
    EXPECT_EQ(commandThree(), 3u);
    coordinator.startListening();
    EXPECT_TRUE(coordinator.isListening());
    EXPECT_EQ(commandThree(), 203u);
    // Slot ids are 200 plus the slot, and letters continue after the digits, so A is slot 10 and
    // gives 210.
    EXPECT_EQ(desktop.hotkeys.idFor(keyA, cmd), 210u);
    // Command+C and Command+V keep their own meaning.
    EXPECT_EQ(desktop.hotkeys.idFor(VirtualKey::v, cmd), HotkeyManager::archivePasteArmID);
    EXPECT_FALSE(desktop.hotkeys.idFor(VirtualKey::c, cmd));

    coordinator.stopListening();
    // The second stop must change nothing: the end count below stays at 1.
    coordinator.stopListening();
    EXPECT_FALSE(coordinator.isListening());
    EXPECT_EQ(commandThree(), 3u);
    EXPECT_EQ(log.starts, 1);
    EXPECT_EQ(log.ends, 1);
}

TEST_F(ArchivePasteFixture, SlotKeyPastesTheFirstClipOfTheActiveArchiveCarryingThatSlot)
{
    auto first = clipWithSlot("first", 3);
    // Slot 3 occurs twice and slot 4 comes first in the list, so only a search by slot that stops
    // at the first match finds the right clip.
    activate("Work", {clipWithSlot("other", 4), first, clipWithSlot("second", 3)});
    coordinator.startListening();

    EXPECT_TRUE(coordinator.handleSlotHotkey(3));
    ASSERT_EQ(log.pasted.size(), 1u);
    // Compares pointers, so an equal copy of the clip would not pass.
    EXPECT_EQ(log.pasted[0], first);
    EXPECT_FALSE(coordinator.isListening());
    EXPECT_EQ(commandThree(), 3u);
    EXPECT_TRUE(desktop.sounds.played.isEmpty());
}

// The key counts as handled in each case although nothing is pasted, and the session still ends.
// Slot 3 is empty in the "delegate gone" case too, yet no beep is expected there.
TEST_F(ArchivePasteFixture, SlotKeyWithoutAClipBeepsOnceAndEndsTheSession)
{
    struct Case {
        char const* name;
        bool hasActiveArchive;
        bool hasDelegate;
        QStringList sounds;
    };
    Case const cases[] = {
        {"empty slot", true, true, {"beep"}},
        {"no active archive", false, true, {"beep"}},
        {"delegate gone", true, false, {}},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh rig per case keeps sounds and hotkeys from carrying over to the next.
        ArchivePasteRig r;
        if (c.hasActiveArchive)
            r.activate("Work", {clipWithSlot("four", 4)});
        if (!c.hasDelegate)
            r.coordinator.setDelegate(nullptr);
        r.coordinator.startListening();
        EXPECT_TRUE(r.coordinator.handleSlotHotkey(3));
        EXPECT_EQ(r.desktop.sounds.played, c.sounds);
        EXPECT_TRUE(r.log.pasted.empty());
        EXPECT_FALSE(r.coordinator.isListening());
        EXPECT_EQ(r.commandThree(), 3u);
    }
}

// The first call finds a matching clip but no session, so it returns false without a beep. The
// last call fails likewise, because the paste before it ended the session.
TEST_F(ArchivePasteFixture, SlotKeyOutsideASessionIsIgnored)
{
    activate("Work", {clipWithSlot("three", 3)});
    EXPECT_FALSE(coordinator.handleSlotHotkey(3));
    coordinator.startListening();
    coordinator.handleSlotHotkey(3);
    EXPECT_FALSE(coordinator.handleSlotHotkey(3));
    EXPECT_EQ(log.pasted.size(), 1u);
    EXPECT_TRUE(desktop.sounds.played.isEmpty());
}

TEST_F(ArchivePasteFixture, SessionEndsOnTheFirstTickMoreThanEightSecondsAfterItsLastStart)
{
    coordinator.startListening();
    desktop.scheduler.advance(5.0);
    auto registered = hotkeys.registeredHotkeys().size();
    coordinator.startListening(); // a second Command+V restarts the window
    // An unchanged count shows that restarting did not register the slot hotkeys a second time.
    EXPECT_EQ(hotkeys.registeredHotkeys().size(), registered);
    EXPECT_EQ(log.starts, 2);

    // The clock now stands exactly at the limit counted from the restart, 5 seconds after the
    // first start. The limit itself is still inside the session; one more poll tick ends it.
    desktop.scheduler.advance(ArchiveHotkeyPasteCoordinator::maxListenDuration);
    EXPECT_TRUE(coordinator.isListening());
    desktop.scheduler.advance(ArchiveHotkeyPasteCoordinator::pollInterval);
    EXPECT_FALSE(coordinator.isListening());
    EXPECT_FALSE(coordinator.hasTimer());
    EXPECT_EQ(commandThree(), 3u);
    EXPECT_EQ(log.ends, 1);
}

TEST_F(ArchivePasteFixture, SessionWithoutAHotkeyManagerStillEnds)
{
    coordinator.setHotkeyManager(nullptr);
    coordinator.startListening();
    EXPECT_EQ(commandThree(), 3u);
    desktop.scheduler.advance(8.1);
    EXPECT_FALSE(coordinator.isListening());
    EXPECT_EQ(log.ends, 1);
}

// The coordinator is destroyed in mid-session. Advancing past the limit would fire a surviving
// timer, and a count of 0 shows that neither the destructor nor a late tick reported an end.
TEST_F(ArchivePasteFixture, PollTimerDiesWithTheCoordinator)
{
    {
        ArchiveHotkeyPasteCoordinator shortLived {store, desktop.scheduler, desktop.sounds, &log, nullptr};
        shortLived.startListening();
    }
    desktop.scheduler.advance(10.0);
    EXPECT_EQ(log.ends, 0);
}

namespace {

// The Command+V gesture and an archive paste session together, with the delegate's
// session steps as the application runs them.
struct GestureAndSession final : ArchiveHotkeyPasteDelegate, CommandVMonitorDelegate, ClipBarCommandReleaseMonitorDelegate {
    ArchivePasteRig rig;
    InMemoryEventMonitors monitors;
    ClipBarCommandReleaseMonitor release {monitors, rig.desktop.scheduler};
    // Optional because it is created in the constructor body, after the open mode has been stored
    // in the preferences.
    std::optional<CommandVMonitor> commandV;
    bool clipBarVisible = false;
    int barShows = 0;
    int passThroughs = 0;

    explicit GestureAndSession(std::int64_t mode)
    {
        rig.desktop.prefs.clipBrowserOpenMode = mode;
        // Takes the place of the rig's own log, so the log's counters stay at 0 in these tests.
        rig.coordinator.setDelegate(this);
        release.setDelegate(this);
        commandV.emplace(monitors, rig.desktop.accessibility, rig.desktop.keyEvents, rig.desktop.scheduler, rig.desktop.prefs, this);
        rig.desktop.scheduler.runPending();
        rig.activate("Work", {clipWithSlot("three", 3)});
    }

    void archivePasteSessionDidStart() override { release.restartWatch(); }
    // The bar's visibility decides whether the gesture is reset or left running.
    void archivePasteSessionDidEnd() override { endArchivePasteSession(clipBarVisible, release, &*commandV); }
    void pasteArchivedClip(std::shared_ptr<ClipboardItem> const&) override { }
    void showClipBarFromCommandV() override
    {
        ++barShows;
        clipBarVisible = true;
    }
    void moveClipBarFocus(int) override { }
    void beginCommandReleaseWatch() override { release.restartWatch(); }
    void hideClipBarFromCommandV() override
    {
        release.stop();
        clipBarVisible = false;
    }
    // Enough of the release handling to tell whether the gesture ended.
    void handleCommandReleased() override
    {
        // Read before the release is handled, since that clears it and hides the bar. Checking
        // clipBarVisible alone afterwards would count a pass-through even when the bar had been
        // open.
        bool shown = commandV->clipBarShownByCommandV();
        commandV->handleCommandReleased();
        rig.coordinator.stopListening();
        if (!shown && !clipBarVisible)
            ++passThroughs;
    }

    // Command+V as the hotkey delivers it.
    void commandVPressed()
    {
        rig.desktop.keyEvents.heldFlags = ModifierFlag::command;
        // True means the gesture used this V itself, as when a second V opens the bar, so the
        // session stops. False starts a session or restarts the running one.
        if (commandV->handleCommandV())
            rig.coordinator.stopListening();
        else
            rig.coordinator.startListening();
    }
    // Releasing V early cancels the opening that hold mode has pending.
    void vReleased() { commandV->cancelPendingHoldOpen(); }
    void commandReleasedAnywhere()
    {
        // The held flags are cleared before the event, so a handler that asks for them agrees with
        // it.
        rig.desktop.keyEvents.heldFlags = 0;
        monitors.flagsGlobally(0, rig.desktop.scheduler.now());
    }
};

}

// Three ways to end a session times two open modes gives six runs, each on a new object.
TEST(ArchivePasteGesture, SessionEndingWithoutTheClipBarResetsTheCommandVGesture)
{
    struct Case {
        char const* name;
        void (*endSession)(GestureAndSession&);
    };
    Case const cases[] = {
        {"slot key", [](GestureAndSession& g) { g.rig.coordinator.handleSlotHotkey(3); }},
        {"time limit", [](GestureAndSession& g) { g.rig.desktop.scheduler.advance(8.1); }},
        {"paste from elsewhere", [](GestureAndSession& g) { g.rig.coordinator.stopListening(); }},
    };
    for (auto mode : {CommandVMonitor::repeatedV, CommandVMonitor::holdCommandV}) {
        for (auto const& c : cases) {
            SCOPED_TRACE(testing::Message() << c.name << " mode " << mode);
            GestureAndSession g(mode);
            g.commandVPressed();
            g.vReleased();
            ASSERT_TRUE(g.rig.coordinator.isListening());
            c.endSession(g);
            // With the watch stopped, the release that follows reaches no handler, so the single
            // pass-through counted at the end belongs to the second press.
            EXPECT_FALSE(g.release.isWatching());
            g.commandReleasedAnywhere();

            // The next ordinary Command+V is a first V again: no bar, a new session, and
            // letting Command go passes the paste through.
            g.rig.desktop.scheduler.advance(0.01);
            // Had the gesture not been reset, repeated-V mode would take this as the second V and
            // open the bar.
            g.commandVPressed();
            g.vReleased();
            g.rig.desktop.scheduler.advance(0.01);
            EXPECT_EQ(g.barShows, 0);
            EXPECT_TRUE(g.rig.coordinator.isListening());
            g.commandReleasedAnywhere();
            EXPECT_EQ(g.passThroughs, 1);
            EXPECT_FALSE(g.rig.coordinator.isListening());
        }
    }
}

TEST(ArchivePasteGesture, SessionEndingWhileTheGestureShowsTheBarLeavesTheGestureRunning)
{
    GestureAndSession g(CommandVMonitor::repeatedV);
    g.commandVPressed();
    // The bar is marked visible before the session stops, so the end step sees it and spares the
    // gesture.
    g.commandVPressed(); // the second V opens the bar and ends the session
    EXPECT_EQ(g.barShows, 1);
    EXPECT_FALSE(g.rig.coordinator.isListening());
    EXPECT_TRUE(g.commandV->clipBarShownByCommandV());
    EXPECT_TRUE(g.release.isWatching());

    g.commandReleasedAnywhere();
    EXPECT_FALSE(g.clipBarVisible);
    EXPECT_FALSE(g.commandV->clipBarShownByCommandV());
    // The paste is not passed through, because the bar was open when Command was let go.
    EXPECT_EQ(g.passThroughs, 0);
}
