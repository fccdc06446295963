/*
 * Drives pasting and clipboard recording end to end: keystrokes from xdotool and copies from other
 * X clients go in, and the text in a receiver window, the recorded history and the counted sounds
 * are checked. The fixture wires the engine, the monitor and the hotkey manager to one X
 * connection and three pasteboards on the private display. A hotkey comes back through
 * handleHotkeyAction, which pastes from the history; a foreign copy reaches the monitor through
 * the owner watch and is read when a test polls. The tests call poll themselves, so they decide
 * when a tick happens.
 */
#include "InputDesktop.h"
#include "ScriptedSelectionOwner.h"

#include "app/ClipboardMonitor.h"
#include "app/HotkeyManager.h"
#include "app/PasteEngine.h"
#include "model/ClipboardItem.h"
#include "model/PreferencesManager.h"
#include "platform/LoginItem.h"
#include "platform/MainBundle.h"
#include "platform/qt/QtScheduler.h"
#include "platform/x11/X11Accessibility.h"
#include "platform/x11/X11HotkeyCenter.h"
#include "platform/x11/X11InputConnection.h"
#include "platform/x11/X11KeyEvents.h"
#include "platform/x11/X11Pasteboard.h"
#include "platform/x11/X11Workspace.h"
#include "support/InMemoryUserDefaults.h"
#include "support/NoLoginItem.h"
#include "support/NoiseImage.h"
#include "support/RecordingSounds.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <unistd.h>

using namespace std::chrono_literals;
using K = HotkeyAction::Kind;

namespace {

// The real X11 platform under the paste engine, the poller and the hotkeys, with a history
// in memory and the paste orchestration of the application reduced to its hotkey steps.
struct PasteRoad : ::testing::Test, HotkeyManagerDelegate {
    // Declared first and so destroyed last: the private display outlives the connections and
    // pasteboards declared below it.
    std::unique_ptr<InputDesktop> desktop;
    std::shared_ptr<X11InputConnection> connection;
    std::unique_ptr<X11Workspace> workspace;
    std::unique_ptr<X11KeyEvents> keyEvents;
    std::unique_ptr<X11HotkeyCenter> hotkeyCenter;
    std::unique_ptr<X11Accessibility> accessibility;
    std::unique_ptr<X11Pasteboard> general, drag, primary;
    RecordingSounds sounds;
    QtScheduler scheduler;
    InMemoryUserDefaults defaults;
    MainBundle bundle {QVariantMap {{QStringLiteral("CFBundleIdentifier"), QStringLiteral("com.brimvale.orlune")}}};
    NoLoginItem loginItem;
    std::unique_ptr<PreferencesManager> prefs;
    std::unique_ptr<PasteEngine> engine;
    std::unique_ptr<ClipboardMonitor> monitor;
    std::unique_ptr<HotkeyManager> hotkeys;
    // Newest first: the monitor's store inserts at the front, and a paste action's value is an
    // index into this list.
    std::vector<std::shared_ptr<ClipboardItem>> history;
    std::vector<HotkeyAction> actions;
    // Raised after the monitor has been told of a change, so a test that sees it grow knows
    // pasteboardDidChange has already returned.
    int ownerChanges = 0;

