/*
 * Runs the X11 hotkey code against a real X display and lets xdotool press the keys, so that
 * grabs, lock keys and the order of press and release are tested as the server delivers them. The
 * fixture opens the desktop, then a connection to its display, then a hotkey center whose callback
 * appends to a shared event list. Tests register combinations, send keys, wait for the list to
 * reach a length and compare entries by index. The last test puts a hotkey manager on top and
 * checks the actions its delegate receives instead.
 */
#include "InputDesktop.h"

#include "app/HotkeyManager.h"
#include "model/PreferencesManager.h"
#include "platform/KeyEvents.h"
#include "platform/LoginItem.h"
#include "platform/MainBundle.h"
#include "platform/qt/QtScheduler.h"
#include "platform/x11/X11HotkeyCenter.h"
#include "platform/x11/X11InputConnection.h"
#include "support/InMemoryUserDefaults.h"
#include "support/NoLoginItem.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

struct Event {
    std::uint32_t id;
    bool pressed;
    bool operator==(Event const&) const = default;
};

// Members are destroyed in reverse order, so the center and the connection go before the desktop
// whose display they use.
struct HotkeyGrab : ::testing::Test {
    std::unique_ptr<InputDesktop> desktop;
    std::shared_ptr<X11InputConnection> connection;
    std::unique_ptr<X11HotkeyCenter> center;
    std::vector<Event> events;

    void SetUp() override
    {
        desktop = InputDesktop::start();
        // A skip here, like a failed assertion below, keeps the test body from running, so tests
        // can use the center without a null check.
        if (!desktop)
            GTEST_SKIP() << "Xvfb, openbox, xdotool, zenity or xclip missing";
        connection = X11InputConnection::open(desktop->x->display());
        ASSERT_TRUE(connection);
        center = std::make_unique<X11HotkeyCenter>(connection);
        center->onHotkeyEvent = [this](std::uint32_t id, bool pressed) { events.push_back({id, pressed}); };
    }

    // The count is a total since the test began, because the list is not emptied between steps:
    // one press and release makes 2, the next makes 4.
    bool waitForEvents(std::size_t count)
    {
        return XServerFixture::waitUntil([&] { return events.size() >= count; }, 5s);
    }
    void key(QStringList arguments)
    {
        desktop->xdotool(QStringList {QStringLiteral("key")} + arguments);
    }
};

}

TEST_F(HotkeyGrab, PressAndReleaseArriveWhateverTheLockKeys)
{
    auto ref = center->registerHotkey(18, HotkeyModifier::command, 7).ref;
    ASSERT_TRUE(ref);
    ASSERT_TRUE(center->registerHotkey(VirtualKey::v, HotkeyModifier::command | HotkeyModifier::option, 8).ref);

    key({QStringLiteral("ctrl+1")});
    ASSERT_TRUE(waitForEvents(2));
    EXPECT_EQ(events, (std::vector<Event> {{7, true}, {7, false}}));

    // With NumLock and CapsLock on, the same keys still count.
    key({QStringLiteral("Num_Lock"), QStringLiteral("Caps_Lock"), QStringLiteral("ctrl+alt+v")});
    ASSERT_TRUE(waitForEvents(4));
    EXPECT_EQ(events[2], (Event {8, true}));
    EXPECT_EQ(events[3], (Event {8, false}));
    // Pressing the lock keys a second time turns them off again, so the steps below run without
    // them.
    key({QStringLiteral("Num_Lock"), QStringLiteral("Caps_Lock")});

    // A release after Ctrl went up first is still this hotkey's release.
    desktop->xdotool({QStringLiteral("keydown"), QStringLiteral("ctrl+1")});
    // By the time 1 goes up no modifier is held, so a release matched by its modifiers would be
    // lost.
    desktop->xdotool({QStringLiteral("keyup"), QStringLiteral("ctrl")});
    desktop->xdotool({QStringLiteral("keyup"), QStringLiteral("1")});
    ASSERT_TRUE(waitForEvents(6));
    EXPECT_EQ(events[4], (Event {7, true}));
    EXPECT_EQ(events[5], (Event {7, false}));

    // Unregistered, Ctrl+1 is no longer ours; the still registered Ctrl+Alt+V, pressed after it, is.
    center->unregisterHotkey(*ref);
    // Silence cannot be waited for, so the second combination marks the end: were Ctrl+1 still
    // grabbed, its press would come first and events[6] would carry id 7.
    key({QStringLiteral("ctrl+1"), QStringLiteral("ctrl+alt+v")});
    ASSERT_TRUE(waitForEvents(8));
    EXPECT_EQ(events[6], (Event {8, true}));
}

