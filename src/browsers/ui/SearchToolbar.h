#pragma once

#include <QToolButton>

class SearchResultsBrowserModel;

// The small pull-down beside the search field: where to search (each item searches at
// once), then sorting and reversing the results in place. It shows no current choice.
class SearchToolbar final : public QToolButton {
public:
    explicit SearchToolbar(SearchResultsBrowserModel& model, QWidget* parent = nullptr);
};