    void SetUp() override
    {
        desktop = InputDesktop::start();
        if (!desktop)
            GTEST_SKIP() << "Xvfb, openbox, xdotool, zenity or xclip missing";
        auto const& display = desktop->x->display();
        connection = X11InputConnection::open(display);
        ASSERT_TRUE(connection);
        workspace = std::make_unique<X11Workspace>(connection, DesktopEntryIndex {});
        keyEvents = std::make_unique<X11KeyEvents>(connection);
        hotkeyCenter = std::make_unique<X11HotkeyCenter>(connection);
        accessibility = std::make_unique<X11Accessibility>(connection);
        general = X11Pasteboard::create(X11Pasteboard::generalSelection, display);
        drag = X11Pasteboard::create(X11Pasteboard::dragSelection, display);
        primary = X11Pasteboard::create("PRIMARY", display);
        ASSERT_TRUE(general && drag && primary);
        prefs = std::make_unique<PreferencesManager>(defaults, bundle, loginItem);
        // waitForPaste counts the sounds played, so they have to be switched on here.
        prefs->playKeyboardSound = true;
        prefs->storeDragAndDrop = false;
        engine = std::make_unique<PasteEngine>(
            PasteEngine::Platform {*general, *primary, *workspace, *keyEvents, *accessibility, sounds, scheduler}, *prefs,
            PasteEngine::OwnApplication {::getpid(), QStringLiteral("com.brimvale.orlune")});
        // The store lends the monitor this fixture's history: the newest clip or null when there
        // is none, and an insertion at the front. The two remaining callbacks do nothing, as no
        // test here depends on them.
        monitor = std::make_unique<ClipboardMonitor>(
            ClipboardMonitor::Platform {*general, *drag, *workspace, *keyEvents, sounds, scheduler}, *prefs,
            ClipboardMonitor::Store {
                [this] { return history.empty() ? nullptr : history.front(); },
                [this](std::shared_ptr<ClipboardItem> clip) { history.insert(history.begin(), clip); },
                [](int) {},
                [] {},
            });
        hotkeys = std::make_unique<HotkeyManager>(*hotkeyCenter, scheduler, *prefs, this);
        engine->setClipboardMonitor(monitor.get());
        engine->setHotkeyManager(hotkeys.get());
        // Installed after the monitor exists, because the callback dereferences it.
        workspace->watchClipboardOwner([this] {
            monitor->pasteboardDidChange();
            ++ownerChanges;
        });
    }

    void TearDown() override
    {
        // These go while the pasteboards, the scheduler and the preferences they were given
        // references to are still there. After a skipped set-up the pointers are null and reset
        // does nothing.
        hotkeys.reset();
        monitor.reset();
        engine.reset();
    }

    // What the application does with a hotkey, as far as pasting goes.
    void handleHotkeyAction(HotkeyAction action) override
    {
        actions.push_back(action);
        // An index past the end is recorded in actions but pastes nothing: with two clips, values
        // 0 and 1 paste and 2 does not. std::ssize keeps the comparison signed.
        if (action.kind == K::pasteClip && action.value < std::ssize(history))
            paste(history[static_cast<std::size_t>(action.value)]);
    }
    void paste(std::shared_ptr<ClipboardItem> const& clip)
    {
        // Set before the engine writes the clip to the clipboard; otherwise the next poll could
        // record our own write as a new copy.
        monitor->skipNextChange = true;
        // Ctrl+V is grabbed by this hotkey while it is registered, so it is released before the
        // engine sends its own Ctrl+V, which would otherwise arm the archive paste instead of
        // reaching the field. It comes back after one second, by which time the keystroke should
        // have been delivered.
        hotkeys->unregisterArchivePasteArmHotkey();
        engine->pasteClip(*clip, false);
        scheduler.postAfter(1.0, [this] { hotkeys->registerArchivePasteArmHotkey(); });
    }

    std::shared_ptr<ClipboardItem> textClip(QString const& text)
    {
        return ClipboardItem::create({{PasteboardType::string, text.toUtf8()}}, text, std::nullopt);
    }
    // One tick, then until its reading of the owner has ended (it runs on the event loop).
    void pollAndRead()
    {
        monitor->poll();
        EXPECT_TRUE(XServerFixture::waitUntil([&] { return !monitor->isReadingGeneral(); }, 10s));
        XServerFixture::drainEvents();
    }
    bool waitForPaste(int pops)
    {
        // The count runs over the whole test, not since the last call: a second paste has to wait
        // for 2, since 1 is already met by the first.
        return XServerFixture::waitUntil([&] { return sounds.played.count(QStringLiteral("Pop")) >= pops; }, 5s);
    }
    // Several chords go into one xdotool call and are pressed in order, so ctrl+a followed by
    // ctrl+c selects and then copies.
    void key(QStringList arguments) { desktop->xdotool(QStringList {QStringLiteral("key")} + arguments); }
    QStringList typesOf(ClipboardItem const& clip)
    {
        QStringList types;
        for (auto const& [type, bytes] : clip.pasteboardData)
            types << type;
        return types;
    }
};

}

