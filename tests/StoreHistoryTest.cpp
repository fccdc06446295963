/*
 * Covers how the store's history list changes: trimming to the limit, adding, moving, deleting,
 * and when each of these reaches the disk. The fixture opens a store on an empty folder; the tests
 * change the list or a preference and compare memory with ClipHistory.json. Preference changes act
 * on the store through subscriptions, which have to end with it. The last test stands apart and
 * checks the lifetime of the shared store.
 */
#include "StoreTestFixture.h"

namespace {

class StoreHistory : public StoreTest {
protected:
    // An opened store over an empty folder, saving on.
    StoreHistory() { open(); }

    // Reads the file and not the list in memory, so it shows whether a change was really saved.
    int savedClipCount() { return int(ClipboardStore::readHistory(saved("ClipHistory.json")).size()); }
};

TEST_F(StoreHistory, LimitStaysBetweenTwoAndAThousand)
{
    // Values outside 2 to 1000 go to the nearer end: -3 becomes 2 and 5000 becomes 1000.
    struct Case {
        std::int64_t setting, limit;
    };
    for (auto c : {Case {-3, 2}, {1, 2}, {2, 2}, {50, 50}, {1000, 1000}, {5000, 1000}})
        EXPECT_EQ(ClipboardStore::historyLimit(c.setting), c.limit) << c.setting;
}

TEST_F(StoreHistory, LoweringTheLimitTrimsOldestUnlockedAndSaves)
{
    // The newest clip comes first, so the locked ones, 95 to 99, are the five oldest. With a limit
    // of 30 they stay, and the 25 newest unlocked clips fill the rest.
    auto list = clips(100);
    for (int i = 95; i < 100; ++i)
        list[std::size_t(i)]->isLocked = true;
    store->history = list;
    prefs->maxHistoryClips = 30;

    ASSERT_EQ(store->history().size(), 30u);
    for (int i = 0; i < 25; ++i)
        EXPECT_EQ(store->history()[std::size_t(i)], list[std::size_t(i)]);
    for (int i = 25; i < 30; ++i)
        EXPECT_TRUE(store->history()[std::size_t(i)]->isLocked);
    EXPECT_EQ(savedClipCount(), 30);
}

TEST_F(StoreHistory, AddingANewCopyNeverLosesIt)
{
    // The list is full and nothing in it may be dropped, so the new clip takes it to 51, over the
    // limit, rather than being lost.
    prefs->maxHistoryClips = 50;
    auto locked = clips(50);
    for (auto& c : locked)
        c->isLocked = true;
    store->history = locked;
    auto newest = clip("newest");
    store->addClip(newest);

    ASSERT_EQ(store->history().size(), 51u);
    EXPECT_EQ(store->history().front(), newest);
    EXPECT_EQ(savedClipCount(), 51);

    // The next copy trims back to the limit, oldest unlocked first.
    store->history.modify([](auto& h) { h.back()->isLocked = false; });
    // This makes 52 clips. The two unlocked older ones, the last in the list and "newest", are
    // dropped to get back to 50, which leaves 49 locked clips behind the new one.
    store->addClip(clip("newer still"));
    EXPECT_EQ(store->history().size(), 50u);
    EXPECT_EQ(store->history().front()->menuTitle, "newer still");
    EXPECT_TRUE(std::all_of(store->history().begin() + 1, store->history().end(), [](auto const& c) { return c->isLocked; }));
}

TEST_F(StoreHistory, DoubleClipsReplaceEveryEarlierCopyEvenLocked)
{
    auto first = clip("same");
    first->isLocked = true;
    store->addClip(clip("other"));
    store->addClip(first);
    // The lock does not protect an earlier copy from being replaced, and the new copy does not
    // inherit it.
    auto again = clip("same");
    store->addClip(again);
    EXPECT_EQ(historyTitles(), (QStringList {"same", "other"}));
    EXPECT_EQ(store->history().front(), again);
    EXPECT_FALSE(store->history().front()->isLocked);

    // With the setting off, the equal clip is added and the earlier one stays.
    prefs->noDoubleClips = false;
    store->addClip(clip("same"));
    EXPECT_EQ(historyTitles(), (QStringList {"same", "same", "other"}));
}

TEST_F(StoreHistory, MovingToTopStampsAndSavesOnlyHistoryClips)
{
    store->history = clips(3);
    store->saveHistory();
    // Created files stand in for saves: if the count does not move, nothing was written.
    auto writes = faulty.count(FileStep::createFile);

    store->moveClipToTop(clip("stranger"));
    EXPECT_EQ(faulty.count(FileStep::createFile), writes);
    EXPECT_EQ(historyTitles(), (QStringList {"clip 0", "clip 1", "clip 2"}));

    auto last = store->history()[2];
    // An old date makes the new stamp easy to tell from the one the clip had before.
    last->createdAt = QDateTime::fromSecsSinceEpoch(0, Qt::UTC);
    store->moveClipToTop(last);
    EXPECT_EQ(historyTitles(), (QStringList {"clip 2", "clip 0", "clip 1"}));
    EXPECT_GT(last->createdAt.toSecsSinceEpoch(), 1);
    EXPECT_EQ(ClipboardStore::readHistory(saved("ClipHistory.json")).front()->menuTitle, "clip 2");
}

TEST_F(StoreHistory, RemovalsRespectLocksAndSaveAsTold)
{
    store->history = clips(3);
    store->saveHistory();
    auto locked = store->history()[1];
    locked->isLocked = true;

    // The ordinary deletion leaves a locked clip alone without an error; only the call that
    // ignores the lock removes it, and that one saves.
    store->deleteClip(*locked);
    EXPECT_EQ(store->history().size(), 3u);
    store->removeClipIgnoringLock(*locked);
    EXPECT_EQ(historyTitles(), (QStringList {"clip 0", "clip 2"}));
    EXPECT_EQ(savedClipCount(), 2);

    store->removeFirstClip();
    EXPECT_EQ(historyTitles(), QStringList {"clip 2"});
    EXPECT_EQ(savedClipCount(), 2) << "dropping the newest clip waits for the next save";

    // On an empty list, removing the first clip and refreshing a row that does not exist must both
    // do nothing.
    store->history = ClipboardStore::Clips {};
    EXPECT_NO_THROW(store->removeFirstClip());
    EXPECT_NO_THROW(store->refreshHistoryRow(0));
}

TEST_F(StoreHistory, DeletingAnywhereTakesTheFirstArchiveOnly)
{
    // The same clip object sits in both archives, so the id cannot tell them apart and only the
    // order of the sets decides which one loses it.
    auto shared = clip("shared");
    auto first = ClipSet::create("First", {shared});
    auto second = ClipSet::create("Second", {shared});
    store->clipSets = {first, second};
    store->saveArchives();
    auto firstFile = "ClipSets/" + ClipboardStore::defaultArchiveFileName(first->id());
    auto before = saved(firstFile);
    store->searchResults = {shared, clip("other")};
    int announcements = 0;
    auto watch = store->objectWillChange.sink([&] { ++announcements; });

    store->deleteClipAnywhere(*shared);
    EXPECT_TRUE(first->clips().empty());
    EXPECT_EQ(second->clips().size(), 1u);
    EXPECT_EQ(titles(store->searchResults()), QStringList {"other"});
    EXPECT_GT(announcements, 0);
    // The archive changes in memory only; its file still has the clip until the archives are next
    // saved.
    EXPECT_EQ(saved(firstFile), before);
}

TEST_F(StoreHistory, SettingSubscriptionsSkipTheCurrentValueAndEndWithTheStore)
{
    // The store hears values set after it subscribed, and only those: a history laid in under a
    // lower limit keeps its length until the setting is set again, even to the same value.
    prefs->maxHistoryClips = 4;
    store->history = clips(10);
    EXPECT_EQ(store->history().size(), 10u);
    prefs->maxHistoryClips = prefs->maxHistoryClips();
    EXPECT_EQ(store->history().size(), 4u);
    EXPECT_EQ(savedClipCount(), 4);

    // The preferences outlive the store, so setting them now must not call into the destroyed
    // object.
    store.reset();
    EXPECT_NO_THROW(prefs->maxHistoryClips = 3);
    EXPECT_NO_THROW(prefs->saveClipsOnQuit = false);
}

// Nothing here touches the disk: the death checks run the test again in a child process.
TEST(StoreShared, AskedForOutsideItsLifetimeEndsTheProcessLoudly)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Has to come before a store is installed, and the message differs from the one expected after
    // teardown.
    EXPECT_DEATH(ClipboardStore::shared(), "clip store was asked for while none is installed");

    InMemoryUserDefaults defaults;
    MainBundle bundle {QVariantMap {}};
    NoLoginItem loginItem;
    PreferencesManager prefs(defaults, bundle, loginItem);
    PosixFileSystem fileSystem;
    ScriptedAlerts alerts;
    auto store = std::make_unique<ClipboardStore>(prefs, fileSystem, alerts, [] { return QStringLiteral("/nonexistent"); });
    // The pointer is kept because ownership moves to the shared slot in the next step, and the
    // address is needed for the comparison.
    auto* installed = store.get();
    ClipboardStore::installShared(std::move(store));
    EXPECT_EQ(&ClipboardStore::shared(), installed);
    // Takes the store away while the preferences, file system and alerts it refers to are still
    // alive.
    ClipboardStore::installShared(nullptr);
    EXPECT_DEATH(ClipboardStore::shared(), "after teardown");
}

} // namespace
