/*
 * Checks how a menu outline becomes a Qt tray menu and how the chosen item comes back through
 * onChoose. Most of the care goes into timing: a choice is delivered from the event loop and not
 * from inside the trigger, and a replaced menu is deleted later still. The tests therefore trigger
 * an action, process events, and flush deferred deletions by hand where they check that the old
 * menu is gone.
 */
#include "app/ui/StatusBarMenu.h"
#include "platform/KeyEvents.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QPointer>
#include <QSystemTrayIcon>

namespace {

StatusMenuItem entry(QString const& title, StatusMenuAction action, std::int64_t tag = 0)
{
    StatusMenuItem item;
    item.title = title;
    item.action = action;
    item.tag = tag;
    return item;
}

// The tests reach items by position, so the order matters: 0 the submenu holding Quit, 1 a
// separator, 2 a checked archive, 3 a disabled item, 4 the clip with the given title and tag 9.
StatusMenu smallMenu(QString const& lastTitle)
{
    StatusMenu menu;
    StatusMenuItem app;
    app.title = "Orlune";
    app.hasSubmenu = true;
    auto quit = entry("Quit", StatusMenuAction::quit);
    quit.keyEquivalent = "q";
    quit.keyEquivalentModifiers = ModifierFlag::command;
    app.submenu = {quit};
    menu.items.push_back(app);
    menu.items.push_back(StatusMenuItem::separator());
    auto archive = entry("Work & Play", StatusMenuAction::selectClipSet);
    archive.checked = true;
    menu.items.push_back(archive);
    StatusMenuItem empty;
    empty.title = "Nothing";
    empty.enabled = false;
    menu.items.push_back(empty);
    auto clip = entry(lastTitle, StatusMenuAction::pasteHistoryClip, 9);
    clip.keyEquivalent = "0";
    clip.keyEquivalentModifiers = ModifierFlag::command;
    clip.image = QImage(16, 8, QImage::Format_ARGB32);
    clip.image.fill(Qt::blue);
    menu.items.push_back(clip);
    return menu;
}

}

TEST(StatusBarMenu, DrawsTheOutlineAndHandsBackTheChosenItem)
{
    StatusBarMenu tray;
    std::vector<StatusMenuItem> chosen;
    tray.onChoose = [&](StatusMenuItem const& item) { chosen.push_back(item); };
    tray.setImage("BrimvaleSmallIcon", "doc.on.clipboard", "Orlune");
    EXPECT_FALSE(tray.trayIcon().icon().isNull());
    // Qt reads a tab in a menu title as the start of the shortcut column and a single ampersand as
    // a mnemonic. So the tab is shown as a space and the ampersand is doubled.
    tray.setMenu(smallMenu("a\tb & c"));
    ASSERT_TRUE(tray.menu());
    EXPECT_EQ(tray.trayIcon().contextMenu(), tray.menu());

    auto actions = tray.menu()->actions();
    ASSERT_EQ(actions.size(), 5);
    ASSERT_TRUE(actions[0]->menu());
    EXPECT_EQ(actions[0]->menu()->actions()[0]->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Q));
    EXPECT_TRUE(actions[1]->isSeparator());
    EXPECT_EQ(actions[2]->text(), "Work && Play");
    EXPECT_TRUE(actions[2]->isChecked());
    EXPECT_FALSE(actions[3]->isEnabled());
    EXPECT_EQ(actions[4]->text(), "a b && c");
    EXPECT_EQ(actions[4]->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_0));
    EXPECT_FALSE(actions[4]->icon().isNull());

    // Triggering a disabled action does nothing in Qt, so one choice arrives below and not two.
    actions[3]->trigger();
    actions[4]->trigger();
    EXPECT_TRUE(chosen.empty()) << "the action waits until the menu is done";
    QCoreApplication::processEvents();
    ASSERT_EQ(chosen.size(), 1u);
    EXPECT_EQ(chosen[0].action, StatusMenuAction::pasteHistoryClip);
    EXPECT_EQ(chosen[0].tag, 9);
}

TEST(StatusBarMenu, ReplacingTheMenuFromItsOwnActionIsSafe)
{
    StatusBarMenu tray;
    int rebuilt = 0;
    // Replaces the menu while a choice from that same menu is being handled, which would pull the
    // action from under its own signal if the old menu were deleted on the spot.
    tray.onChoose = [&](StatusMenuItem const&) { tray.setMenu(smallMenu("rebuilt " + QString::number(++rebuilt))); };
    tray.setMenu(smallMenu("first"));
    QPointer<QMenu> first = tray.menu();
    first->actions()[4]->trigger();
    QCoreApplication::processEvents();
    EXPECT_NE(tray.menu(), first.data());
    EXPECT_EQ(tray.menu()->actions()[4]->text(), "rebuilt 1");
    // Processing events outside a running event loop leaves deferred deletions waiting, so they
    // are sent explicitly before checking that the old menu is gone.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(first.isNull());
}