// Alt is pressed through xdotool and stays down during the paste. The field must still see a bare
// Ctrl+V, and afterwards the modifier state must be exactly Alt: neither lost nor joined by a Ctrl
// left behind. The engine is called directly, since no hotkey is registered here.
TEST_F(PasteRoad, FieldReceivesAPlainCtrlVWhileTheUserStillHoldsAlt)
{
    auto receiver = desktop->startReceiver(QStringLiteral("Receiver A"));
    ASSERT_TRUE(receiver);
    desktop->xdotool({QStringLiteral("keydown"), QStringLiteral("alt")});
    ASSERT_TRUE(engine->pasteClip(*textClip(QStringLiteral("pasted ✓ text")), false));
    ASSERT_TRUE(waitForPaste(1));
    EXPECT_EQ(keyEvents->modifierFlags(), ModifierFlag::option) << "the user's Alt is held again afterwards";
    desktop->xdotool({QStringLiteral("keyup"), QStringLiteral("alt")});
    EXPECT_TRUE(desktop->waitForText(*receiver, QStringLiteral("pasted ✓ text")));
    EXPECT_EQ(desktop->finish(*receiver), QStringLiteral("pasted ✓ text"));
}

// Follows one paste from the hotkey to the field and through the second in which Ctrl+V is not
// ours. The order of the checks matters: the hotkey must still be unregistered just after the
// paste, and is then awaited before Ctrl+V is pressed again.
TEST_F(PasteRoad, CtrlDigitPastesTheNewestClipAndOurOwnCtrlVHotkeyStaysOutOfTheWay)
{
    auto receiver = desktop->startReceiver(QStringLiteral("Receiver A"));
    ASSERT_TRUE(receiver);
    hotkeys->registerHotkeys();
    // Set directly rather than copied, so the expected index is known: Ctrl+1 must arrive as
    // pasteClip(0), which is "newest".
    history = {textClip(QStringLiteral("newest")), textClip(QStringLiteral("older"))};

    // The user keeps Ctrl+1 down through the paste: our grab is active meanwhile.
    desktop->xdotool({QStringLiteral("keydown"), QStringLiteral("ctrl+1")});
    ASSERT_TRUE(waitForPaste(1));
    desktop->xdotool({QStringLiteral("keyup"), QStringLiteral("1"), QStringLiteral("ctrl")});
    EXPECT_EQ(actions.front(), HotkeyAction::pasteClip(0));
    EXPECT_FALSE(std::ranges::count(actions, HotkeyAction::of(K::armArchivePaste))) << "our synthetic Ctrl+V hit our own hotkey";
    // Holds because the paste sound comes well within the second after which paste registers the
    // hotkey again.
    EXPECT_FALSE(hotkeys->isArchivePasteArmRegistered());
    EXPECT_TRUE(desktop->waitForText(*receiver, QStringLiteral("newest")));

    // The three seconds leave room for the one-second delay set in paste.
    ASSERT_TRUE(XServerFixture::waitUntil([&] { return hotkeys->isArchivePasteArmRegistered(); }, 3s));
    key({QStringLiteral("ctrl+v")});
    EXPECT_TRUE(XServerFixture::waitUntil([&] { return std::ranges::count(actions, HotkeyAction::of(K::armArchivePaste)) == 1; }, 3s))
        << "Ctrl+V is ours again after a second";
    // The later Ctrl+V was caught by the hotkey; had it reached the field too, the text would be
    // there twice.
    EXPECT_EQ(desktop->finish(*receiver), QStringLiteral("newest"));

    // The paste changed the clipboard, so this poll has a change to look at and must pass over it
    // because of skipNextChange.
    pollAndRead();
    EXPECT_EQ(history.size(), 2u) << "our own write-back was recorded";
}

