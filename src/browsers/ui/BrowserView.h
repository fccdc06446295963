#pragma once

#include "browsers/BrowserMode.h"

#include <QWidget>

#include <memory>

class BrowserClipListModel;
class BrowserController;
class HistoryClipList;
class PreferencesManager;
class QKeyEvent;
class QVBoxLayout;

// The root view of a browser window: a divider, the clip list and, below it, the place
// of the mode's toolbar. It tells the controller when it shows and hides, feeds it the
// application's mouse presses and the window's arrow keys, and keeps the drawer beside
// the window.
class BrowserView final : public QWidget {
public:
    BrowserView(std::unique_ptr<BrowserController> controller, PreferencesManager& prefs, QWidget* parent = nullptr);
    ~BrowserView() override;

    BrowserController& controller() const { return *m_controller; }
    BrowserClipListModel& model() const { return *m_model; }
    HistoryClipList& list() const { return *m_list; }
    // The mode's toolbar goes under the list.
    void setToolbar(QWidget* toolbar);

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Up and Down for the list; true when used.
    bool arrowKeyDown(QKeyEvent const& event);

    std::unique_ptr<BrowserController> m_controller;
    std::unique_ptr<BrowserClipListModel> m_model;
    QVBoxLayout* m_layout;
    HistoryClipList* m_list;
    QWidget* m_toolbar = nullptr;
    QWidget* m_watchedWindow = nullptr;
};
