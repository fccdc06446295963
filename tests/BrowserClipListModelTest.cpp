/*
 * Checks how a list model of clips keeps its rows in step with a clip store. A test changes the
 * store, runs the manual scheduler to reach the next turn, then compares the recorded row signals
 * and the titles the model returns with what is expected. Until that turn the model goes on
 * serving the old rows.
 */
#include "StoreTestFixture.h"
#include "support/ManualScheduler.h"

#include "browsers/BrowserClipListModel.h"


#include <gtest/gtest.h>

namespace {

class BrowserClipListModelTest : public StoreTest {
protected:
    BrowserClipListModelTest()
    {
        store->history = clips(5, "row ");
        model = std::make_unique<BrowserClipListModel>(*store, scheduler, [this]() -> ClipboardStore::Clips const& { return store->history(); });
        // Row signals become text, such as +0-2 for rows 0 to 2 inserted and -4-4 for row 4
        // removed, so one list holds both their ranges and their order.
        QObject::connect(model.get(), &QAbstractItemModel::rowsInserted, [this](auto const&, int first, int last) {
            events << QStringLiteral("+%1-%2").arg(first).arg(last);
        });
        QObject::connect(model.get(), &QAbstractItemModel::rowsRemoved, [this](auto const&, int first, int last) {
            events << QStringLiteral("-%1-%2").arg(first).arg(last);
        });
        QObject::connect(model.get(), &QAbstractItemModel::modelReset, [this] { events << QStringLiteral("reset"); });
    }
    QStringList shown() const
    {
        QStringList titles;
        for (int i = 0; i < model->rowCount(); ++i)
            titles << model->data(model->index(i), Qt::DisplayRole).toString();
        return titles;
    }

    ManualScheduler scheduler;
    std::unique_ptr<BrowserClipListModel> model;
    QStringList events;
};

TEST_F(BrowserClipListModelTest, UpdatesOnlyTheRowsThatMovedInOrOut)
{
    struct Case {
        char const* name;
        std::function<void(ClipboardStore&)> change;
        QStringList events;
    };
    // Removals are expected before insertions and from the bottom up, so each index still fits the
    // old list when its signal comes: with five rows, a new top clip that pushes out the oldest
    // gives -4-4 first and +0-0 second.
    Case const cases[] = {
        {"a new clip at the top", [](ClipboardStore& s) { s.history.modify([](auto& l) { l.insert(l.begin(), StoreTest::clip("new")); }); },
            {"+0-0"}},
        {"new at the top, oldest trimmed",
            [](ClipboardStore& s) {
                s.history.modify([](auto& l) {
                    l.insert(l.begin(), StoreTest::clip("new"));
                    l.pop_back();
                });
            },
            {"-4-4", "+0-0"}},
        {"two deleted apart", [](ClipboardStore& s) { s.history.modify([](auto& l) {
             l.erase(l.begin() + 3);
             l.erase(l.begin() + 1);
         }); },
            {"-3-3", "-1-1"}},
        {"a sort resets", [](ClipboardStore& s) { s.history.modify([](auto& l) { std::reverse(l.begin(), l.end()); }); }, {"reset"}},
        {"an in-place change moves no row", [](ClipboardStore& s) { s.objectWillChange.send(); }, {}},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        store->history = clips(5, "row ");
        scheduler.runPending();
        // One model serves all cases, so the signals from putting the five rows back are dropped
        // here.
        events.clear();
        c.change(*store);
        EXPECT_EQ(model->rowCount(), 5) << "nothing changes before the next turn";
        scheduler.runPending();
        EXPECT_EQ(events, c.events);
        QStringList expected;
        for (auto const& item : store->history())
            expected << item->menuTitle;
        EXPECT_EQ(shown(), expected);
    }
}

TEST_F(BrowserClipListModelTest, ManyChangesInOneTurnSyncOnce)
{
    events.clear();
    for (int i = 0; i < 3; ++i)
        store->addClip(clip(QStringLiteral("n%1").arg(i)));
    EXPECT_EQ(scheduler.pendingCount() > 0, true);
    scheduler.runPending();
    // Three clips added singly at the top arrive as one inserted block, with the last one added in
    // row 0.
    EXPECT_EQ(events, QStringList {QStringLiteral("+0-2")});
    EXPECT_EQ(shown().mid(0, 3), (QStringList {"n2", "n1", "n0"}));
}

TEST_F(BrowserClipListModelTest, TitlesAreCutAtSixtyCharacters)
{
    QString sixty(60, QLatin1Char('a'));
    QString sixtyOne(61, QLatin1Char('b'));
    store->history = ClipboardStore::Clips {clip(sixty), clip(sixtyOne)};
    scheduler.runPending();
    // The limit includes the dots: 61 characters become 57 plus three dots, again 60, while
    // exactly 60 stay whole.
    EXPECT_EQ(shown(), (QStringList {sixty, QString(57, QLatin1Char('b')) + "..."}));
}

}