// Covers both sources of the target: the remembered application when our own window is in front,
// and the window in front when it belongs to someone else. The final texts also show that neither
// receiver got the other's clip.
TEST_F(PasteRoad, PasteLandsInTheApplicationThatWasInFront)
{
    auto a = desktop->startReceiver(QStringLiteral("Receiver A"));
    auto b = desktop->startReceiver(QStringLiteral("Receiver B"));
    ASSERT_TRUE(a && b);
    ASSERT_TRUE(desktop->bringToFront(*a));
    engine->rememberFrontmostApp();

    // Orlune's own window comes to the front; the paste goes back to A.
    auto own = OwnWindow::create(desktop->x->display());
    // The activation is asked for again on every try, as a single request may come before the
    // window manager is ready to honour it.
    ASSERT_TRUE(XServerFixture::waitUntil(
        [&] {
            desktop->xdotool({QStringLiteral("windowactivate"), QString::number(own->window())});
            return desktop->activeWindow() == own->window();
        },
        5s));
    engine->pasteClip(*textClip(QStringLiteral("for A")), false);
    ASSERT_TRUE(waitForPaste(1));
    // The engine had to bring A back to the front itself; nothing in the test activates it after
    // our own window.
    EXPECT_EQ(desktop->activeWindow(), a->window);
    EXPECT_TRUE(desktop->waitForText(*a, QStringLiteral("for A")));

    // Now the user works in B: B is the target, not the A remembered before.
    ASSERT_TRUE(desktop->bringToFront(*b));
    engine->pasteClip(*textClip(QStringLiteral("for B")), false);
    ASSERT_TRUE(waitForPaste(2));
    EXPECT_TRUE(desktop->waitForText(*b, QStringLiteral("for B")));

    EXPECT_EQ(desktop->finish(*a), QStringLiteral("for A"));
    EXPECT_EQ(desktop->finish(*b), QStringLiteral("for B"));
}

// One history grows through the whole test, so each size check builds on the steps before: 1 after
// xclip, 2 after the double copy, 3 after the GTK field, still 3 after the excluded and the secret
// copy, and 4 after the plain one.
TEST_F(PasteRoad, CopiesAreRecordedOnceAndNotFromExcludedOrSecretOwners)
{
    auto receiver = desktop->startReceiver(QStringLiteral("Receiver A"));
    ASSERT_TRUE(receiver);
    auto poll = [&] { pollAndRead(); };

    ASSERT_TRUE(desktop->x->offerWithXclip("from xclip", QStringLiteral("UTF8_STRING")));
    poll();
    ASSERT_EQ(history.size(), 1u);
    EXPECT_EQ(history[0]->pasteboardData.at(PasteboardType::string), "from xclip");
    // Nothing was copied since the last tick, so a second one must add nothing.
    poll();
    EXPECT_EQ(history.size(), 1u);

    // Two copies before one tick: one clip, the later.
    ASSERT_TRUE(desktop->x->offerWithXclip("first of two", QStringLiteral("UTF8_STRING")));
    ASSERT_TRUE(desktop->x->offerWithXclip("second of two", QStringLiteral("UTF8_STRING")));
    poll();
    ASSERT_EQ(history.size(), 2u);
    EXPECT_EQ(history[0]->pasteboardData.at(PasteboardType::string), "second of two");

    // Typed into the GTK field, selected and copied there.
    desktop->xdotool({QStringLiteral("type"), QStringLiteral("typed in GTK")});
    key({QStringLiteral("ctrl+a"), QStringLiteral("ctrl+c")});
    // The copy is made by another process; a poll before its change has arrived would find nothing
    // new and leave the history at 2.
    ASSERT_TRUE(XServerFixture::waitUntil([&] { return general->changeCount() != monitor->lastChangeCount(); }, 3s));
    poll();
    ASSERT_EQ(history.size(), 3u);
    EXPECT_EQ(history[0]->pasteboardData.at(PasteboardType::string), "typed in GTK");
    EXPECT_TRUE(typesOf(*history[0]).contains(PasteboardType::string)) << typesOf(*history[0]).join(' ').toStdString();

    // The same copy while the field's application is excluded; the judge is who was in front
    // when it arrived, even when someone else is in front by the tick.
    defaults.setObject(QStringList {QStringLiteral("Zenity")}, ClipboardMonitor::excludedAppsKey);
    // Taken before the keystroke, so a larger count later can be put down to this copy.
    int const changesBefore = ownerChanges;
    key({QStringLiteral("ctrl+a"), QStringLiteral("ctrl+c")});
    ASSERT_TRUE(XServerFixture::waitUntil([&] { return general->changeCount() != monitor->lastChangeCount(); }, 3s));
    // The monitor has to hear of the change while the field is still in front. Were our own window
    // activated first, the excluded application would no longer be the one in front when the copy
    // arrives.
    ASSERT_TRUE(XServerFixture::waitUntil([&] { return ownerChanges > changesBefore; }, 3s)) << "the monitor heard of the change";
    auto own = OwnWindow::create(desktop->x->display());
    desktop->xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), QString::number(own->window())});
    poll();
    EXPECT_EQ(history.size(), 3u);
    // Lifted again so that the exclusion cannot be what keeps the secret copy out below.
    defaults.removeObject(ClipboardMonitor::excludedAppsKey);

    // A password manager marks its copy secret.
    ScriptedSelectionOwner secret(desktop->x->display(), "CLIPBOARD",
        {{"UTF8_STRING", "hunter2"}, {"x-kde-passwordManagerHint", "secret"}});
    ASSERT_TRUE(secret.owning());
    poll();
    EXPECT_EQ(history.size(), 3u);
    // The counterpart to the secret owner: it offers text without the hint and is recorded, which
    // shows that the monitor was still recording and the hint made the difference.
    ScriptedSelectionOwner plain(desktop->x->display(), "CLIPBOARD", {{"UTF8_STRING", "not secret"}});
    ASSERT_TRUE(plain.owning());
    poll();
    ASSERT_EQ(history.size(), 4u);
    EXPECT_EQ(history[0]->pasteboardData.at(PasteboardType::string), "not secret");
}