TEST_F(HotkeyGrab, CombinationHeldByAnotherClientIsRefusedAndLeavesNoPartialGrab)
{
    // The rival needs its own connection, since X refuses a grab only when a different client
    // holds it.
    auto otherConnection = X11InputConnection::open(desktop->x->display());
    auto other = std::make_unique<X11HotkeyCenter>(otherConnection);
    ASSERT_TRUE(other->registerHotkey(VirtualKey::c, HotkeyModifier::command | HotkeyModifier::option, 1).ref);

    testing::internal::CaptureStdout();
    auto refused = center->registerHotkey(VirtualKey::c, HotkeyModifier::command | HotkeyModifier::option, 104);
    auto console = testing::internal::GetCapturedStdout();
    EXPECT_FALSE(refused.ref);
    EXPECT_TRUE(refused.refusal.contains(QStringLiteral("taken"))) << refused.refusal.toStdString();
    EXPECT_NE(console.find("taken by another application"), std::string::npos);

    // We are still in business.
    ASSERT_TRUE(center->registerHotkey(18, HotkeyModifier::command, 1).ref);
    key({QStringLiteral("ctrl+1")});
    ASSERT_TRUE(waitForEvents(2));

    // The refusal left none of its lock variants behind: a third client gets them all.
    other.reset();
    otherConnection.reset();
    // The first center is still connected here, which matters: X drops a client's grabs when it
    // disconnects, so closing it first would hide any leftover.
    auto thirdConnection = X11InputConnection::open(desktop->x->display());
    X11HotkeyCenter third(thirdConnection);
    EXPECT_TRUE(third.registerHotkey(VirtualKey::c, HotkeyModifier::command | HotkeyModifier::option, 1).ref);
}

TEST_F(HotkeyGrab, ManagerDeliversCommandVPressAndReleaseOnTheMainQueue)
{
    struct Delegate final : HotkeyManagerDelegate {
        void handleHotkeyAction(HotkeyAction action) override { actions.push_back(action); }
        std::vector<HotkeyAction> actions;
    } delegate;
    NoLoginItem loginItem;
    InMemoryUserDefaults defaults;
    MainBundle bundle {QVariantMap {}};
    PreferencesManager prefs(defaults, bundle, loginItem);
    QtScheduler scheduler;
    // Declared after everything it is given, so it is destroyed before them.
    HotkeyManager manager(*center, scheduler, prefs, &delegate);
    manager.registerHotkeys();

    key({QStringLiteral("ctrl+v")});
    ASSERT_TRUE(XServerFixture::waitUntil([&] { return delegate.actions.size() >= 2; }, 5s));
    EXPECT_EQ(delegate.actions[0], HotkeyAction::of(HotkeyAction::Kind::armArchivePaste));
    EXPECT_EQ(delegate.actions[1], HotkeyAction::of(HotkeyAction::Kind::archivePasteArmReleased));

    manager.registerArchiveSlotHotkeys();
    key({QStringLiteral("ctrl+1"), QStringLiteral("ctrl+semicolon")});
    // Two actions from Ctrl+V plus one for each slot key make 4. An action on the release of
    // Ctrl+1 would land at index 3 and displace slot 37.
    ASSERT_TRUE(XServerFixture::waitUntil([&] { return delegate.actions.size() >= 4; }, 5s));
    EXPECT_EQ(delegate.actions[2], HotkeyAction::pasteArchiveHotkey(1));
    EXPECT_EQ(delegate.actions[3], HotkeyAction::pasteArchiveHotkey(37));
}
