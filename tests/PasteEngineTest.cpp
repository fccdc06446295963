/*
 * Runs the paste engine, the clipboard monitor and the hotkey manager on one in-memory desktop and
 * checks who receives a paste, what stays on the clipboard and what gets recorded. A test sets up
 * applications and clipboard contents, starts an action, then moves the desktop's scheduler
 * forward by hand, often to just before a delay and then onto it. The clipboard write, the
 * keystroke and the return of the hotkey come at different moments, so the order of advances and
 * checks matters. The monitor's skip flag is shared state: the engine sets it so that its own
 * write is not recorded.
 */
#include "app/ClipboardMonitor.h"
#include "app/HotkeyManager.h"
#include "app/PasteEngine.h"
#include "model/ClipboardItem.h"

#include "support/InMemoryDesktop.h"

#include <gtest/gtest.h>

namespace {

// The engine is given this process number and the identifier below as its own identity, and
// launchSelf uses the same pair, so the engine can tell when we are the application in front.
constexpr std::int64_t ownPid = 4242;
QString const ownID = QStringLiteral("com.brimvale.orlune");
// A posted keystroke is compared whole with this one, so the key code and the flags must both
// match.
RecordingKeyEvents::Keystroke const commandV {9, 0x100000};

// The desktop has to stay the first member. The monitor, the engine and the hotkey manager are
// built from its parts, and C++ builds members in the order written here and destroys them in
// reverse.
struct PasteFixture : ::testing::Test {
    InMemoryDesktop desktop;
    ClipboardMonitor monitor {{desktop.general, desktop.drag, desktop.workspace, desktop.keyEvents, desktop.sounds, desktop.scheduler},
        desktop.prefs, std::nullopt};
    PasteEngine engine {{desktop.general, desktop.selection, desktop.workspace, desktop.keyEvents, desktop.accessibility,
                            desktop.sounds, desktop.scheduler},
        desktop.prefs, {ownPid, ownID}};
    HotkeyManager hotkeys {desktop.hotkeys, desktop.scheduler, desktop.prefs, nullptr};
    // The last value the engine passed to its callback. Empty means that the callback has not run,
    // which is different from a reported false.
    std::optional<bool> ignoreNextCommandV;
    int guidanceShown = 0;
    // Counts requests to step aside, including those refused because of a modal alert.
    int hides = 0;
    // Who comes to the front when Orlune steps aside.
    std::optional<RunningApplication> nextAfterHide;
    // One of Orlune's modal alerts is up: Orlune cannot step aside.
    bool modalAlertUp = false;
    // Who had the focus when each keystroke went out.
    std::vector<std::optional<QString>> receivers;

    PasteFixture()
    {
        // With the sound on, a paste that went through leaves "Pop" in the list of played sounds
        // and a refused one leaves "beep", so tests can tell the two apart by ear.
        desktop.prefs.playKeyboardSound = true;
        engine.setClipboardMonitor(&monitor);
        engine.setHotkeyManager(&hotkeys);
        engine.setShouldIgnoreNextCommandV = [this](bool value) { ignoreNextCommandV = value; };
        engine.onPresentAccessibilityGuidance = [this] { ++guidanceShown; };
        // The result tells the engine whether we really left the front. On refusal the front
        // application stays as it was. On success nextAfterHide takes over, and if that is empty
        // nobody is in front, so a keystroke is then noted with an empty receiver.
        engine.hideOwnApplication = [this] {
            ++hides;
            if (modalAlertUp)
                return false;
            desktop.workspace.front = nextAfterHide;
            return true;
        };
        // The front application is read at the moment of posting, because it may have changed
        // since the paste was asked for and may change again before the test looks. A test that
        // sets its own onPost gets no receivers.
        desktop.keyEvents.onPost = [this](auto const&) {
            auto front = desktop.workspace.front;
            receivers.push_back(front ? front->bundleIdentifier : std::nullopt);
        };
        // Registered from the start, so that a test can see the engine release the hotkey around a
        // keystroke and give it back afterwards.
        hotkeys.registerArchivePasteArmHotkey();
    }

    RunningApplication launchSelf() { return desktop.workspace.launch(ownID, ownPid); }

