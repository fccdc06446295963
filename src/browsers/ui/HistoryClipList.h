#pragma once

#include "platform/Published.h"

#include <QListView>

#include <memory>

class BrowserClipListModel;
class BrowserController;
class ClipRowView1;
class PreferencesManager;

// The scrolling list of a browser: reports clicks, double clicks, badge presses and hovers
// to the controller, and scrolls a requested row into view only when it is out of sight.
class HistoryClipList final : public QListView {
public:
    HistoryClipList(BrowserController& controller, BrowserClipListModel& model, PreferencesManager& prefs, QWidget* parent = nullptr);
    ~HistoryClipList() override;

    ClipRowView1& rowView() const { return *m_rowView; }
    // Whether the row of the clip shows in the viewport (any part, one pixel in).
    bool isRowVisible(int row) const;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool viewportEvent(QEvent* event) override;

private:
    void click(QMouseEvent* event);
    int badgeAt(QModelIndex const& index, QPoint const& position) const;
    void takeScrollRequest();

    BrowserController& m_controller;
    BrowserClipListModel& m_model;
    ClipRowView1* m_rowView;
    QPersistentModelIndex m_pressedBadge;
    int m_pressedBadgeNumber = -1;
    int m_hoveredRow = -1;
    Cancellable m_changed;
    Cancellable m_scroll;
    Cancellable m_fontSize;
};
