#pragma once

#include "browsers/SearchResultsBrowserModel.h"
#include "platform/Published.h"

#include <QWidget>

#include <memory>

class BrowserView;
class QLineEdit;
class SearchPlaceholderRows;
class SearchToolbar;

// The search window's own parts on the shared browser view: the search row under the
// list (the field, where Return searches, and the toolbar) and the placeholder rows
// over an empty result list. The field takes the focus whenever the window shows.
class SearchResultsBrowserView final : public QWidget {
public:
    explicit SearchResultsBrowserView(BrowserView& view);
    ~SearchResultsBrowserView() override;

    SearchResultsBrowserModel& model() { return m_model; }
    QLineEdit& field() const { return *m_field; }
    SearchToolbar& toolbar() const { return *m_toolbar; }
    SearchPlaceholderRows& placeholders() const { return *m_placeholders; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void showResultsOrPlaceholders();

    // What the filters watch, compared by address alone.
    QObject* const m_watchedView;
    QWidget* const m_viewport;
    SearchResultsBrowserModel m_model;
    QLineEdit* m_field;
    SearchToolbar* m_toolbar;
    SearchPlaceholderRows* m_placeholders;
    Cancellable m_results;
};