    static std::shared_ptr<ClipboardItem> clip(PasteboardData data)
    {
        return ClipboardItem::create(std::move(data), QStringLiteral("clip"), std::nullopt);
    }
    // Two types on purpose: a full paste leaves two entries on the clipboard and a plain text
    // paste leaves one, so the count shows which kind was written.
    static std::shared_ptr<ClipboardItem> textClip(QByteArray text)
    {
        return clip({{PasteboardType::string, text}, {PasteboardType::html, "<b>" + text + "</b>"}});
    }
};

}

TEST_F(PasteFixture, WithoutTrustNothingIsWrittenAndTheGuidanceComesNextTurn)
{
    desktop.accessibility.trusted = false;
    // The user's copy gives the change count a starting point. If it is unchanged at the end, the
    // refused paste wrote nothing over the user's content.
    desktop.general.simulateCopy({{PasteboardType::string, "user's own"}});
    auto before = desktop.general.changeCount();

    testing::internal::CaptureStdout();
    EXPECT_FALSE(engine.pasteClip(*textClip("x"), false));
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
        "⚠️ Synthetic input not possible: the X server lacks XTest or XInput2, or this is a Wayland session\n"
        "❌ Cannot paste: synthetic input not possible (no XTest or XInput2, or a Wayland session)\n");
    // The guidance is not shown from inside pasteClip. It waits in the scheduler, so the count is
    // still 0 here and becomes 1 after the advance.
    EXPECT_EQ(guidanceShown, 0);
    desktop.scheduler.advance(1.0);
    EXPECT_EQ(guidanceShown, 1);
    EXPECT_EQ(desktop.general.changeCount(), before);
    EXPECT_TRUE(desktop.keyEvents.posted.empty());

    // pasteString is refused in the same way. Its console text is captured merely to keep it out
    // of the test log.
    testing::internal::CaptureStdout();
    EXPECT_FALSE(engine.pasteString(QStringLiteral("y")));
    testing::internal::GetCapturedStdout();
    desktop.scheduler.advance(1.0);
    EXPECT_EQ(desktop.general.changeCount(), before);
    EXPECT_TRUE(desktop.keyEvents.posted.empty());
}

TEST_F(PasteFixture, ClipIsWrittenThenCommandVFollowsAfterTheDelay)
{
    desktop.workspace.launch(QStringLiteral("org.gnome.Zenity"), 10);
    auto clipToPaste = textClip("hello");

    ASSERT_TRUE(engine.pasteClip(*clipToPaste, false));
    // The second argument is false, so both types of the clip are written, and they are there as
    // soon as pasteClip returns.
    EXPECT_EQ(desktop.general.entries().size(), 2u);
    // The two advances close in on a delay of 0.2 s: nothing has been posted at 0.19 s, and the
    // keystroke is there at 0.19 + 0.01 = 0.2 s.
    desktop.scheduler.advance(0.19);
    EXPECT_TRUE(desktop.keyEvents.posted.empty());
    desktop.scheduler.advance(0.01);
    EXPECT_EQ(desktop.keyEvents.posted, std::vector {commandV});
    EXPECT_EQ(desktop.sounds.played, QStringList {QStringLiteral("Pop")});

    // The engine reads the preference anew for each paste. The second paste adds a keystroke,
    // making two, while the number of sounds stays at 1. Its argument true also reduces the clip
    // to its string entry.
    desktop.prefs.playKeyboardSound = false;
    ASSERT_TRUE(engine.pasteClip(*clipToPaste, true));
    EXPECT_EQ(desktop.general.entries(), (std::vector<std::pair<QString, QByteArray>> {{PasteboardType::string, "hello"}}));
    desktop.scheduler.advance(0.2);
    EXPECT_EQ(desktop.keyEvents.posted.size(), 2u);
    EXPECT_EQ(desktop.sounds.played.size(), 1);
}

