/*
 * Runs the clipboard poller against an in-memory desktop and checks which copies end up as clips
 * in a fake store. A test puts data on the general or drag pasteboard, then lets the poller find
 * it through a tick, through pasteboardDidChange() or, for drags, through a button release.
 * Recording is queued on the scheduler, so tests call tick() or runPending() before they look at
 * the history. MonitorFixture starts a poller that ticks, and WokenMonitorFixture restarts it with
 * event sources so that it need not. The last two tests call the static text functions without a
 * poller.
 */
#include "app/ClipboardMonitor.h"
#include "model/ClipboardItem.h"

#include "support/InMemoryDesktop.h"
#include "support/InMemoryEventMonitors.h"

#include <gtest/gtest.h>

namespace {

using Entries = std::vector<std::pair<QString, QByteArray>>;

// The few things the poller asks of the clip store, kept in memory.
struct FakeStore {
    // Newest first: an insertion goes to the front, and the poller's "newest clip" is the front or
    // null when there is none.
    std::vector<std::shared_ptr<ClipboardItem>> history;
    std::vector<int> refreshedRows;
    // Counts insertions as well as explicit saves, so a test that wants to see one kind alone has
    // to reset it first.
    int saves = 0;

    // The callbacks capture this object, so it has to outlive the poller that holds them.
    ClipboardMonitor::Store access()
    {
        return {
            [this] { return history.empty() ? nullptr : history.front(); },
            [this](std::shared_ptr<ClipboardItem> clip) {
                history.insert(history.begin(), clip);
                ++saves;
            },
            [this](int row) { refreshedRows.push_back(row); },
            [this] { ++saves; },
        };
    }
    std::vector<QByteArray> texts() const
    {
        std::vector<QByteArray> out;
        for (auto const& clip : history)
            out.push_back(clip->pasteboardData.contains(PasteboardType::string) ? clip->pasteboardData.at(PasteboardType::string) : "<none>");
        return out;
    }
};

struct MonitorFixture : ::testing::Test {
    // The desktop and the store are declared before the poller, which uses both, and so are
    // destroyed after it.
    InMemoryDesktop desktop;
    FakeStore store;
    std::unique_ptr<ClipboardMonitor> monitor;
    bool clipBarShown = false;

    MonitorFixture()
    {
        desktop.prefs.playKeyboardSound = true;
        // Drags are off by default. Tests about them turn the preference on and build the poller
        // again.
        desktop.prefs.storeDragAndDrop = false;
        desktop.workspace.launch(QStringLiteral("org.gnome.TextEditor"), 10);
        // This copy is made before the poller starts, so that the first test can show it is not
        // recorded.
        desktop.general.simulateCopy({{PasteboardType::string, "there before start"}});
        make();
    }
    // Replaces the poller and starts the new one, while the desktop, the preferences and the
    // store's clips stay as they are.
    void make()
    {
        monitor = std::make_unique<ClipboardMonitor>(
            ClipboardMonitor::Platform {desktop.general, desktop.drag, desktop.workspace, desktop.keyEvents, desktop.sounds, desktop.scheduler},
            desktop.prefs, store.access());
        // The flag is read at the time of the call, so a test can show or hide the bar without
        // building a new poller.
        monitor->isClipBarVisible = [this] { return clipBarShown; };
        monitor->start();
    }
    void copy(QByteArray text) { desktop.general.simulateCopy({{PasteboardType::string, text}}); }
    // Half a second is one polling interval. Queued work that falls due in that time runs too.
    void tick() { desktop.scheduler.advance(0.5); }
    // Works on a running poller: the list is looked up when a copy is judged, not only at start.
    void exclude(QStringList ids) { desktop.defaults.setObject(ids, ClipboardMonitor::excludedAppsKey); }
};

}

