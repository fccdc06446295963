#pragma once

#include "app/NoTrayNotice.h"
#include "app/StatusItem.h"

#include <QMenu>
#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>
#include <optional>

class NoTrayWindow;
class QAction;
class QSystemTrayIcon;
class QTimer;

// The status item as a tray icon with a menu drawn from the controller's outline. A new
// outline that arrives while the menu is open waits until the menu closes; a chosen item
// reaches onChoose on the next turn of the event loop, once the menu is done with it. Long menus
// scroll within the screen. Given a notice, a desktop without a tray gets it once, in a
// window and on standard output, until a tray appears and takes the icon.
class StatusBarMenu final : public QObject, public StatusItem {
public:
    // Calls its handler whenever a tray starts; without it, a missing tray is looked for
    // every trayCheckInterval.
    using WatchTray = std::function<bool(std::function<void()>)>;

    explicit StatusBarMenu(std::optional<NoTrayNotice::Content> noticeWithoutTray = std::nullopt, WatchTray watchTray = {});
    ~StatusBarMenu() override;

    static constexpr int trayCheckInterval = 1000;

    void setImage(QString const& name, QString const& fallbackSymbol, QString const& accessibilityDescription) override;
    void setToolTip(QString const& text) override;
    void setMenu(StatusMenu const& menu) override;

    QSystemTrayIcon& trayIcon() const { return *m_trayIcon; }
    QMenu* menu() const { return m_menu; }
    NoTrayWindow* noTrayWindow() const { return m_noTrayWindow.get(); }

    // A title as an action's text: "&" would mark a mnemonic and a tab would start the
    // shortcut column.
    static QString actionText(QString const& title);
    // The menu for an outline; choosing an item calls `choose` with a copy of it.
    static QMenu* makeMenu(StatusMenu const& menu, std::function<void(StatusMenuItem const&)> const& choose);

private:
    void install(StatusMenu const& menu);
    void installPending();
    void checkTray();
    void lookForTray();

    std::unique_ptr<QSystemTrayIcon> m_trayIcon;
    QPointer<QMenu> m_menu;
    std::optional<StatusMenu> m_pending;
    std::optional<NoTrayNotice::Content> m_noticeContent;
    NoTrayNotice m_notice;
    std::unique_ptr<NoTrayWindow> m_noTrayWindow;
    std::unique_ptr<QTimer> m_trayCheck;
    WatchTray m_watchTray;
    bool m_watchingTray = false;
};