TEST_F(PasteFixture, PasteGoesToTheApplicationTheUserWorksIn)
{
    struct Case {
        char const* name;
        // Steps before the paste, on a desktop where A was in front and Orlune remembered it.
        std::function<void(PasteFixture&, RunningApplication const& a)> before;
        // The identifier of the application in front when the keystroke goes out. Empty means that
        // nobody is in front, yet one keystroke is still expected.
        std::optional<QString> expectedReceiver;
        int expectedHides;
    };
    // The order of preference under test: another application in front wins, then the remembered
    // one if it still runs and takes the focus, and stepping aside is the last resort. Only the
    // two cases that reach the last resort expect a hide.
    Case const cases[] = {
        {"Orlune in front: back to A", [](PasteFixture& f, auto const&) { f.launchSelf(); },
            QStringLiteral("app.A"), 0},
        {"B in front: B, not the A remembered earlier",
            [](PasteFixture& f, auto const&) { f.desktop.workspace.launch(QStringLiteral("app.B"), 20); },
            QStringLiteral("app.B"), 0},
        {"A quit meanwhile: Orlune steps aside",
            [](PasteFixture& f, auto const& a) {
                f.desktop.workspace.quit(a);
                f.launchSelf();
                // Launching C brings it to the front, so we are launched once more to be in front
                // when the paste starts. C is then what the fixture puts in front once we hide.
                f.nextAfterHide = f.desktop.workspace.launch(QStringLiteral("app.C"), 30);
                f.launchSelf();
            },
            QStringLiteral("app.C"), 1},
        {"A refuses the focus: Orlune steps aside",
            [](PasteFixture& f, auto const& a) {
                // A still runs but will not come to the front. nextAfterHide stays empty in this
                // case, so after the hide there is no front application and the receiver is empty.
                f.desktop.workspace.refusesActivation.insert(a.handle);
                f.launchSelf();
            },
            std::nullopt, 1},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        InMemoryDesktop& d = desktop;
        // The cases share one fixture and one engine, so everything an earlier case left on the
        // desktop or in the counters has to go first. Otherwise an application that case launched
        // could still be running, or its keystroke be counted again.
        d.workspace.running.clear();
        d.workspace.refusesActivation.clear();
        hides = 0;
        nextAfterHide.reset();
        d.keyEvents.posted.clear();
        receivers.clear();
        auto a = d.workspace.launch(QStringLiteral("app.A"), 10);
        // Gives the engine A as the application to return to, before the case changes the desktop.
        // The check below makes sure that each case really starts from there.
        engine.rememberFrontmostApp();
        ASSERT_EQ(engine.previousApp(), a);
        c.before(*this, a);

        engine.pasteClip(*textClip("x"), false);
        desktop.scheduler.advance(0.2);
        EXPECT_EQ(hides, c.expectedHides);
        // Must stop the test on failure, since the next line reads the first element. It also
        // shows that each case sends exactly one keystroke.
        ASSERT_EQ(receivers.size(), 1u);
        EXPECT_EQ(receivers[0], c.expectedReceiver);
    }
}

// With one of Orlune's modal alerts up and no other application to go back to, Orlune cannot
// step aside without ending the alert: each road of a paste beeps and sends no keystroke,
// which would land in the alert.
TEST_F(PasteFixture, WithAModalAlertUpAndNowhereToGoAPasteBeepsAndSendsNothing)
{
    struct Road {
        char const* name;
        std::function<void(PasteFixture&)> paste;
    };
    // Three ways into the engine: a whole clip, a string, and a bare keystroke for what the
    // clipboard already holds. They must refuse alike.
    Road const roads[] = {
        {"clip", [](PasteFixture& f) { f.engine.pasteClip(*textClip("x"), false); }},
        {"text", [](PasteFixture& f) { f.engine.pasteString(QStringLiteral("x")); }},
        {"what the clipboard holds", [](PasteFixture& f) { f.engine.pasteWithHotkeysSuspended(); }},
    };
    // No other application is launched and none is remembered in this test, so hiding is the only
    // way out of the front.
    auto self = launchSelf();
    for (auto const& road : roads) {
        SCOPED_TRACE(road.name);
        // The second pass repeats the same steps without the alert. It shows that the refusal came
        // from the alert and not from the rest of the setup.
        for (bool alertUp : {true, false}) {
            modalAlertUp = alertUp;
            // A successful hide leaves nobody in front, so we have to be put back before each
            // pass.
            desktop.workspace.front = self;
            desktop.sounds.played.clear();
            desktop.keyEvents.posted.clear();
            road.paste(*this);
            // One second covers the waits of 0.2 s and 0.1 s before a keystroke and the one-second
            // hotkey suspension that other tests here measure, so a pass does not run into the
            // next.
            desktop.scheduler.advance(1.0);
            if (alertUp) {
                EXPECT_EQ(desktop.sounds.played, QStringList {QStringLiteral("beep")});
                EXPECT_TRUE(desktop.keyEvents.posted.empty());
            } else {
                EXPECT_EQ(desktop.sounds.played, QStringList {QStringLiteral("Pop")}) << "pasted once the alert is gone";
                EXPECT_EQ(desktop.keyEvents.posted, std::vector {commandV});
            }
        }
    }
}

