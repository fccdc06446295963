/*
 * Searches a small history and one archive through SearchResultsBrowserModel and a
 * BrowserController, and checks the results, the selection and the drawer. Setting searchQuery
 * does nothing by itself; runSearch() or chooseScope() fills the store's searchResults, which the
 * controller's selection refers to. After a delete or a move the search runs again at once, but
 * the next clip is selected only when the scheduler advances by followUpDelay.
 */
#include "StoreTestFixture.h"
#include "support/FakeDrawerPanel.h"
#include "support/InMemoryEventMonitors.h"
#include "support/ManualScheduler.h"
#include "support/RecordingKeyEvents.h"
#include "support/RecordingSounds.h"

#include "browsers/BrowserController.h"
#include "browsers/SearchResultsBrowserModel.h"

#include <gtest/gtest.h>

namespace {

using Scope = ClipboardStore::SearchScope;

class SearchResultsBrowserTest : public StoreTest {
protected:
    SearchResultsBrowserTest()
    {
        // Three history clips and one archived clip match apple, so the scopes give four, three
        // and one result.
        store->history = ClipboardStore::Clips {clip("apple pie"), clip("apple tart"), clip("plum"), clip("apple jam")};
        archived = ClipSet::create(QStringLiteral("a"), ClipboardStore::Clips {clip("apple cider"), clip("pear")});
        store->clipSets = ClipboardStore::ClipSets {archived};
        controller = std::make_unique<BrowserController>(BrowserMode::search,
            BrowserController::Platform {scheduler, sounds, monitors, keys}, *store, *prefs,
            [this] { return std::make_unique<FakeDrawerPanel>(world); });
        model = std::make_unique<SearchResultsBrowserModel>(*controller);
        controller->windowResolved();
    }
    QStringList results() const { return titles(store->searchResults()); }
    // Looks the selected ID up in the current results. The text is empty both when nothing is
    // selected and when the selected clip is no longer among them.
    QString selectedTitle() const
    {
        auto index = controller->selectedID ? controller->indexOf(*controller->selectedID) : std::nullopt;
        return index ? store->searchResults()[*index]->menuTitle : QString();
    }
    void search(QString const& text, Scope scope = Scope::historyAndArchive)
    {
        // The text comes first, because choosing the scope searches with whatever text is set by
        // then.
        model->searchQuery = text;
        model->chooseScope(scope);
    }