TEST_F(MonitorFixture, RecordsEachNewCopyOnceOnTheNextMainQueueTurn)
{
    tick();
    EXPECT_TRUE(store.history.empty()) << "what the clipboard held at start is not a copy";

    copy("first");
    std::size_t seenInsideTick = 99;
    // The probe is due at the same moment as the tick and still sees an empty history, because the
    // clip is inserted on a later turn. A leftover 99 would mean the probe never ran.
    desktop.scheduler.postAfter(0.5, [&] { seenInsideTick = store.history.size(); });
    tick();
    EXPECT_EQ(seenInsideTick, 0u);
    EXPECT_EQ(store.texts(), std::vector<QByteArray> {"first"});
    EXPECT_EQ(desktop.sounds.played, QStringList {QStringLiteral("Tink")});

    // The pasteboard holds one content at a time, so "second" is gone when the tick looks. The
    // further tick finds no change and adds nothing.
    copy("second");
    copy("third");
    tick();
    tick();
    EXPECT_EQ(store.texts(), (std::vector<QByteArray> {"third", "first"}));

    // The preference is read for each recorded copy: "first" and "third" made two sounds, and
    // "quiet" adds none.
    desktop.prefs.playKeyboardSound = false;
    copy("quiet");
    tick();
    EXPECT_EQ(desktop.sounds.played.size(), 2);
}

TEST_F(MonitorFixture, SkipFlagSwallowsExactlyTheChangeOurOwnWriteMade)
{
    // Steps: "skip" arms the flag, "write" is our own write, "copy:…" an outside copy, "tick"
    // a tick; the notice of each change is late, as on a busy desktop, so the tick takes them.
    struct Case {
        char const* name;
        std::vector<char const*> steps;
        std::vector<QByteArray> recorded;
        bool stillArmed;
    };
    // The flag goes down only when our own write is met. In the third case the first tick records
    // "before" and leaves the flag up, and the second tick takes our write and lowers it. In the
    // fourth a single tick has to record "after" and still lower the flag for the write that came
    // before it.
    Case const cases[] = {
        {"our write alone", {"skip", "write", "tick"}, {}, false},
        {"flag armed after our write, in the same turn", {"write", "skip", "tick"}, {}, false},
        {"an outside copy before our write is kept", {"skip", "copy:before", "tick", "write", "tick"}, {"before"}, false},
        {"an outside copy after our write is kept", {"skip", "write", "copy:after", "tick"}, {"after"}, false},
        {"no write: the flag waits for ours", {"skip", "copy:theirs", "tick"}, {"theirs"}, true},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // One poller serves all the cases, so the history and the flag are reset for each.
        store.history.clear();
        monitor->skipNextChange = false;
        for (QByteArray step : c.steps) {
            if (step == "skip") {
                monitor->skipNextChange = true;
            } else if (step == "write") {
                desktop.general.clearContents();
                desktop.general.setString(QStringLiteral("ours"), PasteboardType::string);
            } else if (step == "tick") {
                tick();
            } else {
                // "copy:" is five characters long, so "copy:before" copies "before".
                copy(step.mid(5));
            }
        }
        EXPECT_EQ(store.texts(), c.recorded);
        EXPECT_EQ(monitor->skipNextChange, c.stillArmed);
    }
}

TEST_F(MonitorFixture, SkipFlagIsConsumedBeforeTheExclusionTest)
{
    exclude({QStringLiteral("org.gnome.TextEditor")});
    // The history stays empty whether the flag or the exclusion rejects this write, so the flag is
    // what tells. If the exclusion came first, the flag would stay up and could swallow a later
    // change.
    monitor->skipNextChange = true;
    desktop.general.clearContents();
    desktop.general.setString(QStringLiteral("ours"), PasteboardType::string);
    tick();
    EXPECT_FALSE(monitor->skipNextChange);
    EXPECT_TRUE(store.history.empty());
}