TEST_F(PasteFixture, OrluneItselfIsNeverRemembered)
{
    auto a = desktop.workspace.launch(QStringLiteral("app.A"), 10);
    // The later calls find us in front and must keep A rather than clear it: the first time the
    // identifier and the process number match, the second time just the process number.
    engine.rememberFrontmostApp();
    launchSelf();
    engine.rememberFrontmostApp();
    // Our own windows may carry an identifier of their own; the process still gives us away.
    desktop.workspace.launch(QStringLiteral("orlune"), ownPid);
    engine.rememberFrontmostApp();
    EXPECT_EQ(engine.previousApp(), a);
}

TEST_F(PasteFixture, TargetGoneBeforeTheKeystrokeGetsNothing)
{
    auto a = desktop.workspace.launch(QStringLiteral("app.A"), 10);
    auto other = desktop.workspace.launch(QStringLiteral("app.Other"), 11);
    // Launching the other application put it in front, so A has to be brought back to become the
    // target of the paste.
    desktop.workspace.activate(a);
    ASSERT_TRUE(engine.pasteClip(*textClip("secret"), false));
    // The target was settled when pasteClip was called. It disappears within the 0.2 s before the
    // keystroke, and the application that is now in front must not receive text meant for A.
    desktop.workspace.quit(a);
    desktop.workspace.activate(other);

    testing::internal::CaptureStdout();
    desktop.scheduler.advance(0.2);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("no longer in front"), std::string::npos);
    EXPECT_TRUE(desktop.keyEvents.posted.empty());
}

TEST_F(PasteFixture, PlainTextOfAClipWithoutTextLeavesTheClipboardAlone)
{
    desktop.workspace.launch(QStringLiteral("app.A"), 10);
    desktop.general.simulateCopy({{PasteboardType::string, "user's own"}});
    auto before = desktop.general.changeCount();
    // Set by hand as if a write of ours had been announced. The paste below writes nothing, so
    // there is no change for the flag to swallow and the engine must take it back.
    monitor.skipNextChange = true;

    // The clip holds picture data alone, so a plain text paste, asked for with true, finds nothing
    // to write. It fails before touching the clipboard and beeps.
    EXPECT_FALSE(engine.pasteClip(*clip({{PasteboardType::png, QByteArray("\x89PNG", 4)}}), true));
    desktop.scheduler.advance(1.0);
    EXPECT_EQ(desktop.general.changeCount(), before);
    EXPECT_EQ(desktop.general.entries().front().second, "user's own");
    EXPECT_TRUE(desktop.keyEvents.posted.empty());
    EXPECT_EQ(desktop.sounds.played, QStringList {QStringLiteral("beep")});
    EXPECT_FALSE(monitor.skipNextChange) << "the next real copy would be lost";
}

