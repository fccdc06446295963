/*
 * Runs the search window's searches against the store and keeps the controller's selection in step
 * with the results. A new scope goes through runSearch(), while sorting and reversing rearrange
 * the results already there. The placeholder row count is worked out apart from this, from the
 * height of the results area.
 */
#include "browsers/SearchResultsBrowserModel.h"

#include "browsers/BrowserController.h"

#include <algorithm>
#include <cmath>

SearchResultsBrowserModel::SearchResultsBrowserModel(BrowserController& controller) : m_controller(controller)
{
    m_controller.searchAgain = [this] { m_controller.store().search(searchQuery, searchScope); };
}

void SearchResultsBrowserModel::runSearch()
{
    auto& store = m_controller.store();
    auto& drawer = m_controller.drawer();
    // The drawer shows a clip of the old results, so it closes before they are replaced.
    if (drawer.isVisible()) {
        drawer.hide();
        m_controller.selectedID.reset();
    }
    if (searchQuery.trimmed().isEmpty()) {
        store.searchResults = ClipboardStore::Clips {};
        m_controller.selectedID.reset();
    } else {
        // The store trims the text itself.
        store.search(searchQuery, searchScope);
        // Read straight after search(), so the results must be filled by the time that returns.
        auto const& found = store.searchResults();
        m_controller.selectedID = found.empty() ? std::nullopt : std::optional(found.front()->id());
    }
    m_controller.changed.send();
}

void SearchResultsBrowserModel::chooseScope(Scope scope)
{
    searchScope = scope;
    runSearch();
}

void SearchResultsBrowserModel::sortByName() { m_controller.store().sortSearchResultsByTitle(); }

void SearchResultsBrowserModel::sortByDate() { m_controller.store().sortSearchResultsByDate(); }

void SearchResultsBrowserModel::reverseOrder()
{
    auto& store = m_controller.store();
    auto clips = store.searchResults();
    std::ranges::reverse(clips);
    // The reversed copy goes back in one assignment, so the store sees a single change.
    store.searchResults = std::move(clips);
}

bool SearchResultsBrowserModel::showsPlaceholders() const { return m_controller.store().searchResults().empty(); }

int SearchResultsBrowserModel::placeholderRowsFor(double height)
{
    // Whole rows count: 350 / 21 gives 16, and 41 / 21 gives 1. A zero, negative or NaN height
    // gives 0, which the next line raises to 1.
    auto rows = height > 0 ? static_cast<long>(std::trunc(height / rowHeight)) : 0L;
    return rows >= 2 ? static_cast<int>(std::min<long>(rows, 100000)) : 1;
}

bool SearchResultsBrowserModel::resultsHeightChanged(double height)
{
    auto count = placeholderRowsFor(height);
    if (count == m_placeholderRowCount)
        return false;
    m_placeholderRowCount = count;
    return true;
}
