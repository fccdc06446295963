#pragma once

#include "platform/Screens.h"

#include <QPoint>

#include <cstdint>
#include <memory>

class X11InputConnection;

// The screens as Qt reports them (the work area is _NET_WORKAREA) and the pointer as the X
// server has it now, wherever it is.
class X11Screens final : public Screens {
public:
    explicit X11Screens(std::shared_ptr<X11InputConnection> connection);

    std::optional<Screen> mainScreen() const override;
    QPointF mouseLocation() const override;

    // Asks the window manager to show one of our windows on every desktop and to keep it
    // out of the taskbar and the pager.
    void keepOnEveryDesktop(std::uint64_t window) const;
    // Lists one of our windows in the taskbar or keeps it out of it: a request to the window
    // manager while it manages the window, else the hint it reads when the window is mapped.
    // Done before the call returns, so a window mapped next already carries the hint.
    void listInTaskbar(std::uint64_t window, bool listed) const;
    // Asks the window manager to move one of our shown windows' top left corner to a place
    // on the desktop (logical pixels), on Qt's own connection, so after Qt's own requests.
    void moveWindow(std::uint64_t window, QPoint topLeft) const;
    // Whether a compositing manager runs, so that translucent windows show as such.
    bool compositorRunning() const;

private:
    std::shared_ptr<X11InputConnection> m_connection;
};
