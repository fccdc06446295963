#pragma once

#include <QObject>
#include <QWidget>

#include <functional>
#include <optional>

// Keeps the application's windows in the taskbar or out of it, as the activation policy
// says: listed under the regular policy, not under the accessory one. Panels (tool windows:
// the trigger icons, the strip, the drawers) are never listed. Windows that are shown later
// follow the same rule; windows the window manager does not manage are left alone.
class TaskbarPresence final : public QObject {
public:
    // Asks the desktop to list the window in its taskbar or not; runs before the window maps.
    using ListInTaskbar = std::function<void(WId, bool listed)>;

    explicit TaskbarPresence(ListInTaskbar listInTaskbar);
    ~TaskbarPresence() override;

    // Whether ordinary windows are listed; the windows on the screen follow at once.
    void setWindowsListed(bool listed);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Whether the window belongs in the taskbar; nothing for one the window manager does
    // not manage (menus, tooltips, the clip bar).
    static std::optional<bool> listed(QWidget const& window, bool windowsListed);
    void apply(QWidget& window);

    ListInTaskbar m_listInTaskbar;
    bool m_listed = true;
};
