#include "browsers/ui/HistoryClipList.h"

#include "browsers/BrowserClipListModel.h"
#include "browsers/BrowserController.h"
#include "browsers/ui/ClipRowView1.h"
#include "model/PreferencesManager.h"
#include "platform/StringCatalog.h"

#include <QApplication>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTimer>
#include <QToolTip>

#include <QPointer>

HistoryClipList::HistoryClipList(BrowserController& controller, BrowserClipListModel& model, PreferencesManager& prefs, QWidget* parent)
    : QListView(parent)
    , m_controller(controller)
    , m_model(model)
    , m_rowView(new ClipRowView1(controller, model, prefs, this))
{
    setModel(&model);
    setItemDelegate(m_rowView);
    setSelectionMode(QAbstractItemView::NoSelection);
    setUniformItemSizes(true);
    setMouseTracking(true);
    setFrameShape(QFrame::NoFrame);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setFocusPolicy(Qt::StrongFocus);
    setBackgroundRole(QPalette::Base);
    m_changed = controller.changed.sink([this] { viewport()->update(); });
    m_scroll = controller.scrollRequested.sink([this] { takeScrollRequest(); });
    m_fontSize = prefs.paletteFontSize.sink([this](auto const&) {
        // Uniform rows cache their height: lay them out again once the size is stored.
        QTimer::singleShot(0, this, [this] { reset(); });
    });
}

HistoryClipList::~HistoryClipList() = default;

int HistoryClipList::badgeAt(QModelIndex const& index, QPoint const& position) const
{
    return index.isValid() ? m_rowView->badgeAt(visualRect(index), position) : -1;
}

void HistoryClipList::mousePressEvent(QMouseEvent* event)
{
    setFocus(Qt::MouseFocusReason);
    click(event);
}

void HistoryClipList::mouseDoubleClickEvent(QMouseEvent* event)
{
    click(event);
}

void HistoryClipList::click(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    auto index = indexAt(event->position().toPoint());
    if (int badge = badgeAt(index, event->position().toPoint()); badge >= 0) {
        m_pressedBadge = index;
        m_pressedBadgeNumber = badge;
        return;
    }
    m_pressedBadge = QPersistentModelIndex();
    if (auto clip = m_model.clipAt(index.row()))
        m_controller.rowClicked(clip, QApplication::doubleClickInterval() / 1000.0);
}

void HistoryClipList::mouseReleaseEvent(QMouseEvent* event)
{
    auto index = indexAt(event->position().toPoint());
    if (m_pressedBadge.isValid() && index == m_pressedBadge && badgeAt(index, event->position().toPoint()) == m_pressedBadgeNumber)
        if (auto clip = m_model.clipAt(index.row()))
            m_pressedBadgeNumber == 0 ? m_controller.firstBadgeClicked(clip) : m_controller.badgeClicked(clip);
    m_pressedBadge = QPersistentModelIndex();
}

void HistoryClipList::mouseMoveEvent(QMouseEvent* event)
{
    int row = indexAt(event->position().toPoint()).row();
    if (row == m_hoveredRow)
        return;
    m_hoveredRow = row;
    if (auto clip = m_model.clipAt(row))
        m_controller.rowHovered(clip);
}

void HistoryClipList::leaveEvent(QEvent* event)
{
    m_hoveredRow = -1;
    QListView::leaveEvent(event);
}

void HistoryClipList::keyPressEvent(QKeyEvent* event)
{
    // The window's view takes the arrows before they arrive here; every key goes on to the
    // window, not to the list's own cursor.
    event->ignore();
}

bool HistoryClipList::viewportEvent(QEvent* event)
{
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        auto index = indexAt(help->pos());
        int badge = badgeAt(index, help->pos());
        auto clip = m_model.clipAt(index.row());
        if (badge >= 0 && clip) {
            auto text = StringCatalog::shared().text(m_rowView->badgeHelpKey(*clip, badge));
            int position = m_rowView->badgeCount() == 1 ? 0 : badge;
            QToolTip::showText(help->globalPos(), text, viewport(), ClipRowView1::badgeRect(visualRect(index), position));
        } else {
            QToolTip::hideText();
        }
        return true;
    }
    return QListView::viewportEvent(event);
}

bool HistoryClipList::isRowVisible(int row) const
{
    auto rect = visualRect(m_model.index(row));
    if (!rect.isValid())
        return false;
    return BrowserController::isRowVisible(std::pair {rect.top(), rect.bottom() + 1}, viewport()->height());
}

void HistoryClipList::takeScrollRequest()
{
    auto id = m_controller.takeScrollRequest();
    if (!id)
        return;
    auto anchor = m_controller.scrollAnchor;
    QPointer<HistoryClipList> self(this);
    QTimer::singleShot(0, this, [self, id, anchor] {
        if (!self)
            return;
        auto row = self->m_controller.indexOf(*id);
        if (!row || self->isRowVisible(*row))
            return;
        auto hint = anchor == BrowserController::ScrollAnchor::top ? PositionAtTop
            : anchor == BrowserController::ScrollAnchor::bottom  ? PositionAtBottom
                                                                  : PositionAtCenter;
        self->scrollTo(self->m_model.index(*row), hint);
    });
}