    // The fakes are declared before the controller and the model. Members are destroyed in reverse
    // order, so those two go first.
    ManualScheduler scheduler;
    RecordingSounds sounds;
    InMemoryEventMonitors monitors;
    RecordingKeyEvents keys;
    FakeDrawerPanel::World world;
    std::shared_ptr<ClipSet> archived;
    std::unique_ptr<BrowserController> controller;
    std::unique_ptr<SearchResultsBrowserModel> model;
};

TEST_F(SearchResultsBrowserTest, RunSearchSelectsTheFirstResultAndLeavesTheDrawerClosed)
{
    struct Case {
        char const* query;
        Scope scope;
        QStringList found;
    };
    // Case and surrounding white space do not count. A query of white space alone finds nothing,
    // not everything. History results come before archived ones.
    Case const cases[] {
        {"  APPLE\n", Scope::historyAndArchive, {"apple pie", "apple tart", "apple jam", "apple cider"}},
        {"apple", Scope::historyOnly, {"apple pie", "apple tart", "apple jam"}},
        {"apple", Scope::archiveOnly, {"apple cider"}},
        {"", Scope::historyAndArchive, {}},
        {" \t\n ", Scope::historyAndArchive, {}},
        {"kiwi", Scope::historyAndArchive, {}},
    };
    for (auto const& c : cases) {
        search(QString::fromUtf8(c.query), c.scope);
        EXPECT_EQ(results(), c.found) << c.query;
        // value(0) is empty for an empty list, which matches selectedTitle() when nothing is
        // selected.
        EXPECT_EQ(selectedTitle(), c.found.value(0)) << c.query;
        EXPECT_FALSE(controller->drawer().isVisible());
        EXPECT_EQ(model->showsPlaceholders(), c.found.isEmpty());
    }
}

TEST_F(SearchResultsBrowserTest, TypingAloneSearchesNothingAndReturnClosesTheDrawer)
{
    search("apple");
    controller->tap(store->searchResults()[1]);
    ASSERT_TRUE(controller->drawer().isVisible());
    // The results of the apple search stay: plum alone would give one result, not four.
    model->searchQuery = QStringLiteral("plum");
    EXPECT_EQ(results().size(), 4) << "no search without Return";

    model->searchQuery = QStringLiteral("   ");
    model->runSearch();
    EXPECT_TRUE(results().isEmpty());
    EXPECT_FALSE(controller->selectedID);
    // Asks only that the drawer has left the shown state, not which state it has reached.
    EXPECT_NE(controller->drawer().state(), DrawerController::State::shown);
}

// Sorting and reversing rearrange the results at hand. A new search brings back the order of the
// history and the archive.
TEST_F(SearchResultsBrowserTest, SortAndReverseActInPlaceUntilTheNextSearch)
{
    search("apple");
    model->sortByName();
    EXPECT_EQ(results(), (QStringList {"apple cider", "apple jam", "apple pie", "apple tart"}));
    model->reverseOrder();
    EXPECT_EQ(results(), (QStringList {"apple tart", "apple pie", "apple jam", "apple cider"}));
    model->reverseOrder();
    EXPECT_EQ(results(), (QStringList {"apple cider", "apple jam", "apple pie", "apple tart"}));
    model->runSearch();
    EXPECT_EQ(results(), (QStringList {"apple pie", "apple tart", "apple jam", "apple cider"}));
}

TEST_F(SearchResultsBrowserTest, PlaceholderRowsFillTheHeightAndChangeOnlyWhenTheCountDoes)
{
    struct Step {
        double height;
        int count;
        bool changed;
    };
    // The counts fit one row for each whole 21 units of height, and at least one: 62.9 gives 2, 63
    // gives 3, and 0 or -5 gives 1. Each step is compared with the one before, so their order
    // matters: 0 after 41 changes nothing.
    Step const steps[] {{340, 16, false}, {41, 1, true}, {0, 1, false}, {42, 2, true}, {62.9, 2, false}, {63, 3, true},
        {-5, 1, true}, {340, 16, true}};
    EXPECT_EQ(model->placeholderRowCount(), 16) << "before the first measurement";
    for (auto const& step : steps) {
        EXPECT_EQ(model->resultsHeightChanged(step.height), step.changed) << step.height;
        EXPECT_EQ(model->placeholderRowCount(), step.count) << step.height;
    }
}

TEST_F(SearchResultsBrowserTest, ADeleteSearchesAgainWithTheEditedTextAndSelectsThePosition)
{
    search("apple");
    controller->tap(store->searchResults()[3]);
    // Edited but not searched, so the results still hold all four clips when the delete arrives.
    model->searchQuery = QStringLiteral("apple t");
    controller->drawer().onClipDeleted(store->searchResults()[3]);
    EXPECT_EQ(results(), (QStringList {"apple tart"})) << "searched again with the edited text";
    EXPECT_EQ(archived->clips().size(), 1u) << "the archived result was deleted";
    // The deleted clip stood at position 3. One result is left, so the selection falls back to the
    // last position, 0.
    scheduler.advance(BrowserController::followUpDelay);
    EXPECT_EQ(selectedTitle(), "apple tart") << "the last position left";
    EXPECT_TRUE(controller->drawer().isVisible());

    // With no result left there is nothing to select later, so the selection goes without waiting
    // for the delay.
    controller->drawer().onClipDeleted(store->searchResults()[0]);
    EXPECT_TRUE(results().isEmpty());
    EXPECT_FALSE(controller->selectedID) << "cleared at once";
}

TEST_F(SearchResultsBrowserTest, AMoveSearchesAgainAndSelectsTheFormerPosition)
{
    search("apple", Scope::historyOnly);
    auto third = store->searchResults()[2];
    // The test takes the clip out of the history itself, because the callback below only reports a
    // move that has already happened. The local pointer keeps the clip alive.
    store->history.modify([&](auto& clips) { std::erase(clips, third); });
    controller->drawer().onClipMovedToArchive(third, 2);
    EXPECT_EQ(results(), (QStringList {"apple pie", "apple tart"}));
    scheduler.advance(BrowserController::followUpDelay);
    EXPECT_EQ(selectedTitle(), "apple tart") << "position 2 is past the end: the last result";
}

}
