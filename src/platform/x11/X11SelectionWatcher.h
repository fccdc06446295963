#pragma once

#include "platform/x11/X11SelectionConnection.h"

#include <QSocketNotifier>

#include <cstdint>
#include <functional>
#include <memory>

// Counts the take-overs of one selection by other clients, on a connection of its own.
class X11SelectionWatcher {
public:
    // Nothing when the display cannot be reached or lacks XFixes.
    static std::unique_ptr<X11SelectionWatcher> create(QByteArray const& display, QByteArray const& selection,
        xcb_window_t ownWindow);

    // Up to date with everything the server did before the call.
    std::int64_t changeCount();
    // Our own writes count at once, inside the write; the watcher skips their notification.
    std::int64_t bump() { return ++m_count; }
    // Called on a later turn of the loop after other clients took the selection.
    std::function<void()> onTakeOver;

private:
    X11SelectionWatcher(std::unique_ptr<X11SelectionConnection>, xcb_window_t ownWindow, std::uint8_t firstEvent);
    void handle(xcb_generic_event_t const*);
    void drain();

    std::unique_ptr<X11SelectionConnection> m_connection;
    xcb_window_t m_ownWindow;
    std::uint8_t m_firstEvent;
    std::int64_t m_count = 0;
    std::unique_ptr<QSocketNotifier> m_notifier;
};