TEST_F(PasteFixture, PasteStringKeepsItsKeystrokeClearOfOurOwnHotkey)
{
    desktop.workspace.launch(QStringLiteral("app.A"), 10);
    std::vector<bool> hotkeyHeldAtPost;
    // Looks up the hotkey at the very moment of posting, since it is registered both before and
    // after. This replaces the fixture's own handler, so receivers stays empty here.
    desktop.keyEvents.onPost = [&](auto const&) { hotkeyHeldAtPost.push_back(desktop.hotkeys.idFor(9, 0x100).has_value()); };

    ASSERT_TRUE(engine.pasteString(QStringLiteral("inserted")));
    EXPECT_EQ(desktop.general.entries(), (std::vector<std::pair<QString, QByteArray>> {{PasteboardType::string, "inserted"}}));
    // Three things are already in place when pasteString returns, well before the keystroke: the
    // monitor will skip our write, the next paste keystroke is to be ignored, and our hotkey is
    // released so that it cannot catch the keystroke we post.
    EXPECT_TRUE(monitor.skipNextChange);
    EXPECT_EQ(ignoreNextCommandV, true);
    EXPECT_FALSE(hotkeys.isArchivePasteArmRegistered());

    desktop.scheduler.advance(0.2);
    EXPECT_EQ(desktop.keyEvents.posted, std::vector {commandV});
    EXPECT_EQ(hotkeyHeldAtPost, std::vector {false});
    // 0.2 + 0.79 = 0.99 s after the call, both protections still hold. The last 0.01 s completes
    // one second, and then the hotkey and the ignore flag return together.
    desktop.scheduler.advance(0.79);
    EXPECT_FALSE(hotkeys.isArchivePasteArmRegistered());
    EXPECT_EQ(ignoreNextCommandV, true);
    desktop.scheduler.advance(0.01);
    EXPECT_TRUE(hotkeys.isArchivePasteArmRegistered());
    EXPECT_EQ(ignoreNextCommandV, false);
}

TEST_F(PasteFixture, SuspendedPasteWithoutHotkeysStillPastes)
{
    desktop.workspace.launch(QStringLiteral("app.A"), 10);
    // The engine no longer knows the hotkey manager, so it cannot release the hotkey, which
    // therefore stays registered throughout. The keystroke must go out all the same.
    engine.setHotkeyManager(nullptr);
    engine.pasteWithHotkeysSuspended();
    // This road waits 0.1 s, half the wait after a clip was written. With the 0.9 s below, the
    // ignore flag falls after one second in all.
    desktop.scheduler.advance(0.1);
    EXPECT_EQ(desktop.keyEvents.posted, std::vector {commandV});
    EXPECT_TRUE(hotkeys.isArchivePasteArmRegistered());
    desktop.scheduler.advance(0.9);
    EXPECT_EQ(ignoreNextCommandV, false);
}

TEST_F(PasteFixture, CopySelectionWaitsForOptionAndControlThenTakesThePrimarySelection)
{
    desktop.workspace.launch(QStringLiteral("app.A"), 10);
    // The selection is a pasteboard of its own, apart from the general one. copySelection carries
    // its content across, which is why the general change count shows when it happened.
    desktop.selection.simulateCopy({{PasteboardType::string, "selected words"}});
    // Two flags are held here and the copy waits for the first. The second is still held when the
    // copy finally happens, so it must not hold anything back.
    desktop.keyEvents.heldFlags = 0x80000 | 0x100000;
    auto before = desktop.general.changeCount();

    engine.copySelection();
    desktop.scheduler.advance(0.5);
    EXPECT_EQ(desktop.general.changeCount(), before) << "copied while Option was held";
    desktop.keyEvents.heldFlags = 0x40000;
    desktop.scheduler.advance(0.5);
    EXPECT_EQ(desktop.general.changeCount(), before) << "copied while Control was held";

    desktop.keyEvents.heldFlags = 0x100000;
    // The copy does not follow the release at once: nothing is written after 0.05 s, and the words
    // are there 0.1 s later.
    desktop.scheduler.advance(0.05);
    EXPECT_EQ(desktop.general.changeCount(), before);
    desktop.scheduler.advance(0.1);
    EXPECT_EQ(desktop.general.entries(), (std::vector<std::pair<QString, QByteArray>> {{PasteboardType::string, "selected words"}}));
    EXPECT_FALSE(monitor.skipNextChange) << "the copied selection is recorded like any copy";
    EXPECT_TRUE(desktop.keyEvents.posted.empty()) << "no copy keystroke interrupts a terminal";
}