TEST_F(MonitorFixture, EveryOwnerChangeIsReadAtOnceAndRecordedOnce)
{
    for (QByteArray text : {"one", "two", "three"}) {
        copy(text);
        // The notice comes before the next copy replaces the content, so all three texts are
        // caught, unlike two copies between ticks.
        monitor->pasteboardDidChange();
    }
    // Runs queued work without moving the clock to the next tick, so only the notices can have led
    // to these clips.
    desktop.scheduler.runPending();
    EXPECT_EQ(store.texts(), (std::vector<QByteArray> {"three", "two", "one"})) << "no tick needed";
    tick();
    // A notice without a new change is harmless, since the change was already taken.
    monitor->pasteboardDidChange();
    tick();
    EXPECT_EQ(store.history.size(), 3u) << "the tick and a second notice find nothing new";
    EXPECT_EQ(desktop.sounds.played.size(), 3);

    monitor->stop();
    copy("while stopped");
    monitor->pasteboardDidChange();
    desktop.scheduler.runPending();
    EXPECT_EQ(store.history.size(), 3u) << "a stopped poller reads nothing";
}

TEST_F(MonitorFixture, AReadingEndsWhenItsOwnerIsReplacedAndTheNewOwnerIsRead)
{
    // Readings now stay open until the test finishes them, which stands for an owner that is slow
    // to deliver its data.
    desktop.general.holdReadings = true;
    copy("silent owner");
    monitor->pasteboardDidChange();
    ASSERT_EQ(desktop.general.heldReadings(), 1u);
    EXPECT_TRUE(monitor->isReadingGeneral());

    // The user copies while the first owner still stalls.
    copy("the user's copy");
    monitor->pasteboardDidChange();
    // The count stays at 1 and not 2 because the reading of the new owner takes the place of the
    // old one.
    EXPECT_EQ(desktop.general.heldReadings(), 1u) << "the stalled reading was abandoned";
    desktop.general.finishReadings();
    desktop.scheduler.runPending();
    EXPECT_EQ(store.texts(), std::vector<QByteArray> {"the user's copy"});
    EXPECT_FALSE(monitor->isReadingGeneral());

    // A change nobody told us about yet: the reading of the old owner gives nothing of
    // either owner, and the new owner is read for itself.
    copy("first owner");
    monitor->pasteboardDidChange();
    // The owner changes without a notice while its predecessor is still being read. When that
    // reading finishes, the content no longer belongs to the owner it was started for, so its
    // result is dropped.
    desktop.general.simulateCopy({{PasteboardType::html, "<b>second owner</b>"}});
    desktop.general.finishReadings();
    EXPECT_EQ(store.history.size(), 1u) << "no clip mixes two owners";
    // The retry is queued, so it starts only when pending work runs. Neither a tick nor a notice
    // is needed for it.
    desktop.scheduler.runPending();
    ASSERT_EQ(desktop.general.heldReadings(), 1u) << "retried at once for the new owner";
    desktop.general.finishReadings();
    desktop.scheduler.runPending();
    ASSERT_EQ(store.history.size(), 2u);
    // The clip has HTML and nothing else: the plain text of the first owner has not slipped in.
    EXPECT_EQ(store.history.front()->pasteboardData, (PasteboardData {{PasteboardType::html, "<b>second owner</b>"}}));
}

TEST_F(MonitorFixture, AStalledOwnerGivesNoClipAndIsNotAskedAgain)
{
    desktop.general.holdReadings = true;
    copy("never delivered");
    tick();
    // Ends the open reading without a result. The next tick must not open another for the same
    // change, which is why no held reading is left.
    desktop.general.stallReadings();
    tick();
    EXPECT_EQ(desktop.general.heldReadings(), 0u);
    EXPECT_TRUE(store.history.empty());

    // A new change is read again after a stall. The poller is stopped before this reading
    // finishes, so the late result has to be ignored.
    copy("next");
    tick();
    monitor->stop();
    desktop.general.finishReadings();
    desktop.scheduler.runPending();
    EXPECT_TRUE(store.history.empty()) << "stopping abandons the reading under way";
}

