/*
 * Keeps a count that rises when a client other than our own window takes a selection. create()
 * opens a connection, requires XFixes and subscribes to owner changes. Events are picked up either
 * by the socket notifier or by changeCount(), and both go through drain() to handle().
 */
#include "platform/x11/X11SelectionWatcher.h"

#include <xcb/xfixes.h>

std::unique_ptr<X11SelectionWatcher> X11SelectionWatcher::create(QByteArray const& display,
    QByteArray const& selection, xcb_window_t ownWindow)
{
    auto connection = X11SelectionConnection::open(display);
    if (!connection)
        return nullptr;
    auto* c = connection->get();
    auto const* extension = xcb_get_extension_data(c, &xcb_xfixes_id);
    if (!extension || !extension->present)
        return nullptr;
    // XFixes expects a client to announce its version before it makes other requests.
    XcbReply<xcb_xfixes_query_version_reply_t> version(
        xcb_xfixes_query_version_reply(c, xcb_xfixes_query_version(c, 5, 0), nullptr));
    if (!version)
        return nullptr;
    // Only a new owner is a change: an owner that exits leaves the contents gone, not new.
    xcb_xfixes_select_selection_input(c, connection->window(), connection->atom(selection),
        XCB_XFIXES_SELECTION_EVENT_MASK_SET_SELECTION_OWNER);
    // The subscription has no reply to wait for, so it could otherwise sit in the output buffer.
    xcb_flush(c);
    // The constructor is private, out of reach of std::make_unique.
    return std::unique_ptr<X11SelectionWatcher>(
        new X11SelectionWatcher(std::move(connection), ownWindow, extension->first_event));
}

// The notifier is declared last: it can read the descriptor from m_connection, and is destroyed
// before the connection.
X11SelectionWatcher::X11SelectionWatcher(std::unique_ptr<X11SelectionConnection> connection,
    xcb_window_t ownWindow, std::uint8_t firstEvent)
    : m_connection(std::move(connection))
    , m_ownWindow(ownWindow)
    , m_firstEvent(firstEvent)
    , m_notifier(std::make_unique<QSocketNotifier>(m_connection->fd(), QSocketNotifier::Read))
{
    QObject::connect(m_notifier.get(), &QSocketNotifier::activated, [this] { drain(); });
}

std::int64_t X11SelectionWatcher::changeCount()
{
    auto* c = m_connection->get();
    // A round trip: every notification the server sent before it is then in our queue.
    XcbReply<xcb_get_input_focus_reply_t> sync(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    // Waiting for the reply can move events from the socket into the queue, where the notifier
    // would not see them.
    drain();
    return m_count;
}

void X11SelectionWatcher::drain()
{
    // Several take-overs in one drain, say from 5 to 8, queue a single call. The notifier is its
    // context, so the call is dropped if the watcher goes first.
    auto const before = m_count;
    m_connection->drainEvents([this](xcb_generic_event_t* e) { handle(e); });
    // A closed socket stays readable, and the notifier would fire without end.
    if (m_connection->broken())
        m_notifier->setEnabled(false);
    // Told later: a drain may run inside a reading of the count.
    if (m_count != before && onTakeOver)
        QMetaObject::invokeMethod(m_notifier.get(), [this] { if (onTakeOver) onTakeOver(); }, Qt::QueuedConnection);
}

void X11SelectionWatcher::handle(xcb_generic_event_t const* event)
{
    // The server assigns the extension's first event number at run time.
    if (eventType(event) != m_firstEvent + XCB_XFIXES_SELECTION_NOTIFY)
        return;
    auto const* notify = reinterpret_cast<xcb_xfixes_selection_notify_event_t const*>(event);
    if (notify->owner != m_ownWindow)
        ++m_count;
}