// Runs once for an owner that falls silent after naming its targets and once for one that dies
// during the transfer. Each round ends with an ordinary copy, which must be recorded as if nothing
// had happened.
TEST_F(PasteRoad, OwnerThatFailsCostsNoClipAndNoHang)
{
    for (auto behaviour : {ScriptedSelectionOwner::Behaviour::silentAfterTargets, ScriptedSelectionOwner::Behaviour::diesMidTransfer}) {
        // The round before left its ordinary clip here, which would spoil the check for an empty
        // history.
        history.clear();
        {
            // Lives in its own block, so the failing owner is gone before xclip takes the
            // clipboard.
            ScriptedSelectionOwner failing(desktop->x->display(), "CLIPBOARD", {{"UTF8_STRING", QByteArray(300'000, 'x')}}, behaviour);
            ASSERT_TRUE(failing.owning());
            QElapsedTimer timer;
            timer.start();
            monitor->poll();
            // Measures poll alone, before the event loop runs again: the call itself must not sit
            // waiting for the owner.
            EXPECT_LT(timer.elapsed(), 5000);
            EXPECT_TRUE(XServerFixture::waitUntil([&] { return !monitor->isReadingGeneral(); }, 5s)) << "a failing owner is given up";
            EXPECT_TRUE(history.empty());
        }
        ASSERT_TRUE(desktop->x->offerWithXclip("after the failing one", QStringLiteral("UTF8_STRING")));
        pollAndRead();
        ASSERT_EQ(history.size(), 1u);
        EXPECT_EQ(history[0]->pasteboardData.at(PasteboardType::string), "after the failing one");
    }
}

TEST_F(PasteRoad, LargePictureIsRecordedAndWrittenBackByteExact)
{
    auto png = noisePng(1450);
    // Guards the premise of the test: a generator that began to yield small pictures would let it
    // pass without trying a large transfer.
    ASSERT_GT(png.size(), 7'000'000);
    ASSERT_TRUE(desktop->x->offerWithXclip(png, QStringLiteral("image/png")));
    monitor->poll();
    // The picture is read without holding the loop, so it arrives in its own time.
    ASSERT_TRUE(XServerFixture::waitUntil([&] { return history.size() == 1; }, 30s));
    ASSERT_TRUE(history[0]->pasteboardData.contains(PasteboardType::png));
    // Compared inside EXPECT_TRUE because EXPECT_EQ would print megabytes of picture data on a
    // mismatch.
    EXPECT_TRUE(history[0]->pasteboardData.at(PasteboardType::png) == png);

    monitor->skipNextChange = true;
    history[0]->writeToPasteboard(*general, false);
    auto back = desktop->x->readWithXclip(QStringLiteral("image/png"));
    ASSERT_TRUE(back);
    // The sizes are compared on their own first, so a cut-off transfer shows up as two readable
    // numbers.
    EXPECT_EQ(back->size(), png.size());
    EXPECT_TRUE(*back == png);
}