TEST_F(MonitorFixture, NoCopyOverTheBoundIsRecordedAllItsTypesTogetherOursIncluded)
{
    // A byte past the bound, in two types; memory that is never written costs nothing.
    auto const half = [](qsizetype more) { return QByteArray(PasteboardCapture::maxBytes / 2 + more, Qt::Uninitialized); };
    struct Case {
        char const* name;
        bool ours;
    };
    Case const cases[] = {
        {"another program's copy", false},
        {"our own write", true},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // Neither type is too large alone, so only a bound on the total can reject the copy. With
        // a bound of 10 the sizes would be 6 and 5, together 11.
        Entries const entries {{QStringLiteral("application/x-a"), half(1)}, {QStringLiteral("application/x-b"), half(0)}};
        // Our own write adds its types one at a time, while the other case supplies them together.
        // skipNextChange is not set, so the empty history cannot be the flag's doing.
        if (c.ours) {
            desktop.general.declareTypes({entries[0].first, entries[1].first});
            for (auto const& [type, bytes] : entries)
                desktop.general.setData(bytes, type);
        } else {
            desktop.general.simulateCopy(entries);
        }
        tick();
        EXPECT_TRUE(store.history.empty());
    }
    // A rejected copy must not keep the poller from taking the next one.
    copy("a copy that fits");
    tick();
    EXPECT_EQ(store.texts(), std::vector<QByteArray> {"a copy that fits"});
}

TEST_F(MonitorFixture, ACopyWhoseEveryEntryIsEmptyGivesNoClip)
{
    struct Case {
        char const* name;
        Entries copied;
        std::size_t recorded;
    };
    // Emptiness is judged over the whole copy: a single type with data is enough, and then the
    // empty types are kept beside it.
    Case const cases[] = {
        {"every type empty", {{PasteboardType::string, ""}, {PasteboardType::html, ""}}, 0},
        {"one type with data", {{PasteboardType::string, ""}, {PasteboardType::html, "<i>x</i>"}}, 1},
        {"no types", {}, 0},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        store.history.clear();
        desktop.general.simulateCopy(c.copied);
        tick();
        // Ends the test on a wrong count, so front() below is never called on an empty history.
        ASSERT_EQ(store.history.size(), c.recorded);
        if (c.recorded) {
            EXPECT_EQ(store.history.front()->pasteboardData.size(), c.copied.size()) << "an empty entry beside data is kept";
        }
    }
}

TEST_F(MonitorFixture, ExclusionFollowsWhoWasInFrontWhenTheCopyArrived)
{
    auto& ws = desktop.workspace;
    auto manager = ws.launch(QStringLiteral("org.keepassxc.KeePassXC"), 20);
    auto editor = ws.launch(QStringLiteral("org.gnome.TextEditor"), 21);
    exclude({QStringLiteral("org.keepassxc.KeePassXC")});
    struct Case {
        char const* name;
        std::optional<RunningApplication> frontAtCopy;
        // Whether the poller gets a notice while frontAtCopy is still in front. Without one it
        // learns of the copy at the tick, when frontAtTick is in front.
        bool told;
        std::optional<RunningApplication> frontAtTick;
        Entries copied;
        bool recorded;
    };
    Entries const password {{PasteboardType::string, "hunter2"}};
    Entries const secret {{PasteboardType::string, "hunter2"}, {PasteboardType::passwordManagerHint, "secret"}};
    // The first two cases have the same applications in opposite order, and with a notice the one
    // in front at the copy decides. The next two send no notice, so the one in front at the tick
    // decides, even though it may not have made the copy. The last is rejected for its password
    // hint, although the editor is not excluded.
    Case const cases[] = {
        {"excluded at the copy, gone by the tick", manager, true, editor, password, false},
        {"another at the copy, excluded by the tick", editor, true, manager, password, true},
        {"nobody told: the one in front at the tick", editor, false, manager, password, false},
        {"nobody told, not excluded", manager, false, editor, password, true},
        {"no identifier is never excluded", RunningApplication {}, true, std::nullopt, password, true},
        {"marked secret by its owner", editor, true, editor, secret, false},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        store.history.clear();
        ws.front = c.frontAtCopy;
        desktop.general.simulateCopy(c.copied);
        if (c.told)
            monitor->pasteboardDidChange();
        // The switch comes after the notice, so only an application remembered at the notice can
        // give the expected results.
        ws.front = c.frontAtTick;
        tick();
        EXPECT_EQ(store.history.size(), c.recorded ? 1u : 0u);
        // One more tick before the next case, so that nothing left pending is judged with that
        // case's applications.
        tick();
    }
}

