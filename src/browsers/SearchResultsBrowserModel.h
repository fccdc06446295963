#pragma once

#include "store/ClipboardStore.h"

#include <QString>

class BrowserController;

// The search window's own state around the shared browser list: the field's text, where
// the next search looks, and how many ruled placeholder rows fill an empty result list.
// Typing alone searches nothing; Return or a choice of where to search does.
class SearchResultsBrowserModel {
public:
    using Scope = ClipboardStore::SearchScope;
    static constexpr int rowHeight = 21;
    static constexpr int initialPlaceholderRowCount = 16;

    // Makes the controller's follow-ups after a delete or move search again with the
    // field's text of that moment.
    explicit SearchResultsBrowserModel(BrowserController& controller);
    SearchResultsBrowserModel(SearchResultsBrowserModel const&) = delete;
    SearchResultsBrowserModel& operator=(SearchResultsBrowserModel const&) = delete;

    QString searchQuery;
    Scope searchScope = Scope::historyAndArchive;

    void runSearch();
    // The toolbar: a scope searches again at once; sorting and reversing act in place.
    void chooseScope(Scope scope);
    void sortByName();
    void sortByDate();
    void reverseOrder();

    bool showsPlaceholders() const;
    int placeholderRowCount() const { return m_placeholderRowCount; }
    // The results area's height; true when the row count changed.
    bool resultsHeightChanged(double height);
    static int placeholderRowsFor(double height);

private:
    BrowserController& m_controller;
    int m_placeholderRowCount = initialPlaceholderRowCount;
};
