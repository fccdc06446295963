/*
 * Drives a HotkeyManager against an in-memory desktop and compares the registered hotkey IDs and
 * the delivered actions with fixed expectations. A test builds the manager with make(), registers
 * one or more groups of hotkeys, and then presses keys, removes hotkeys or destroys the manager. A
 * press does not reach the delegate directly: the action waits in the desktop's scheduler until
 * runPending(), so a test that looks too early sees nothing. The desktop outlives the manager and
 * shows what it leaves behind.
 */
#include "app/HotkeyManager.h"
#include "platform/KeyEvents.h"

#include "support/InMemoryDesktop.h"

#include <gtest/gtest.h>

#include <set>

namespace {

constexpr std::uint32_t cmd = HotkeyModifier::command;
constexpr std::uint32_t opt = HotkeyModifier::option;
constexpr std::uint32_t ctl = HotkeyModifier::control;
constexpr std::uint32_t shift = HotkeyModifier::shift;
using K = HotkeyAction::Kind;

struct RecordingDelegate final : HotkeyManagerDelegate {
    void handleHotkeyAction(HotkeyAction action) override { actions.push_back(action); }
    std::vector<HotkeyAction> actions;
};

struct HotkeyFixture : ::testing::Test {
    InMemoryDesktop desktop;
    RecordingDelegate delegate;
    // Declared last and so destroyed first, while the desktop and the delegate it was built on
    // still exist. Optional, so a test can destroy it early with reset().
    std::optional<HotkeyManager> manager;

    // Turns off the four settings that add hotkeys, which leaves startupIDs as the set that
    // registerHotkeys() takes. Tests switch on what they need before make().
    HotkeyFixture()
    {
        desktop.prefs.pasteRawOnKey = false;
        desktop.prefs.clipRevolver = false;
        desktop.prefs.clipAppend = false;
        desktop.prefs.clipPaletteOnHotKey = false;
    }

    void make() { manager.emplace(desktop.hotkeys, desktop.scheduler, desktop.prefs, &delegate); }

    // Presses (and, when asked, releases) a combination; answers what the delegate got.
    std::vector<HotkeyAction> press(std::uint16_t key, std::uint32_t modifiers, bool release = false)
    {
        delegate.actions.clear();
        desktop.hotkeys.press(key, modifiers, true);
        if (release)
            desktop.hotkeys.press(key, modifiers, false);
        // The actions are still queued here; without this the answer would be empty.
        desktop.scheduler.runPending();
        return delegate.actions;
    }
};

// Takes base by value, so startupIDs itself stays as it is: ids({106}, startupIDs) answers a new
// set of 15 IDs made from the 14.
std::set<std::uint32_t> ids(std::initializer_list<std::uint32_t> list, std::set<std::uint32_t> base = {})
{
    base.insert(list);
    return base;
}

// 1 to 10 belong to the digit keys in the order of the clips: ID 1 pastes clip 0 and ID 4 pastes
// clip 3. 109 is Command-V, which arms the archive paste.
std::set<std::uint32_t> const startupIDs {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 100, 101, 102, 109};

}

TEST_F(HotkeyFixture, StartUpSetFollowsTheSettings)
{
    struct Case {
        bool pasteRawOnKey, clipRevolver, clipAppend, clipPaletteOnHotKey;
        std::set<std::uint32_t> expected;
    };
    // Each setting is tried alone and then all four together, so an ID tied to the wrong setting
    // shows up. clipPaletteOnHotKey is the one that brings two IDs.
    Case const cases[] = {
        {false, false, false, false, startupIDs},
        {true, false, false, false, ids({106}, startupIDs)},
        {false, true, false, false, ids({105}, startupIDs)},
        {false, false, true, false, ids({104}, startupIDs)},
        {false, false, false, true, ids({107, 108}, startupIDs)},
        {true, true, true, true, ids({104, 105, 106, 107, 108}, startupIDs)},
    };
    for (auto const& c : cases) {
        desktop.prefs.pasteRawOnKey = c.pasteRawOnKey;
        desktop.prefs.clipRevolver = c.clipRevolver;
        desktop.prefs.clipAppend = c.clipAppend;
        desktop.prefs.clipPaletteOnHotKey = c.clipPaletteOnHotKey;
        make();
        manager->registerHotkeys();
        EXPECT_EQ(desktop.hotkeys.registeredIds(), c.expected);
        // Destroying the manager must give back its hotkeys, and the next case starts from an
        // empty desktop.
        manager.reset();
        EXPECT_TRUE(desktop.hotkeys.registered.empty()) << "released manager leaves hotkeys behind";
    }
}