TEST_F(MonitorFixture, LateChangeNoticeDoesNotJudgeTheNextCopy)
{
    auto& ws = desktop.workspace;
    auto manager = ws.launch(QStringLiteral("org.keepassxc.KeePassXC"), 20);
    auto editor = ws.launch(QStringLiteral("org.gnome.TextEditor"), 21);
    exclude({QStringLiteral("org.keepassxc.KeePassXC")});
    copy("taken before its notice came");
    tick();
    // The copy was already taken by the tick when its notice arrives, with the excluded
    // application now in front. If the poller held on to that application for the next change, the
    // editor's copy would be lost.
    ws.front = manager;
    monitor->pasteboardDidChange();
    tick();
    ws.front = editor;
    copy("from the editor");
    monitor->pasteboardDidChange();
    tick();
    EXPECT_EQ(store.texts(), (std::vector<QByteArray> {"from the editor", "taken before its notice came"}));
}

TEST_F(MonitorFixture, DragIsTakenOnceTheButtonIsUpAndNeverFromAnExcludedApplication)
{
    desktop.prefs.storeDragAndDrop = true;
    // The preference is changed first and the poller is then started anew with it.
    make();
    desktop.drag.simulateCopy({{PasteboardType::string, "dragged"}});
    copy("copied meanwhile");
    // A held button means the drag may still be going on. It holds back only the drag pasteboard,
    // so the general copy is recorded in the same tick.
    desktop.keyEvents.mouseButtons = 1;
    tick();
    EXPECT_EQ(store.texts(), std::vector<QByteArray> {"copied meanwhile"}) << "a drag still held is left for later";
    desktop.keyEvents.mouseButtons = 0;
    copy("copied after the drop");
    // Both pasteboards have something new here, and one tick takes only the drag. The general copy
    // is not lost, because the next tick finds it.
    tick();
    EXPECT_EQ(store.texts(), (std::vector<QByteArray> {"dragged", "copied meanwhile"}));
    EXPECT_EQ(desktop.sounds.played.size(), 1) << "a drag plays no sound";
    tick();
    EXPECT_EQ(store.texts().front(), "copied after the drop") << "the general pasteboard waits a tick";

    // A drag made while the clip bar is visible is put off, not dropped: the count stays at 3
    // until the bar is hidden, then becomes 4.
    clipBarShown = true;
    desktop.drag.simulateCopy({{PasteboardType::string, "under the bar"}});
    tick();
    EXPECT_EQ(store.history.size(), 3u);
    clipBarShown = false;
    tick();
    EXPECT_EQ(store.history.size(), 4u);

    exclude({QStringLiteral("org.gnome.TextEditor")});
    desktop.drag.simulateCopy({{PasteboardType::string, "dragged password"}});
    tick();
    EXPECT_EQ(store.history.size(), 4u);
}

// The poller as the desktop wakes it: owner changes and button releases are told, nothing ticks.
struct WokenMonitorFixture : MonitorFixture {
    InMemoryEventMonitors monitors;

    WokenMonitorFixture()
    {
        // Has to be set before wake(), because start() decides from it whether the poller can do
        // without ticking.
        monitors.reportsPointer = true;
        desktop.prefs.storeDragAndDrop = true;
        wake();
    }
    // make() leaves a ticking poller, so it is stopped and started again with the event sources.
    // The true says that changes of the general pasteboard's owner will be told.
    void wake()
    {
        make();
        monitor->stop();
        monitor->start({true, &monitors});
    }
    void copyTold(QByteArray text)
    {
        copy(text);
        monitor->pasteboardDidChange();
    }
    void drag(QByteArray text) { desktop.drag.simulateCopy({{PasteboardType::string, text}}); }
    // Takes the mask of buttons still held after the release. The mask is set before the event is
    // sent, so the poller sees the new state when it handles it.
    void release(unsigned stillDown = 0)
    {
        desktop.keyEvents.mouseButtons = stillDown;
        monitors.mouseUp(desktop.scheduler.now());
        desktop.scheduler.runPending();
    }
};