TEST_F(PasteFixture, ToolOnSelectionReplacesItWithoutRecordingEither)
{
    desktop.workspace.launch(QStringLiteral("app.A"), 10);
    desktop.selection.simulateCopy({{PasteboardType::string, "shout this"}});
    std::vector<std::shared_ptr<ClipboardItem>> recorded;
    monitor.setStore(ClipboardMonitor::Store {[] { return nullptr; }, [&](auto clip) { recorded.push_back(clip); }, [](int) {}, [] {}});
    // The monitor has to be running, or an empty record at the end would prove nothing.
    monitor.start();

    // runOnSelection first copies the selection to the clipboard and then runs this callback,
    // which rewrites the clipboard string in upper case and pastes it over the selection. The
    // clipboard therefore changes twice, and neither change may be recorded.
    engine.runOnSelection([this] {
        engine.runOnPasteboardStringThenPaste(
            engine.transformPasteboardStringAction([](QString const& s) { return std::optional(s.toUpper()); }));
    });
    // The steps add up: no keystroke at 0.2 s, the upper case text on the clipboard at 0.25 s, the
    // keystroke by 0.35 s. The 2 s at the end give the poller time to record something if it were
    // going to.
    desktop.scheduler.advance(0.2);
    EXPECT_TRUE(desktop.keyEvents.posted.empty());
    desktop.scheduler.advance(0.05);
    EXPECT_EQ(desktop.general.entries(), (std::vector<std::pair<QString, QByteArray>> {{PasteboardType::string, "SHOUT THIS"}}));
    desktop.scheduler.advance(0.1);
    EXPECT_EQ(desktop.keyEvents.posted, std::vector {commandV});
    desktop.scheduler.advance(2.0);
    EXPECT_TRUE(recorded.empty());
}