TEST_F(HotkeyFixture, EachCombinationYieldsItsActionOnTheMainQueue)
{
    desktop.prefs.pasteRawOnKey = true;
    desktop.prefs.clipRevolver = true;
    desktop.prefs.clipAppend = true;
    desktop.prefs.clipPaletteOnHotKey = true;
    make();
    manager->registerHotkeys();
    struct Case {
        std::uint16_t key;
        std::uint32_t modifiers;
        HotkeyAction expected;
    };
    // Key codes do not follow the digits: 22 is the 6 key and gives clip 5, 29 is the 0 key and
    // gives clip 9. Key 9 (V) comes with four sets of modifiers and four different actions, so
    // modifiers have to match exactly.
    Case const cases[] = {
        {18, cmd, HotkeyAction::pasteClip(0)},
        {22, cmd, HotkeyAction::pasteClip(5)},
        {29, cmd, HotkeyAction::pasteClip(9)},
        {4, ctl | shift, HotkeyAction::of(K::toggleHistory)},
        {0, ctl | shift, HotkeyAction::of(K::toggleArchive)},
        {8, ctl | shift, HotkeyAction::of(K::toggleClipBar)},
        {8, cmd | opt, HotkeyAction::of(K::clipAppend)},
        {9, cmd | ctl, HotkeyAction::of(K::clipRevolver)},
        {9, cmd | opt, HotkeyAction::of(K::pasteRawKey)},
        {9, cmd | opt | ctl, HotkeyAction::of(K::toggleHistoryBrowser)},
        {8, cmd | opt | ctl, HotkeyAction::of(K::toggleArchiveBrowser)},
        {9, cmd, HotkeyAction::of(K::armArchivePaste)},
    };
    for (auto const& c : cases) {
        delegate.actions.clear();
        desktop.hotkeys.press(c.key, c.modifiers);
        EXPECT_TRUE(delegate.actions.empty()) << "delivered inside the event handler";
        desktop.scheduler.runPending();
        ASSERT_EQ(delegate.actions.size(), 1u) << c.expected.description().toStdString();
        EXPECT_EQ(delegate.actions[0], c.expected) << delegate.actions[0].description().toStdString();
    }
}

TEST_F(HotkeyFixture, OnlyTheCommandVReleaseIsAnEvent)
{
    make();
    manager->registerHotkeys();
    EXPECT_EQ(press(VirtualKey::v, cmd, true),
        (std::vector {HotkeyAction::of(K::armArchivePaste), HotkeyAction::of(K::archivePasteArmReleased)}));
    // The digit key is released too, yet its release adds no second action.
    EXPECT_EQ(press(18, cmd, true), std::vector {HotkeyAction::pasteClip(0)});
}

TEST_F(HotkeyFixture, ArchiveSessionSwapsTheDigitsForTheSlots)
{
    make();
    manager->registerHotkeys();
    manager->registerArchiveSlotHotkeys();

    // The digit now names a slot rather than a position: key 18 (1) gives slot 1, where outside a
    // session it pastes clip 0. The letter A, key 0, gives slot 10.
    EXPECT_EQ(press(18, cmd), std::vector {HotkeyAction::pasteArchiveHotkey(1)});
    EXPECT_EQ(press(29, cmd), std::vector {HotkeyAction::pasteArchiveHotkey(0)});
    EXPECT_EQ(press(0, cmd), std::vector {HotkeyAction::pasteArchiveHotkey(10)});
    // C and V keep their everyday meaning during a session.
    EXPECT_EQ(press(VirtualKey::v, cmd), std::vector {HotkeyAction::of(K::armArchivePaste)});
    EXPECT_TRUE(press(VirtualKey::c, cmd).empty());
    auto registered = desktop.hotkeys.registeredIds();
    // Slot IDs are 200 plus the slot. Of the 43 slots, 12 and 31 are left out because their keys
    // are C and V, which gives 41.
    EXPECT_EQ(std::ranges::count_if(registered, [](auto id) { return id >= 200; }), 41);
    EXPECT_FALSE(registered.contains(212));
    EXPECT_FALSE(registered.contains(231));
    EXPECT_FALSE(registered.contains(1));

    manager->unregisterArchiveSlotHotkeys();
    EXPECT_EQ(press(18, cmd), std::vector {HotkeyAction::pasteClip(0)});
    EXPECT_TRUE(press(0, cmd).empty());
    EXPECT_EQ(desktop.hotkeys.registeredIds(), startupIDs);
}