TEST_F(WokenMonitorFixture, ToldOfEveryChangeItNeverTicks)
{
    EXPECT_FALSE(monitor->isTicking());
    copyTold("one");
    // A drag needs no call from the test, since the drag pasteboard gives notice itself. With no
    // button held it is taken in its turn, between "one" and "two".
    drag("dropped");
    copyTold("two");
    desktop.scheduler.runPending();
    EXPECT_EQ(store.texts(), (std::vector<QByteArray> {"two", "dropped", "one"}));
    // A change nobody tells of (none happens where the desktop tells) shows that nothing polls.
    copy("untold");
    // 600 seconds would be 1200 half-second ticks, and a single one would have recorded the untold
    // copy.
    desktop.scheduler.advance(600);
    EXPECT_EQ(store.history.size(), 3u);

    monitor->stop();
    drag("after stop");
    desktop.scheduler.runPending();
    EXPECT_EQ(store.history.size(), 3u) << "a stopped poller hears no drag";
}

TEST_F(WokenMonitorFixture, AHeldDragIsTakenWhenTheLastButtonIsReleased)
{
    // The button goes down before the drag is made, so the drag's own notice finds it held and
    // takes nothing.
    desktop.keyEvents.mouseButtons = 1;
    drag("held");
    desktop.scheduler.advance(5);
    EXPECT_TRUE(store.history.empty()) << "still held";
    // One button goes up but the mask is still 4, and a drag is taken only when the mask is 0.
    release(4);
    EXPECT_TRUE(store.history.empty()) << "another button is still down";
    release();
    EXPECT_EQ(store.texts(), std::vector<QByteArray> {"held"});
    EXPECT_TRUE(desktop.sounds.played.isEmpty()) << "a drag plays no sound";
    release();
    EXPECT_EQ(store.history.size(), 1u) << "taken once";
}

TEST_F(WokenMonitorFixture, ADragMadeUnderTheClipBarIsTakenWhenTheBarHides)
{
    clipBarShown = true;
    drag("under the bar");
    // The release is the usual moment to take a drag, but the visible bar blocks it. As nothing
    // ticks, hiding the bar has to make the poller look again.
    release();
    EXPECT_TRUE(store.history.empty());
    clipBarShown = false;
    monitor->clipBarDidHide();
    desktop.scheduler.runPending();
    EXPECT_EQ(store.texts(), std::vector<QByteArray> {"under the bar"});

    // The bar hides while the drag's button is still down: the release takes it.
    clipBarShown = true;
    drag("held under the bar");
    clipBarShown = false;
    desktop.keyEvents.mouseButtons = 1;
    // Here hiding comes too early, because the button is still down. The drag has to stay pending
    // for the release that follows.
    monitor->clipBarDidHide();
    desktop.scheduler.runPending();
    EXPECT_EQ(store.history.size(), 1u);
    release();
    EXPECT_EQ(store.texts().front(), "held under the bar");
}

TEST_F(WokenMonitorFixture, WithoutAnyOfItsWakeupsThePollerTicks)
{
    // Each case withholds one of the three wakeups. One gap is enough to bring ticking back, since
    // changes of that kind would otherwise go unnoticed.
    struct Case {
        char const* name;
        bool generalTold;
        bool pointerEvents;
        bool dragTold;
    } const cases[] = {
        {"the general pasteboard's owner is not told", false, true, true},
        {"button releases are not heard", true, false, true},
        {"the drag pasteboard's owner is not told", true, true, false},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        store.history.clear();
        // What is withheld is set before the poller starts, as start() chooses between waiting and
        // ticking.
        monitors.reportsPointer = c.pointerEvents;
        desktop.drag.cannotNotify = !c.dragTold;
        make();
        monitor->stop();
        monitor->start({c.generalTold, &monitors});
        EXPECT_TRUE(monitor->isTicking());
        // No release is reported in this test, so the first tick passes over the held drag and the
        // second, with the button up, takes it.
        desktop.keyEvents.mouseButtons = 1;
        drag("dragged");
        tick();
        desktop.keyEvents.mouseButtons = 0;
        tick();
        EXPECT_EQ(store.texts(), std::vector<QByteArray> {"dragged"});
        copy("copied");
        tick();
        EXPECT_EQ(store.texts().front(), "copied");
    }
}

