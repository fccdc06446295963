#include "browsers/ui/SlotMenu.h"

#include "model/ArchiveSlots.h"

#include <QListWidget>
#include <QScrollBar>
#include <QToolButton>
#include <QWidgetAction>

#include <algorithm>
#include <memory>
#include <utility>

namespace {

constexpr int leastVisibleRows = 3;
constexpr int textIndent = 24;

// As wide as its labels ask; the menu widens it to its own width.
class SlotColumn final : public QListWidget {
public:
    // Its labels stand where the texts of the items above it start.
    SlotColumn() { setViewportMargins(textIndent, 0, 0, 0); }
    QSize sizeHint() const override
    {
        return {textIndent + sizeHintForColumn(0) + verticalScrollBar()->sizeHint().width() + 2 * frameWidth() + 16, height()};
    }
};

}

SlotMenu::SlotMenu(QToolButton& button)
    : QMenu(&button)
    , m_button(button)
{
    button.setMenu(this);
}

void SlotMenu::addSlots(std::vector<std::int64_t> const& slots, std::function<void(std::int64_t)> choose)
{
    auto* list = new SlotColumn;
    list->setObjectName(QStringLiteral("slotList"));
    list->setFrameShape(QFrame::NoFrame);
    list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list->setMouseTracking(true);
    for (auto slot : slots) {
        auto* item = new QListWidgetItem(archiveSlotLabel(slot), list);
        item->setData(Qt::UserRole, qint64(slot));
    }
    // The pointer over a row picks it out, as over a menu item.
    connect(list, &QListWidget::itemEntered, list, [list](QListWidgetItem* item) { list->setCurrentItem(item); });
    // A click may also count as an activation (some styles activate on one click): one pick
    // per opening.
    auto picked = std::make_shared<bool>(false);
    auto pick = [this, choose, picked](QListWidgetItem* item) {
        if (std::exchange(*picked, true))
            return;
        auto slot = std::int64_t(item->data(Qt::UserRole).toLongLong());
        close();
        if (choose)
            choose(slot);
    };
    connect(list, &QListWidget::itemClicked, this, pick);
    connect(list, &QListWidget::itemActivated, this, pick);
    int row = std::max(list->sizeHintForRow(0), 1);
    int all = row * int(slots.size());
    list->setFixedHeight(std::max(all, 1));
    auto* column = new QWidgetAction(this);
    column->setDefaultWidget(list);
    addAction(column);
    m_list = list;
    // As tall as the room above the button allows, a few rows at least.
    int over = sizeHint().height() - (buttonFrame().top() - drawerFrame().top());
    if (over > 0) {
        list->setFixedHeight(std::max(all - over, std::min(all, leastVisibleRows * row)));
        // The menu measures its items again.
        removeAction(column);
        addAction(column);
    }
}

QListWidget* SlotMenu::slotList() const { return m_list.data(); }

QStringList SlotMenu::slotLabels() const
{
    QStringList labels;
    if (m_list)
        for (int i = 0; i < m_list->count(); ++i)
            labels << m_list->item(i)->text();
    return labels;
}

QRect SlotMenu::placement(QRect const& button, QRect const& drawer, QSize const& menu)
{
    QRect frame(QPoint(button.left(), button.top() - menu.height()), menu);
    if (frame.right() > drawer.right())
        frame.moveRight(drawer.right());
    if (frame.left() < drawer.left())
        frame.moveLeft(drawer.left());
    if (frame.top() < drawer.top())
        frame.moveTop(drawer.top());
    return frame;
}

QRect SlotMenu::drawerFrame() const { return m_button.window()->frameGeometry(); }

QRect SlotMenu::buttonFrame() const { return QRect(m_button.mapToGlobal(QPoint(0, 0)), m_button.size()); }

void SlotMenu::showEvent(QShowEvent* event)
{
    QMenu::showEvent(event);
    move(placement(buttonFrame(), drawerFrame(), size()).topLeft());
}