TEST_F(PasteFixture, AnotherProgramsCopyWhileTheSelectionIsReadIsRecordedAndOnlyOurWriteIsSkipped)
{
    desktop.workspace.launch(QStringLiteral("app.A"), 10);
    std::vector<QByteArray> recorded;
    monitor.setStore(ClipboardMonitor::Store {[] { return nullptr; },
        [&](auto clip) { recorded.push_back(clip->pasteboardData.at(PasteboardType::string)); }, [](int) {}, [] {}});
    monitor.start();
    struct Case {
        char const* name;
        // When the other program copies: while the selection is read, or after our write and
        // before the poller took it.
        bool beforeOurWrite;
        // What the tool finds on the clipboard and pastes.
        QByteArray pasted;
    };
    Case const cases[] = {
        {"while the selection is read", true, "SHOUT THIS"},
        {"overtaking our write", false, "UNRELATED"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        recorded.clear();
        // Readings of the selection stay open until finishReadings, which gives the test a gap in
        // which another program can copy.
        desktop.selection.holdReadings = true;
        desktop.selection.simulateCopy({{PasteboardType::string, "shout this"}});
        int ran = 0;
        engine.runOnSelection([&] {
            ++ran;
            engine.runOnPasteboardStringThenPaste(
                engine.transformPasteboardStringAction([](QString const& s) { return std::optional(s.toUpper()); }));
        });
        // The engine starts to read the selection only after this delay. If no reading were
        // waiting now, the rest of the case would test nothing.
        desktop.scheduler.advance(PasteEngine::afterActivationDelay);
        ASSERT_EQ(desktop.selection.heldReadings(), 1u);
        // The desktop tells of the other program's copy at once, as X11 does.
        auto otherProgramCopies = [&] {
            desktop.general.simulateCopy({{PasteboardType::string, "unrelated"}});
            monitor.pasteboardDidChange();
        };
        // In this case the foreign copy comes while our reading is open. It must be recorded
        // straight away and must not use up a skip, so the skip may be set only once our own write
        // happens.
        if (c.beforeOurWrite) {
            otherProgramCopies();
            desktop.scheduler.advance(1.0);
            EXPECT_EQ(recorded, std::vector<QByteArray> {"unrelated"}) << "the poller went on meanwhile";
            EXPECT_FALSE(monitor.skipNextChange) << "nothing of ours is announced before it is written";
            EXPECT_EQ(ran, 0);
        }
        // Completes the reading, and the engine writes the selection to the clipboard. In the
        // second case the other program copies right after that, so the tool finds "unrelated" and
        // turns it into "UNRELATED".
        desktop.selection.finishReadings();
        if (!c.beforeOurWrite)
            otherProgramCopies();
        desktop.scheduler.advance(3.0);
        EXPECT_EQ(ran, 1);
        EXPECT_EQ(desktop.general.entries().back().second, c.pasted);
        // One entry in both cases. When the foreign copy overtakes ours, the pending skip must not
        // fall on it, and it must not linger for a later copy either.
        EXPECT_EQ(recorded, std::vector<QByteArray> {"unrelated"}) << "neither our copy nor the tool's write";
        EXPECT_FALSE(monitor.skipNextChange);
    }
}

TEST_F(PasteFixture, ANewerCopyOfTheSelectionTakesThePlaceOfOneStillRead)
{
    desktop.workspace.launch(QStringLiteral("app.A"), 10);
    desktop.selection.holdReadings = true;
    desktop.selection.simulateCopy({{PasteboardType::string, "picked"}});
    // One entry for each copy that ended: the change count of its write, or empty if it wrote
    // nothing.
    std::vector<std::optional<std::int64_t>> ended;
    engine.copySelectionToPasteboard(PasteEngine::SelectionCopy::unrecorded, [&](auto written) { ended.push_back(written); });
    // Starting a second copy drops the first, whose callback is then not called at all. That is
    // why ended has one entry after the readings finish, although two copies were begun.
    engine.copySelectionToPasteboard(PasteEngine::SelectionCopy::recorded, [&](auto written) { ended.push_back(written); });
    EXPECT_EQ(desktop.selection.heldReadings(), 1u) << "the first copy was left";
    desktop.selection.finishReadings();
    ASSERT_EQ(ended.size(), 1u);
    EXPECT_EQ(ended.front(), desktop.general.changeCount());
    EXPECT_FALSE(monitor.skipNextChange) << "the copy that counts is recorded";
    EXPECT_FALSE(engine.isCopyingSelection());

    // A copy that gives nothing writes nothing and announces nothing.
    desktop.selection.simulateCopy({{PasteboardType::string, "stalls"}});
    engine.copySelectionToPasteboard(PasteEngine::SelectionCopy::unrecorded, [&](auto written) { ended.push_back(written); });
    // The reading ends without data. The callback still runs, with an empty result, so a caller
    // waiting for it is not left hanging.
    desktop.selection.stallReadings();
    EXPECT_EQ(ended.back(), std::nullopt);
    EXPECT_EQ(desktop.general.entries().back().second, "picked");
    EXPECT_FALSE(monitor.skipNextChange);
}

TEST_F(PasteFixture, NothingSelectedLeavesNoSkipBehind)
{
    desktop.workspace.launch(QStringLiteral("app.A"), 10);
    bool ran = false;
    // Nothing was put into the selection. The callback runs even so, but as no copy was written, a
    // skip left behind would swallow the user's next real copy.
    engine.runOnSelection([&] { ran = true; });
    desktop.scheduler.advance(0.25);
    EXPECT_TRUE(ran);
    EXPECT_FALSE(monitor.skipNextChange);
}

TEST_F(PasteFixture, StringRoadsDoNothingWithoutAString)
{
    auto upper = [](QString const& s) -> std::optional<QString> { return s.toUpper(); };
    auto none = [](QString const&) -> std::optional<QString> { return std::nullopt; };
    struct Case {
        std::optional<QString> given;
        std::function<std::optional<QString>(QString const&)> transform;
        bool expected;
    };
    // No string, an empty string and a transform that gives nothing each return false and leave
    // the clipboard alone. Only the last case writes: "a" becomes "A".
    Case const cases[] = {
        {std::nullopt, upper, false},
        {QString(), upper, false},
        {QStringLiteral("a"), none, false},
        {QStringLiteral("a"), upper, true},
    };
    for (auto const& c : cases) {
        desktop.general.simulateCopy({{PasteboardType::string, "kept"}});
        EXPECT_EQ(engine.transformPasteboardString(c.given, c.transform), c.expected);
        EXPECT_EQ(desktop.general.entries().front().second, c.expected ? "A" : "kept");
    }
    // With just a picture on the clipboard there is no string to hand over, so the asynchronous
    // form does not call its transform.
    desktop.general.simulateCopy({{PasteboardType::png, "img"}});
    bool called = false;
    engine.transformPasteboardStringAsync([&](QString const&, auto) { called = true; });
    EXPECT_FALSE(called);
    // An empty string is not pasted either: no keystroke follows, even after a full second.
    engine.writeStringAndPaste(QString());
    desktop.scheduler.advance(1.0);
    EXPECT_TRUE(desktop.keyEvents.posted.empty());
}