TEST_F(MonitorFixture, AppendMerges)
{
    desktop.defaults.setObject(QStringLiteral(" // "), ClipboardMonitor::separatorKey);
    copy("alpha");
    tick();
    // Keeps hold of the clip itself, so the checks below show that the merge changes this very
    // object and does not put a new one in its place.
    auto newest = store.history.front();
    auto id = newest->id();
    auto created = newest->createdAt;
    auto hash = newest->contentHash;
    // The first copy has already played a sound and counted as a save. Both are cleared so that
    // what follows belongs to the merge alone.
    desktop.sounds.played.clear();
    store.saves = 0;

    monitor->appendMode = true;
    copy("beta");
    tick();
    // One merge uses the mode up, so the next copy becomes a clip of its own.
    EXPECT_FALSE(monitor->appendMode);
    ASSERT_EQ(store.history.size(), 1u);
    EXPECT_EQ(newest->pasteboardData.at(PasteboardType::string), "alpha // beta");
    EXPECT_EQ(newest->menuTitle, QStringLiteral("alpha // beta"));
    EXPECT_EQ(newest->id(), id);
    EXPECT_EQ(newest->createdAt, created);
    EXPECT_NE(newest->contentHash, hash);
    // The merged text also goes back to the general pasteboard, so pasting gives the whole of it.
    // That is a change of our own, and the tick below must not record it.
    EXPECT_EQ(desktop.general.entries(), (Entries {{PasteboardType::string, "alpha // beta"}}));
    EXPECT_TRUE(desktop.sounds.played.isEmpty());
    EXPECT_EQ(store.refreshedRows, std::vector {0});
    EXPECT_EQ(store.saves, 1) << "the merge must reach the saved history";
    tick();
    EXPECT_EQ(store.history.size(), 1u) << "our own write came back as a copy";
}

TEST_F(MonitorFixture, AppendWithoutTextOnEitherSideKeepsTheCopy)
{
    struct Case {
        char const* name;
        Entries newest;
        Entries copied;
    };
    Entries const picture {{PasteboardType::png, QByteArray("\x89PNG", 4)}};
    Entries const text {{PasteboardType::string, "words"}};
    // Joining needs plain text on both sides. If either has none, the new copy is stored as a
    // separate clip, nothing of it is lost, and the mode is still switched off.
    Case const cases[] = {
        {"newest clip is a picture", picture, text},
        {"the copy is a picture", text, picture},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        store.history.clear();
        desktop.general.simulateCopy(c.newest);
        tick();
        // Armed only after the first copy is stored, so there is a newest clip for the second copy
        // to be joined to.
        monitor->appendMode = true;
        desktop.general.simulateCopy(c.copied);
        tick();
        EXPECT_FALSE(monitor->appendMode);
        ASSERT_EQ(store.history.size(), 2u);
        EXPECT_EQ(store.history.front()->pasteboardData, (PasteboardData(c.copied.begin(), c.copied.end())));
        EXPECT_EQ(store.history.back()->pasteboardData, (PasteboardData(c.newest.begin(), c.newest.end())));
    }
}

TEST_F(MonitorFixture, AppendWithAnEmptyHistoryStaysArmed)
{
    // With no clip to append to, "first" is recorded as usual and the mode is kept for the copy
    // after it.
    monitor->appendMode = true;
    copy("first");
    tick();
    EXPECT_EQ(store.texts(), std::vector<QByteArray> {"first"});
    EXPECT_TRUE(monitor->appendMode);
    copy("second");
    tick();
    EXPECT_EQ(store.texts(), std::vector<QByteArray> {"first--- ^d ----second"}) << "the default separator, as stored";
}

