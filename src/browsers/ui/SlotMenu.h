#pragma once

#include <QMenu>
#include <QPointer>

#include <cstdint>
#include <functional>
#include <vector>

class QListWidget;
class QToolButton;

// A drawer's hotkey menu. Its free slots, up to 43, stand in one column that scrolls, and
// the menu opens above the drawer's button within the drawer, so that a pick with the mouse
// leaves the pointer in the drawer, which then stays open.
class SlotMenu final : public QMenu {
public:
    // Becomes the button's menu.
    explicit SlotMenu(QToolButton& button);

    // The column of slots, after the items already added, as tall as the room above the
    // button allows; a pick runs `choose` with the slot and closes the menu.
    void addSlots(std::vector<std::int64_t> const& slots, std::function<void(std::int64_t)> choose);
    // The column; none while the menu lists no slot.
    QListWidget* slotList() const;
    QStringList slotLabels() const;

    // Where a menu of that size opens: its bottom at the button's top, its left at the
    // button's left, moved to stay within the drawer (all in screen coordinates).
    static QRect placement(QRect const& button, QRect const& drawer, QSize const& menu);

protected:
    void showEvent(QShowEvent* event) override;

private:
    QRect drawerFrame() const;
    QRect buttonFrame() const;

    QToolButton& m_button;
    QPointer<QListWidget> m_list;
};