TEST_F(HotkeyFixture, ClipBarGroupComesAndGoes)
{
    make();
    manager->registerClipBarHotkeys();
    struct Case {
        std::uint16_t key;
        std::uint32_t modifiers;
        HotkeyAction expected;
    };
    Case const cases[] = {
        {VirtualKey::rightArrow, cmd, HotkeyAction::clipBarMoveFocus(-1)},
        {VirtualKey::leftArrow, cmd, HotkeyAction::clipBarMoveFocus(1)},
        {VirtualKey::upArrow, 0, HotkeyAction::clipBarMoveFocus(-1)},
        {VirtualKey::downArrow, 0, HotkeyAction::clipBarMoveFocus(1)},
        {VirtualKey::c, cmd, HotkeyAction::of(K::clipBarFlip)},
    };
    for (auto const& c : cases)
        EXPECT_EQ(press(c.key, c.modifiers), std::vector {c.expected});
    EXPECT_EQ(desktop.hotkeys.registered.size(), 9u);
    manager->registerClipBarHotkeys();
    EXPECT_EQ(desktop.hotkeys.registered.size(), 9u) << "a second registration must replace the first";

    manager->unregisterClipBarHotkeys();
    EXPECT_TRUE(desktop.hotkeys.registered.empty());
    EXPECT_TRUE(manager->hotkeyActions().empty());
    EXPECT_TRUE(manager->registeredHotkeys().empty());
}

TEST_F(HotkeyFixture, RefusedCombinationIsSkippedAndTheRestStillWork)
{
    // Key 20 with Command is ID 3 and Command-V is ID 109; the desktop refuses both, and
    // registration has to go on past them.
    desktop.hotkeys.taken = {{20, cmd}, {VirtualKey::v, cmd}};
    make();
    manager->registerHotkeys();
    auto registered = desktop.hotkeys.registeredIds();
    EXPECT_FALSE(registered.contains(3));
    EXPECT_FALSE(registered.contains(109));
    EXPECT_TRUE(registered.contains(4));
    EXPECT_FALSE(manager->isArchivePasteArmRegistered());
    EXPECT_FALSE(manager->hotkeyActions().contains(109));
    EXPECT_EQ(press(21, cmd), std::vector {HotkeyAction::pasteClip(3)});

    // Once the other program lets go, the role can be taken again, and only once.
    desktop.hotkeys.taken.clear();
    // Called twice: the second call must find the role held and add no further entry with ID 109.
    manager->registerArchivePasteArmHotkey();
    manager->registerArchivePasteArmHotkey();
    EXPECT_EQ(std::ranges::count_if(desktop.hotkeys.registered, [](auto const& r) { return r.second.id == 109; }), 1);
}

TEST_F(HotkeyFixture, SettingDrivenPairLeavesTogether)
{
    desktop.prefs.clipPaletteOnHotKey = true;
    make();
    manager->registerHotkeys();
    manager->unregisterHistoryBrowserToggleHotkey();
    manager->unregisterArchiveBrowserToggleHotkey();
    manager->unregisterArchiveBrowserToggleHotkey();
    EXPECT_EQ(desktop.hotkeys.registeredIds(), startupIDs);
    EXPECT_EQ(manager->registeredHotkeys().size(), startupIDs.size());
}

TEST_F(HotkeyFixture, LateEventsAreDropped)
{
    make();
    manager->registerHotkeys();
    // An event for a hotkey removed meanwhile.
    manager->handleHotkeyEvent(118, true);
    desktop.scheduler.runPending();
    EXPECT_TRUE(delegate.actions.empty());

    // A press whose delivery finds the manager gone.
    desktop.hotkeys.press(18, cmd);
    // The press has left a delivery in the scheduler; when that runs after the manager is
    // destroyed, it must do nothing.
    manager.reset();
    desktop.scheduler.runPending();
    EXPECT_TRUE(delegate.actions.empty());
}
