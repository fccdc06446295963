#pragma once

#include "app/StatusItem.h"

#include <QMenu>
#include <QObject>
#include <QPointer>

#include <memory>
#include <optional>

class QAction;
class QSystemTrayIcon;

// The status item as a tray icon with a menu drawn from the controller's outline. A new
// outline that arrives while the menu is open waits until the menu closes.
class StatusBarMenu final : public QObject, public StatusItem {
public:
    StatusBarMenu();
    ~StatusBarMenu() override;

    void setImage(QString const& name, QString const& fallbackSymbol, QString const& accessibilityDescription) override;
    void setToolTip(QString const& text) override;
    void setMenu(StatusMenu const& menu) override;

    QSystemTrayIcon& trayIcon() const { return *m_trayIcon; }
    QMenu* menu() const { return m_menu; }

    // A title as an action's text: "&" would mark a mnemonic and a tab would start the
    // shortcut column.
    static QString actionText(QString const& title);
    // The menu for an outline; choosing an item calls `choose` with a copy of it.
    static QMenu* makeMenu(StatusMenu const& menu, std::function<void(StatusMenuItem const&)> const& choose);

private:
    void install(StatusMenu const& menu);
    void installPending();

    std::unique_ptr<QSystemTrayIcon> m_trayIcon;
    QPointer<QMenu> m_menu;
    std::optional<StatusMenu> m_pending;
};
