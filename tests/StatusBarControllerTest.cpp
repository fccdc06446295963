/*
 * Checks the status bar controller against a store and recording fakes: what menus it builds, when
 * it rebuilds them and what its commands do. Menus arrive in a recording status item, and the
 * tests hand items picked from them back through perform() or call the command methods directly.
 * Time and background work stand still until a test moves them: delayed rebuilds need the
 * scheduler advanced, and picture decodings wait in asideJobs. So a test fills the store, builds
 * the controller, advances or drains the work, and then reads the menu.
 */
#include "StoreTestFixture.h"

#include "app/ApplicationHost.h"
#include "app/PasteEngine.h"
#include "app/StatusBarController.h"
#include "app/StatusBarDelegate.h"
#include "model/FormatHelpers.h"
#include "platform/StringCatalog.h"
#include "support/InMemoryAccessibility.h"
#include "support/InMemoryPasteboard.h"
#include "support/InMemoryWorkspace.h"
#include "support/ManualScheduler.h"
#include "support/RecordingKeyEvents.h"
#include "support/RecordingSounds.h"

#include <QBuffer>

#include <cerrno>

namespace {

QString text(char const* key) { return localizedString(QString::fromUtf8(key)); }

// Keeps the last menu handed over and counts the hand-overs, so a test can tell a rebuild with the
// same content from no rebuild at all.
class RecordingStatusItem final : public StatusItem {
public:
    void setImage(QString const& name, QString const&, QString const&) override { imageName = name; }
    void setToolTip(QString const& text) override { toolTip = text; }
    void setMenu(StatusMenu const& menu) override
    {
        shown = menu;
        ++menuCount;
    }
    QString imageName;
    QString toolTip;
    StatusMenu shown;
    int menuCount = 0;
};

class RecordingHost final : public ApplicationHost {
public:
    void activateIgnoringOtherApps() override { ++activations; }
    void setActivationPolicy(ActivationPolicy) override {}
    void terminate() override { ++terminations; }
    bool pasteIntoFocusedTextField() override { return false; }
    // Stores how many activations came before the panel instead of a plain count, because a count
    // could not show which of the two calls came first.
    void orderFrontStandardAboutPanel() override { activationsBeforeAbout.push_back(activations); }
    int activations = 0;
    int terminations = 0;
    // For each About panel asked for, the activations made before it.
    std::vector<int> activationsBeforeAbout;
};

struct Paste {
    std::shared_ptr<ClipboardItem> clip;
    bool forceRaw;
    bool skipReorder;
};

class RecordingDelegate final : public StatusBarDelegate {
public:
    explicit RecordingDelegate(PasteEngine& engine) : m_engine(engine) {}
    void paste(std::shared_ptr<ClipboardItem> clip, bool forceRaw, bool skipReorder) override { pastes.push_back({clip, forceRaw, skipReorder}); }
    void showPreferencesWindow() override { calls << "preferences"; }
    void showSearchBrowserWindow() override { calls << "search"; }
    void showArchiveBrowserWindow() override { calls << "archive"; }
    void toggleClipBarPanel() override { calls << "clipBar"; }
    void showAnimatedClipStrip() override { calls << "strip"; }
    PasteEngine& pasteEngine() override { return m_engine; }
    std::vector<Paste> pastes;
    QStringList calls;

private:
    PasteEngine& m_engine;
};

// Encodes a real PNG, so decoding succeeds and the decoded size is known; tests that need a
// decoding to fail pass plain text bytes instead.
QByteArray png(int width, int height)
{
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// One line per item: "---" a separator, "> title" a submenu holder, "title [key]" otherwise.
QStringList outline(std::vector<StatusMenuItem> const& items)
{
    QStringList lines;
    for (auto const& item : items) {
        if (item.isSeparator)
            lines << "---";
        else if (item.hasSubmenu)
            lines << "> " + item.title;
        else
            lines << item.title + (item.keyEquivalent.isEmpty() ? QString() : " [" + item.keyEquivalent + "]");
    }
    return lines;
}

class StatusBar : public StoreTest {
protected:
    // The store has to be open before a test touches it. Strings it would paste are collected in
    // joined, which is how the paste-all commands are checked.
    StatusBar()
    {
        open();
        store->onPasteString = [this](QString const& text) { joined << text; };
    }

    // Builds the controller into the member made, replacing any earlier one. Call it after the
    // store holds what the first menu should show, since the constructor already builds one.
    StatusBarController& controller(Bundle const& withBundle)
    {
        auto platform = StatusBarController::Platform {scheduler, keyEvents, alerts, sounds, general, withBundle, host,
            [this] {
                // This local hides the member of the same name. Ownership goes to the controller
                // while item keeps a bare pointer, so item dangles once the controller is
                // destroyed and must not be read after made.reset().
                auto made = std::make_unique<RecordingStatusItem>();
                item = made.get();
                return made;
            },
            [this](Alerts::Alert const& alert, QString const& field) -> std::optional<QString> {
                // Each prompt is recorded before it is answered, so cancelled ones are kept too.
                // Answers are used up from the front, and an empty list stands for the user
                // cancelling.
                prompts.push_back({alert, field});
                if (fieldAnswers.empty())
                    return std::nullopt;
                auto answer = fieldAnswers.front();
                fieldAnswers.erase(fieldAnswers.begin());
                return answer;
            },
            [this](std::function<void()> job) { asideJobs.push_back(std::move(job)); }};
        made = std::make_unique<StatusBarController>(*store, &delegate, std::move(platform));
        return *made;
    }
    StatusBarController& controller() { return controller(bundle); }

    // Runs the decodings asked for aside, and what they post back, until none is asked for.
    void finishAside()
    {
        // A finished job posts its result to the scheduler, and handling that result may ask for
        // another job, so the two are run in turn until no job is left. The list is swapped out
        // first because a job added during the loop would otherwise invalidate its iterators.
        while (!asideJobs.empty()) {
            for (auto& job : std::exchange(asideJobs, {}))
                job();
            scheduler.runPending();
        }
    }

    std::vector<StatusMenuItem> const& top() const { return item->shown.items; }
    // The reference points into the last menu received, so it must not be kept across a rebuild,
    // which overwrites that menu. When nothing matches, the test fails but goes on with a blank
    // item.
    StatusMenuItem const& topItem(QString const& title) const
    {
        for (auto const& entry : top())
            if (entry.title == title)
                return entry;
        ADD_FAILURE() << "no item " << title.toStdString();
        static StatusMenuItem none;
        return none;
    }
    // Collects the clip entries of the top level. Disabled entries that are not separators count
    // as well, which is how the placeholder of an empty history is found. The entries are copies
    // and outlive a rebuild.
    std::vector<StatusMenuItem> historyItems() const
    {
        std::vector<StatusMenuItem> result;
        for (auto const& entry : top())
            if (entry.action == StatusMenuAction::pasteHistoryClip || (!entry.enabled && !entry.isSeparator))
                result.push_back(entry);
        return result;
    }
    // Finds the archive's entry by the identity of the set and not by its title, so it still works
    // after a rename. It reads the latest menu on each call, so a check mark seen through it is
    // the current one.
    StatusMenuItem itemFor(std::shared_ptr<ClipSet> const& set) const
    {
        for (auto const& entry : topItem(text("menu.selectClipArchive")).submenu)
            if (entry.action == StatusMenuAction::selectClipSet && std::get<std::shared_ptr<ClipSet>>(entry.representedObject) == set)
                return entry;
        ADD_FAILURE() << "no archive item";
        return {};
    }
    // Makes an item by hand, with just the action and the tool, as perform() needs no more than
    // these to run a tool.
    StatusMenuItem toolItem(TextTools::Tool tool) const
    {
        StatusMenuItem entry;
        entry.action = StatusMenuAction::executeTool;
        entry.representedObject = tool;
        return entry;
    }

    ManualScheduler scheduler;
    RecordingKeyEvents keyEvents;
    RecordingSounds sounds;
    InMemoryPasteboard general;
    InMemoryPasteboard selection;
    InMemoryWorkspace workspace;
    InMemoryAccessibility accessibility;
    RecordingHost host;
    // The engine is built from the fakes above it and the delegate from the engine, so the
    // declaration order matters. The controller, declared further down, is destroyed before all of
    // these.
    PasteEngine engine {{general, selection, workspace, keyEvents, accessibility, sounds, scheduler}, *prefs, {4242, "orlune"}};
    RecordingDelegate delegate {engine};
    RecordingStatusItem* item = nullptr;
    std::vector<std::function<void()>> asideJobs;
    std::unique_ptr<StatusBarController> made;
    std::vector<std::pair<Alerts::Alert, QString>> prompts;
    std::vector<QString> fieldAnswers;
    QStringList joined;
};

}

TEST_F(StatusBar, MenuOutlineOfASmallStore)
{
    auto work = store->createArchive("Work & Play");
    store->activeClipSetName = "Work & Play";
    auto list = clips(12);
    // Three thumbnails for three outcomes: one to shrink, one to enlarge and one that does not
    // decode. The two titles below sit on either side of the length limit, at 61 and 60
    // characters.
    list[0]->thumbnailData = png(64, 32);
    list[1]->thumbnailData = png(8, 8);
    list[2]->thumbnailData = QByteArray("not an image");
    list[3]->menuTitle = QString(61, u'x');
    list[4]->menuTitle = QString(60, u'y');
    store->history = list;
    controller();
    // No thumbnail is decoded while the menu is built; they come with the decoding aside.
    EXPECT_TRUE(historyItems()[0].image.isNull());
    finishAside();

    EXPECT_EQ(item->imageName, "BrimvaleSmallIcon");
    EXPECT_EQ(item->toolTip, text("menu.tooltip"));
    EXPECT_FALSE(item->shown.autoenablesItems);
    // The first sixteen lines are the thirteen fixed ones and three clips. The archive's name
    // shows up in the copy, paste and manage items because that archive is the active one.
    auto head = outline(top()).mid(0, 16);
    EXPECT_EQ(head, (QStringList {"> " + text("common.appName"), "---", "> " + text("menu.clipTools"), text("menu.searchClips"),
                        text("menu.animatedClipBrowser"), text("menu.showClipStrip"), "---", "> " + text("menu.selectClipArchive"),
                        localizedMenuCopyToArchive("Work & Play"), localizedMenuPasteFromArchive("Work & Play"),
                        localizedMenuManageArchive("Work & Play"), "---", "> " + text("menu.clipHistory"), "clip 0 [1]", "clip 1 [2]",
                        "clip 2 [3]"}));

    EXPECT_EQ(outline(top().front().submenu), (QStringList {text("menu.about"), "---", text("menu.onlineManual"), text("menu.preferences"), "---",
                                                  text("menu.checkForUpdates"), text("menu.suggestions"), "---", text("menu.quit") + " [q]"}));
    auto const& tools = topItem(text("menu.clipTools")).submenu;
    EXPECT_EQ(std::count_if(tools.begin(), tools.end(), [](auto const& t) { return t.isSeparator; }), 4);
    EXPECT_EQ(std::count_if(tools.begin(), tools.end(), [](auto const& t) { return t.action == StatusMenuAction::executeTool; }), 17);
    EXPECT_EQ(outline(topItem(text("menu.selectClipArchive")).submenu), (QStringList {"Clip Archive", "Work & Play", "---", text("menu.newClipSet")}));
    // Just the active archive carries the check mark; the set that was there before it does not.
    EXPECT_TRUE(itemFor(work).checked);
    EXPECT_FALSE(itemFor(store->clipSets().front()).checked);
    EXPECT_EQ(outline(topItem(text("menu.clipHistory")).submenu).count("---"), 4);

    auto clipsShown = historyItems();
    ASSERT_EQ(clipsShown.size(), 12u);
    struct Shown {
        int position;
        QString title;
        QString key;
        QSize image;
    } const expected[] = {
        {0, "clip 0", "1", {16, 8}},
        {1, "clip 1", "2", {16, 16}},
        {2, "clip 2", "3", {}},
        {3, QString(57, u'x') + "...", "4", {}},
        {4, QString(60, u'y'), "5", {}},
        {9, "clip 9", "0", {}},
        {10, "clip 10", "", {}},
        {11, "clip 11", "", {}},
    };
    for (auto const& e : expected) {
        auto const& shown = clipsShown[std::size_t(e.position)];
        EXPECT_EQ(shown.title, e.title);
        EXPECT_EQ(shown.keyEquivalent, e.key);
        // A clip without a key must not carry a modifier either.
        EXPECT_EQ(shown.keyEquivalentModifiers, e.key.isEmpty() ? 0u : ModifierFlag::command);
        EXPECT_EQ(shown.tag, e.position);
        EXPECT_EQ(shown.image.isNull() ? QSize() : shown.image.size(), e.image) << e.position;
        EXPECT_EQ(std::get<std::shared_ptr<ClipboardItem>>(shown.representedObject), list[std::size_t(e.position)]);
    }

    // The dock menu stops at ten of the twelve clips and leaves out pictures and keys, even though
    // the first clip's thumbnail has been decoded by now.
    auto dock = made->dockMenu();
    ASSERT_EQ(dock.items.size(), 10u);
    EXPECT_EQ(dock.items[9].tag, 9);
    EXPECT_TRUE(dock.items[0].image.isNull());
    EXPECT_TRUE(dock.items[0].keyEquivalent.isEmpty());
}

// The menu never waits for a picture: a clip without a title of its own is titled as one
// without a picture until its picture is decoded aside, and named a picture only when it
// decodes; the menu is then built again. A rebuild meanwhile starts no second decoding,
// entries replaced while they were decoded are decoded again, and a decoding that ends after
// the controller is gone changes nothing.
TEST_F(StatusBar, PicturesAreDecodedAsideAndNamedOnlyWhenTheyDecode)
{
    // Makes a clip whose picture has not been looked at yet. An empty title means it has none of
    // its own, so its menu title depends on whether the picture decodes.
    auto restored = [](QByteArray const& picture, QString const& title, std::optional<QByteArray> thumbnail) {
        return ClipboardItem::restore(QUuid::createUuid(), {{PasteboardType::png, picture}}, title, std::move(thumbnail), 0,
            QDateTime::currentDateTimeUtc());
    };
    auto picture = restored(png(4, 4), QString(), png(8, 8));
    auto broken = restored("not a picture", QString(), QByteArray("not a thumbnail"));
    auto named = restored(png(4, 4), "named", std::nullopt);
    store->history = ClipboardStore::Clips {picture, broken, named};
    auto titles = [&] {
        QStringList shown;
        for (auto const& entry : historyItems())
            shown << entry.title;
        return shown;
    };
    auto const untitled = text("clip.defaultTitle"), pictured = text("clip.imageTitle");

    controller();
    // Before any decoding, the good and the broken picture look the same, both with the default
    // title. The clip with its own title needs no decoding to be named.
    EXPECT_EQ(titles(), (QStringList {untitled, untitled, "named"}));
    EXPECT_TRUE(historyItems()[0].image.isNull());
    EXPECT_EQ(asideJobs.size(), 1u);
    // Enough time for the rebuilds that follow construction to run while the first job is still
    // waiting.
    scheduler.advance(0.1);
    EXPECT_EQ(asideJobs.size(), 1u) << "a rebuild while decoding starts no second decoding";
    auto builds = item->menuCount;
    finishAside();
    // One rebuild for the finished batch, not one for each clip decoded.
    EXPECT_EQ(item->menuCount, builds + 1);
    EXPECT_EQ(titles(), (QStringList {pictured, untitled, "named"}));
    EXPECT_EQ(historyItems()[0].image.size(), QSize(16, 16));
    EXPECT_TRUE(historyItems()[1].image.isNull()) << "a thumbnail that does not decode shows nothing";
    EXPECT_FALSE(named->knownToContainImage()) << "a clip with a title of its own is not decoded";

    // Entries replaced while they were decoded: what was found for the old ones holds for
    // neither, a picture that no longer decodes included.
    auto late = restored("not yet a picture", QString(), std::nullopt);
    auto spoiled = restored(png(5, 5), QString(), std::nullopt);
    // Two clips that will change in opposite ways: late starts without a valid picture and gains
    // one, spoiled starts with one and loses it.
    store->history.modify([&](ClipboardStore::Clips& clips) { clips.insert(clips.begin(), {late, spoiled}); });
    scheduler.advance(0.1);
    ASSERT_EQ(asideJobs.size(), 1u);
    // The swap happens after the job was queued and before it runs, so its findings are about data
    // that is no longer there. finishAside() then also runs the second decoding, which gives late
    // the picture title and leaves spoiled with the default one.
    late->pasteboardData[PasteboardType::png] = png(2, 2);
    spoiled->pasteboardData[PasteboardType::png] = "no longer a picture";
    finishAside();
    EXPECT_EQ(titles().mid(0, 2), (QStringList {pictured, untitled}));

    auto last = restored(png(3, 3), QString(), std::nullopt);
    store->history.modify([&](ClipboardStore::Clips& clips) { clips.insert(clips.begin(), last); });
    scheduler.advance(0.1);
    ASSERT_EQ(asideJobs.size(), 1u);
    // The job is still queued here, so it outlives the controller and has to notice that by
    // itself. The pending count is taken after the reset, so that anything the destruction does to
    // the queue is not blamed on the job.
    made.reset();
    auto pending = scheduler.pendingCount();
    for (auto& job : std::exchange(asideJobs, {}))
        job();
    EXPECT_EQ(scheduler.pendingCount(), pending) << "a decoding that ends after the controller is gone posts nothing";
    // Runs whatever was already queued, which must not reach the destroyed controller.
    scheduler.runPending();
}

// A long history's pictures are decoded a batch at a time, the newest first, and the menu
// shows each batch as soon as it is decoded.
TEST_F(StatusBar, ALongHistorysPicturesAreNamedNewestFirst)
{
    auto const picture = png(2, 2);
    ClipboardStore::Clips list;
    // Eight clips more than one job takes, so that a second batch is needed.
    for (std::size_t i = 0; i < ClipMenuLooks::clipsPerJob + 8; ++i)
        list.push_back(ClipboardItem::restore(QUuid::createUuid(), {{PasteboardType::png, picture}}, QString(), std::nullopt, 0,
            QDateTime::currentDateTimeUtc()));
    store->history = list;
    controller();
    auto named = [&] {
        std::vector<bool> pictured;
        for (auto const& entry : historyItems())
            pictured.push_back(entry.title == text("clip.imageTitle"));
        return pictured;
    };
    ASSERT_EQ(asideJobs.size(), 1u);
    // Runs a single job by hand, because finishAside() would go on to the later batch and hide the
    // state in between. Swapping the list out keeps the next job, queued by runPending(), from
    // mixing with this one.
    std::exchange(asideJobs, {}).front()();
    scheduler.runPending();
    auto first = named();
    EXPECT_EQ(std::count(first.begin(), first.end(), true), std::ptrdiff_t(ClipMenuLooks::clipsPerJob));
    // With true sorted before false, the flags are in order only if the pictured clips form one
    // unbroken run at the front.
    EXPECT_TRUE(std::is_sorted(first.begin(), first.end(), std::greater<>())) << "the newest come first";
    finishAside();
    auto all = named();
    EXPECT_EQ(std::count(all.begin(), all.end(), true), std::ptrdiff_t(list.size()));
}

TEST_F(StatusBar, EmptyHistoryAndBetaBuild)
{
    // The flag in the bundle takes the update check out of the application submenu.
    MainBundle beta {QVariantMap {{"BVBetaRelease", true}}};
    controller(beta);
    auto shown = historyItems();
    ASSERT_EQ(shown.size(), 1u);
    // An empty history gives one disabled placeholder without an action in the status menu, while
    // the dock menu shows nothing at all.
    EXPECT_EQ(shown[0].title, text("common.emptyHistory"));
    EXPECT_FALSE(shown[0].enabled);
    EXPECT_EQ(shown[0].action, StatusMenuAction::none);
    EXPECT_TRUE(made->dockMenu().items.empty());
    EXPECT_FALSE(outline(top().front().submenu).contains(text("menu.checkForUpdates")));
}

TEST_F(StatusBar, StoreChangesRebuildOnce100msAfterTheLastOne)
{
    controller();
    // The constructor builds the first menu at once, without waiting for the scheduler.
    EXPECT_EQ(item->menuCount, 1);
    scheduler.advance(0.1);
    EXPECT_EQ(item->menuCount, 3); // the two subscriptions' first values

    // The second change comes at 50 ms and starts the wait afresh, so the rebuild is due at 150
    // ms. At 149 ms the count is still 3. One millisecond later it is 5, one rebuild for the
    // history and one for the archive list, although the history changed twice.
    store->addClip(clip("a"));
    scheduler.advance(0.05);
    store->addClip(clip("b"));
    store->createArchive("New");
    scheduler.advance(0.099);
    EXPECT_EQ(item->menuCount, 3);
    scheduler.advance(0.001);
    EXPECT_EQ(item->menuCount, 5);
    EXPECT_EQ(historyItems().size(), 2u);

    // An active-name change alone does not rebuild.
    store->activeClipSetName = "New";
    scheduler.advance(1);
    EXPECT_EQ(item->menuCount, 5);

    // A rename changes no list, yet the menu names the archive: it is rebuilt, once.
    store->renameArchive(*store->clipSets().back(), "Work bits");
    scheduler.advance(0.1);
    EXPECT_EQ(item->menuCount, 6);
    EXPECT_EQ(outline(topItem(text("menu.selectClipArchive")).submenu), (QStringList {"Clip Archive", "Work bits", "---", text("menu.newClipSet")}));
    EXPECT_TRUE(itemFor(store->clipSets().back()).checked);
    EXPECT_EQ(outline(top()).filter(localizedMenuManageArchive("Work bits")).size(), 1);

    // A change after the controller is gone must not reach it, neither at once nor when the delay
    // runs out. There is nothing to assert on, since item dangles by now.
    made.reset();
    store->addClip(clip("after"));
    scheduler.advance(1);
}

// Holding Option turns the preference round: plain text is forced when exactly one of the two is
// set. With the preference on and Option held the clip keeps its formatting, and Command held as
// well makes no difference.
TEST_F(StatusBar, PastingAClipInvertsPlainTextWithOption)
{
    auto newest = clip("newest");
    store->history = ClipboardStore::Clips {newest};
    controller();
    auto const entry = historyItems().front();
    struct Case {
        bool alwaysRaw;
        std::uint64_t held;
        bool forceRaw;
    } const cases[] = {
        {false, 0, false},
        {false, ModifierFlag::option, true},
        {true, 0, true},
        {true, ModifierFlag::option | ModifierFlag::command, false},
    };
    for (auto const& c : cases) {
        // The preference and the held keys change while the same entry is performed again, so both
        // have to be read at the moment of pasting and not when the menu is built.
        prefs->alwaysPasteRaw = c.alwaysRaw;
        keyEvents.heldFlags = c.held;
        made->perform(entry);
        ASSERT_FALSE(delegate.pastes.empty());
        EXPECT_EQ(delegate.pastes.back().clip, newest);
        EXPECT_EQ(delegate.pastes.back().forceRaw, c.forceRaw);
        EXPECT_FALSE(delegate.pastes.back().skipReorder);
    }
    // Without a delegate the command does nothing, so the count stays at the four pastes of the
    // loop.
    made->setAppDelegate(nullptr);
    made->perform(entry);
    EXPECT_EQ(delegate.pastes.size(), 4u);
}

TEST_F(StatusBar, ToolsPasteOnlyWhatTheyProduced)
{
    controller();
    prefs->playKeyboardSound = true;
    // A tool reads the clipboard, writes its result back and then posts the paste keystroke. Here
    // "hello" becomes "HELLO", with one keystroke and one sound.
    general.simulateCopy({{PasteboardType::string, "hello"}});
    made->perform(toolItem(TextTools::Tool::uppercase));
    EXPECT_EQ(general.dataForType(PasteboardType::string), QByteArray("HELLO"));
    EXPECT_EQ(keyEvents.posted, (std::vector<RecordingKeyEvents::Keystroke> {{9, ModifierFlag::command}}));
    EXPECT_EQ(sounds.played, QStringList {"Pop"});

    // A failed tool leaves the clipboard and pastes nothing.
    general.simulateCopy({{PasteboardType::string, "not a sum"}});
    made->perform(toolItem(TextTools::Tool::calculate));
    EXPECT_EQ(general.dataForType(PasteboardType::string), QByteArray("not a sum"));
    EXPECT_EQ(keyEvents.posted.size(), 1u);
    EXPECT_EQ(sounds.played, (QStringList {"Pop", "beep"}));

    // The clipboard holds a picture and no text, so the tool has nothing to work on and the
    // keystroke count stays at one.
    general.simulateCopy({{PasteboardType::png, png(2, 2)}});
    made->perform(toolItem(TextTools::Tool::lowercase));
    EXPECT_EQ(keyEvents.posted.size(), 1u);

    // Without trust the clipboard changes, nothing is pasted, and the guidance is asked for.
    int guidance = 0;
    engine.onPresentAccessibilityGuidance = [&] { ++guidance; };
    accessibility.trusted = false;
    general.simulateCopy({{PasteboardType::string, "two + two"}});
    made->perform(toolItem(TextTools::Tool::insertSortableDate));
    scheduler.runPending();
    EXPECT_EQ(keyEvents.posted.size(), 1u);
    EXPECT_EQ(guidance, 1);
}

TEST_F(StatusBar, CopyToArchiveMovesTheNewestClipIntoTheNextFreeSlot)
{
    auto active = store->activeClipSet();
    // The holder takes hotkey 0, so the next free one is 1. The copied clip goes to the front of
    // the archive and leaves the history, and the archive's file is written by the same command.
    auto holder = clip("holder");
    holder->hotkeyID = 0;
    active->clips = ClipboardStore::Clips {holder};
    auto newest = clip("newest");
    store->history = ClipboardStore::Clips {newest, clip("older")};
    controller();

    made->copyToArchive();
    EXPECT_EQ(historyTitles(), QStringList {"older"});
    EXPECT_EQ(titles(active->clips()), (QStringList {"newest", "holder"}));
    EXPECT_EQ(newest->hotkeyID, 1);
    EXPECT_FALSE(saved("ClipSets/" + store->archiveFiles.at(active->id())).isEmpty());
    // Pastes the clip now at the front of the active archive, the one just moved there.
    made->pasteFromArchive();
    ASSERT_EQ(delegate.pastes.size(), 1u);
    EXPECT_EQ(delegate.pastes[0].clip, newest);

    // Locked newest clip, a full archive, or no active archive: nothing.
    store->history.get().front()->isLocked = true;
    made->copyToArchive();
    EXPECT_EQ(historyTitles(), QStringList {"older"});
    store->history.get().front()->isLocked = false;
    // No set has this name, so there is no active archive and both commands leave everything as it
    // was.
    store->activeClipSetName = "gone";
    made->copyToArchive();
    made->pasteFromArchive();
    EXPECT_EQ(historyTitles(), QStringList {"older"});
    EXPECT_EQ(delegate.pastes.size(), 1u);
}

TEST_F(StatusBar, NewArchiveIsTrimmedCheckedActiveAndSaved)
{
    controller();
    // Spaces and tabs are trimmed from the ends but a newline is not. The first answer trims to
    // nothing and is dropped without an alert, the second is refused as an invalid name, and the
    // third becomes "Fresh".
    fieldAnswers = {" \t ", "Trailing\n", "\t Fresh  "};
    made->newClipSet();
    EXPECT_EQ(store->clipSets().size(), 1u);
    EXPECT_TRUE(alerts.shown().empty());
    EXPECT_EQ(prompts.at(0).second, text("alert.newClipSet.defaultName"));
    EXPECT_EQ(prompts.at(0).first.buttons, (QStringList {text("common.create"), text("common.cancel")}));

    made->newClipSet();
    ASSERT_EQ(alerts.shown().size(), 1u);
    EXPECT_EQ(alerts.shown()[0].messageText, ArchiveNameError(ArchiveNameError::invalid).errorDescription());
    EXPECT_EQ(store->clipSets().size(), 1u);

    made->newClipSet();
    auto fresh = store->clipSets().back();
    EXPECT_EQ(fresh->name(), "Fresh");
    EXPECT_EQ(store->activeClipSetName(), "Fresh");
    // The new active name is kept in two places, the defaults and the store's metadata file, and
    // both have to agree.
    EXPECT_EQ(defaults.stringForKey("LastClipSet"), "Fresh");
    EXPECT_EQ(ClipboardStore::readMetadata(saved("metadata.json")).activeClipSetName, "Fresh");
    EXPECT_TRUE(itemFor(fresh).checked);
    // One activation for each of the three prompts so far.
    EXPECT_EQ(host.activations, 3);

    // The answers are used up, so this prompt counts as cancelled and no archive is added.
    made->newClipSet(); // cancelled
    EXPECT_EQ(store->clipSets().size(), 2u);
}

TEST_F(StatusBar, ChoosingAnArchiveChecksItWithoutSaving)
{
    auto other = store->createArchive("Other");
    controller();
    // Counts the steps that create or replace files before the choice. Choosing an archive stores
    // its name in the defaults but must leave the store's files alone.
    auto writes = faulty.count(FileStep::createFile) + faulty.count(FileStep::replace);
    made->perform(itemFor(other));
    EXPECT_EQ(store->activeClipSetName(), "Other");
    EXPECT_EQ(prefs->lastClipSet(), "Other");
    EXPECT_EQ(defaults.stringForKey("LastClipSet"), "Other");
    EXPECT_TRUE(itemFor(other).checked);
    EXPECT_EQ(faulty.count(FileStep::createFile) + faulty.count(FileStep::replace), writes);
}

TEST_F(StatusBar, HistoryCommandsReorderJoinAndEmpty)
{
    auto base = QDateTime::currentDateTimeUtc();
    // The dates give b, a, C from newest to oldest, and the names give a, b, C if case is ignored;
    // a case-sensitive sort would put C first. The locked clip is reordered like the others.
    auto list = ClipboardStore::Clips {clip("b"), clip("C"), clip("a")};
    list[0]->createdAt = base.addSecs(-1);
    list[1]->createdAt = base.addSecs(-3);
    list[2]->createdAt = base.addSecs(-2);
    list[1]->isLocked = true;
    store->history = list;
    controller();
    auto shownTitles = [this] {
        QStringList t;
        for (auto const& e : historyItems())
            t << e.title;
        return t;
    };

    struct Step {
        StatusMenuAction action;
        QStringList order;
    } const steps[] = {
        {StatusMenuAction::sortHistoryByName, {"a", "b", "C"}},
        {StatusMenuAction::reverseHistoryOrder, {"C", "a", "b"}},
        {StatusMenuAction::reverseHistoryOrder, {"b", "a", "C"}},
        {StatusMenuAction::sortHistoryByName, {"a", "b", "C"}},
        {StatusMenuAction::sortHistoryByDate, {"b", "a", "C"}},
    };
    for (auto const& step : steps) {
        StatusMenuItem chosen;
        chosen.action = step.action;
        made->perform(chosen);
        EXPECT_EQ(historyTitles(), step.order);
        EXPECT_EQ(shownTitles(), step.order); // rebuilt at once
    }

    // The separator is set on a line of its own between clips. With the history at b, a, C, the
    // plain command joins from the oldest to the newest and the reversed one follows the menu's
    // order.
    defaults.setObject("|", "SeparatorString");
    made->pasteAllHistory();
    made->pasteAllHistoryReversed();
    EXPECT_EQ(joined, (QStringList {"C\n|\na\n|\nb", "b\n|\na\n|\nC"}));

    // The lock on C does not keep it here: the history ends up empty both in memory and in the
    // saved file.
    made->deleteAllHistory();
    EXPECT_TRUE(store->history().empty());
    EXPECT_TRUE(ClipboardStore::readHistory(saved("ClipHistory.json")).empty());
    EXPECT_EQ(historyItems().front().title, text("common.emptyHistory"));

    // Even an empty history gets an archive: the submenu grows from three lines to four, now two
    // sets, the separator and the item for a new set.
    made->archiveAllHistory();
    EXPECT_EQ(outline(topItem(text("menu.selectClipArchive")).submenu).size(), 4);
}

TEST_F(StatusBar, ApplicationItemsReachTheDelegateAndTheHost)
{
    controller();
    struct Case {
        StatusMenuAction action;
        QString call;
    } const cases[] = {
        {StatusMenuAction::showPreferences, "preferences"},
        {StatusMenuAction::showHistoryBrowser, "search"},
        {StatusMenuAction::showArchiveBrowser, "archive"},
        {StatusMenuAction::toggleClipBar, "clipBar"},
        {StatusMenuAction::showClipStrip, "strip"},
    };
    for (auto const& c : cases) {
        StatusMenuItem chosen;
        chosen.action = c.action;
        made->perform(chosen);
        EXPECT_EQ(delegate.calls.back(), c.call);
    }
    StatusMenuItem quit;
    quit.action = StatusMenuAction::quit;
    made->perform(quit);
    EXPECT_EQ(host.terminations, 1);

    auto activations = host.activations;
    made->showAbout();
    // The stored number is one above the earlier count, so the activation had already happened
    // when the panel was asked for. Otherwise the panel could open behind other applications.
    EXPECT_EQ(host.activationsBeforeAbout, std::vector<int> {activations + 1}) << "the About panel comes after the activation";
    made->checkForUpdates();
    ASSERT_EQ(alerts.shown().size(), 1u);
    EXPECT_EQ(alerts.shown()[0].messageText, text("alert.updates.title"));
}