TEST_F(MonitorFixture, StoreGoneTakesChangesAndRecordsNothing)
{
    monitor->setStore(std::nullopt);
    monitor->appendMode = true;
    copy("lost");
    tick();
    // The change is counted as seen although there is nowhere to put it. That is why "lost" does
    // not appear once the store is back.
    EXPECT_EQ(monitor->lastChangeCount(), desktop.general.changeCount());
    EXPECT_TRUE(monitor->appendMode);
    monitor->setStore(store.access());
    tick();
    EXPECT_TRUE(store.history.empty());
}

TEST(ClipTextReplacement, KeepsPicturesAndForeignTypesAndDropsOtherTexts)
{
    // The HTML and RTF are other forms of the old text and would contradict the new one, so they
    // go. The picture, the file list and the private type stay, and a plain-text entry is added.
    auto clip = ClipboardItem::create({{PasteboardType::png, "png"}, {PasteboardType::html, "<b>x</b>"},
                                          {PasteboardType::rtf, "{\\rtf1 x}"}, {QStringLiteral("text/uri-list"), "file:///x"},
                                          {QStringLiteral("application/x-private"), "p"}},
        QStringLiteral("x"), std::nullopt);
    auto hash = clip->contentHash;
    // Two spaces and 250 letters make 252 characters, so the title is the two spaces and the first
    // 198 letters.
    QString text = QStringLiteral("  ") + QString(250, QLatin1Char('a'));
    ClipboardMonitor::replaceClipText(*clip, text.toUtf8(), text);

    QStringList types;
    for (auto const& [type, bytes] : clip->pasteboardData)
        types << type;
    EXPECT_EQ(types, (QStringList {QStringLiteral("application/x-private"), PasteboardType::png, PasteboardType::string,
                         QStringLiteral("text/uri-list")}));
    EXPECT_EQ(clip->menuTitle, text.left(200)) << "leading space kept, 200 characters";
    EXPECT_NE(clip->contentHash, hash);
    // The hash has to match the data after the replacement, or the clip would be compared by its
    // old content.
    EXPECT_EQ(clip->contentHash, ClipboardItem::computeContentHash(clip->pasteboardData));

    // A flag takes four UTF-16 units, so 200 flags are 800 units. A cut at 200 units would leave
    // only 50 flags.
    QString flags = QString::fromUtf8("🇫🇷").repeated(201);
    ClipboardMonitor::replaceClipText(*clip, flags.toUtf8(), flags);
    EXPECT_EQ(clip->menuTitle, flags.left(800)) << "a flag is one character";
}

TEST(ClipTextReplacement, OnlyTheFormsOfTheTextAreReplaced)
{
    // Letter case and parameters such as a charset do not matter. A "text/" prefix alone does not
    // make a type text: calendars and link lists have it and must survive a replacement.
    struct Case {
        char const* type;
        bool text;
    } const cases[] = {
        {"text/plain;charset=utf-8", true},
        {"text/plain", true},
        {"TEXT/PLAIN; charset=ISO-8859-1", true},
        {"UTF8_STRING", true},
        {"STRING", true},
        {"COMPOUND_TEXT", true},
        {"text/rtf", true},
        {"application/rtf", true},
        {"text/html", true},
        {"application/xhtml+xml", true},
        {"application/x-qt-richtext", true},
        {"text/unicode", true},
        {"public.utf8-plain-text", true},
        {"NSStringPboardType", true},
        // References to files and places, data of other kinds, pictures.
        {"text/uri-list", false},
        {"text/x-moz-url", false},
        {"x-special/gnome-copied-files", false},
        {"text/calendar", false},
        {"public.file-url", false},
        {"application/x-private", false},
        {"image/png", false},
        {"image/svg+xml", false},
    };
    for (auto const& c : cases)
        EXPECT_EQ(ClipboardMonitor::isTextType(QString::fromLatin1(c.type)), c.text) << c.type;
}