TEST(StatusBarMenu, KeyEquivalentsWorkWhileTheMenuIsOpen)
{
    StatusBarMenu tray;
    std::vector<StatusMenuAction> chosen;
    tray.onChoose = [&](StatusMenuItem const& item) { chosen.push_back(item.action); };
    tray.setMenu(smallMenu("clip"));
    auto* submenu = tray.menu()->actions()[0]->menu();
    struct Case {
        QWidget* receiver;
        QKeyCombination keys;
        std::vector<StatusMenuAction> chosen;
    } const cases[] = {
        {tray.menu(), QKeyCombination(Qt::ControlModifier, Qt::Key_0), {StatusMenuAction::pasteHistoryClip}},
        {submenu, QKeyCombination(Qt::ControlModifier, Qt::Key_0), {StatusMenuAction::pasteHistoryClip}},
        {tray.menu(), QKeyCombination(Qt::ControlModifier, Qt::Key_Q), {StatusMenuAction::quit}},
        {tray.menu(), QKeyCombination(Qt::ControlModifier, Qt::Key_5), {}},
    };
    for (auto const& c : cases) {
        chosen.clear();
        // The event goes straight to the widget, so the menu itself must match the key without
        // help from the window system's shortcut handling.
        QKeyEvent press(QEvent::KeyPress, c.keys.key(), c.keys.keyboardModifiers());
        QCoreApplication::sendEvent(c.receiver, &press);
        QCoreApplication::processEvents();
        EXPECT_EQ(chosen, c.chosen);
    }
}

// Copies keep coming while the menu is open: the newest outline waits and replaces the
// menu once it closes, and what the user chose from the old one arrives whole.
TEST(StatusBarMenu, AnOutlineThatArrivesWhileTheMenuIsOpenReplacesItWhenItCloses)
{
    StatusBarMenu tray;
    std::vector<StatusMenuItem> chosen;
    tray.onChoose = [&](StatusMenuItem const& item) {
        chosen.push_back(item);
        // An action may spin the event loop, which lets the closed menu go.
        QCoreApplication::processEvents();
        // Deletes the old menu while the choice is still being handled, the hardest moment for it
        // to disappear.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    };
    tray.setMenu(smallMenu("first"));
    QPointer<QMenu> first = tray.menu();
    first->popup(QPoint(10, 10));
    ASSERT_TRUE(first->isVisible());

    // Two outlines arrive while the menu is open; the later one overwrites the earlier, which is
    // never shown.
    tray.setMenu(smallMenu("second copy, a longer title than the first"));
    tray.setMenu(smallMenu("third & newest"));
    EXPECT_EQ(tray.menu(), first.data()) << "an open menu is not replaced";

    // As when the user picks an item: the menu hides, then the action fires.
    first->hide();
    first->actions()[4]->trigger();
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    ASSERT_EQ(chosen.size(), 1u);
    // The choice still describes the item of the old menu, with its title and tag, although that
    // menu has been replaced and deleted meanwhile.
    EXPECT_EQ(chosen[0].title, "first");
    EXPECT_EQ(chosen[0].tag, 9);
    EXPECT_TRUE(first.isNull());
    ASSERT_TRUE(tray.menu());
    EXPECT_EQ(tray.trayIcon().contextMenu(), tray.menu());
    auto actions = tray.menu()->actions();
    ASSERT_EQ(actions.size(), 5);
    EXPECT_EQ(actions[0]->menu()->actions()[0]->text(), "Quit");
    EXPECT_EQ(actions[2]->text(), "Work && Play");
    EXPECT_EQ(actions[4]->text(), "third && newest");

    // The menu that replaced the open one has to be wired up fully, submenu included. The item
    // handed back carries the plain title, with one ampersand, and not the doubled one drawn in
    // the menu.
    actions[4]->trigger();
    actions[0]->menu()->actions()[0]->trigger();
    QCoreApplication::processEvents();
    ASSERT_EQ(chosen.size(), 3u);
    EXPECT_EQ(chosen[1].title, "third & newest");
    EXPECT_EQ(chosen[1].action, StatusMenuAction::pasteHistoryClip);
    EXPECT_EQ(chosen[2].action, StatusMenuAction::quit);
}
