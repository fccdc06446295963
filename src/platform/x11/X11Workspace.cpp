/*
 * Finds the active window, describes windows as applications and brings one to the front, over a
 * shared X connection. activeWindow() serves both frontmostApplication() and activate(), while
 * applicationForWindow() gathers a window's class, desktop names, process and title. activate()
 * asks the window manager, then polls for the result. Selection watching keeps one handler per
 * selection atom behind a single listener, which the destructor removes.
 */
#include "platform/x11/X11Workspace.h"

#include "platform/x11/X11InputConnection.h"

#include <QElapsedTimer>
#include <QThread>

#include <xcb/xfixes.h>

#include <cstdlib>
#include <cstring>

namespace {

// WM_CLASS holds two zero-terminated strings: "term\0Term\0" splits into "term", "Term" and an
// empty rest, so 0 is the instance and 1 the class. A missing part gives an empty string.
QString latin1Part(QByteArray const& value, int index)
{
    auto parts = value.split('\0');
    return index < parts.size() ? QString::fromLatin1(parts[index]) : QString();
}

QString text(std::optional<X11InputConnection::Property> const& p)
{
    if (!p)
        return {};
    auto value = p->value;
    // Terminators stored with the value would otherwise become part of the string.
    while (value.endsWith('\0'))
        value.chop(1);
    return QString::fromUtf8(value);
}

}

X11Workspace::X11Workspace(std::shared_ptr<X11InputConnection> connection, DesktopEntryIndex index)
    : m_connection(std::move(connection))
    , m_index(std::move(index))
{
}

X11Workspace::~X11Workspace()
{
    // The listener captures `this` and the connection is shared, so it could be called after this
    // object is gone. Zero means none was added.
    if (m_listener)
        m_connection->removeListener(m_listener);
}

std::optional<xcb_window_t> X11Workspace::activeWindow()
{
    auto& c = *m_connection;
    auto p = c.property(c.root(), c.atom("_NET_ACTIVE_WINDOW"), 4);
    if (p && p->format == 32 && p->value.size() >= 4) {
        xcb_window_t window;
        std::memcpy(&window, p->value.constData(), 4);
        // May be XCB_NONE when the window manager reports no active window. That is an answer, so
        // the focus is not consulted, and callers have to check for it.
        return window;
    }
    // Without a window manager that tells, the focus decides.
    auto* r = xcb_get_input_focus_reply(c.xcb(), xcb_get_input_focus(c.xcb()), nullptr);
    if (!r)
        return std::nullopt;
    xcb_window_t focus = r->focus;
    std::free(r);
    // None of these belongs to an application.
    if (focus == XCB_NONE || focus == XCB_INPUT_FOCUS_POINTER_ROOT || focus == c.root())
        return std::nullopt;
    // The focus may be on a window nested inside the application's own.
    return clientWindowOf(focus);
}

// Climbs from a window to the nearest one with WM_CLASS, itself included, stopping at the root or
// after 16 levels. Each level costs round trips to the server.
xcb_window_t X11Workspace::clientWindowOf(xcb_window_t window)
{
    auto& c = *m_connection;
    auto wmClass = c.atom("WM_CLASS");
    for (int depth = 0; depth < 16 && window != XCB_NONE && window != c.root(); ++depth) {
        if (c.property(window, wmClass, 4))
            return window;
        auto* tree = xcb_query_tree_reply(c.xcb(), xcb_query_tree(c.xcb(), window), nullptr);
        // The window may have vanished during the climb.
        if (!tree)
            break;
        xcb_window_t parent = tree->parent;
        std::free(tree);
        window = parent;
    }
    // No WM_CLASS was found: this is where the climb ended, possibly the root, and not necessarily
    // the window passed in.
    return window;
}

std::optional<RunningApplication> X11Workspace::applicationForWindow(xcb_window_t window)
{
    auto& c = *m_connection;
    // Ids read from properties can name windows that have closed since.
    if (window == XCB_NONE || !c.windowExists(window))
        return std::nullopt;
    WindowIdentity identity;
    // Each property is optional; what is missing stays empty in the identity, which is resolved
    // from the rest.
    if (auto wmClass = c.property(window, c.atom("WM_CLASS"), 1024)) {
        identity.wmClassInstance = latin1Part(wmClass->value, 0);
        identity.wmClassClass = latin1Part(wmClass->value, 1);
    }
    identity.gtkApplicationId = text(c.property(window, c.atom("_GTK_APPLICATION_ID"), 1024));
    identity.kdeDesktopFile = text(c.property(window, c.atom("_KDE_NET_WM_DESKTOP_FILE"), 1024));

    RunningApplication app;
    // The handle is the window id, which activate() and isTerminated() cast back.
    app.handle = window;
    app.bundleIdentifier = resolveApplicationIdentifier(identity, m_index);
    if (auto pid = c.cardinalProperty(window, "_NET_WM_PID"); pid && *pid > 0)
        app.processIdentifier = *pid;
    app.localizedName = text(c.property(window, c.atom("_NET_WM_NAME"), 4096));
    // The older title is read only when the EWMH one is missing or empty.
    if (app.localizedName.isEmpty())
        app.localizedName = text(c.property(window, XCB_ATOM_WM_NAME, 4096));
    return app;
}

std::optional<RunningApplication> X11Workspace::frontmostApplication()
{
    auto window = activeWindow();
    if (!window || *window == XCB_NONE)
        return std::nullopt;
    return applicationForWindow(*window);
}

std::vector<RunningApplication> X11Workspace::runningApplications()
{
    auto& c = *m_connection;
    std::vector<RunningApplication> apps;
    for (auto window : c.windowListProperty(c.root(), "_NET_CLIENT_LIST")) {
        auto app = applicationForWindow(window);
        if (!app)
            continue;
        // Windows with the same process and identifier count as one application, and the first
        // listed supplies the handle. Two windows of process 500 with one identifier give one
        // entry. Where neither window tells its process, the identifier alone decides.
        bool known = std::ranges::any_of(apps, [&](RunningApplication const& a) {
            return a.processIdentifier == app->processIdentifier && a.bundleIdentifier == app->bundleIdentifier;
        });
        if (!known)
            apps.push_back(*app);
    }
    return apps;
}

bool X11Workspace::activate(RunningApplication const& application)
{
    auto& c = *m_connection;
    auto window = static_cast<xcb_window_t>(application.handle);
    if (!c.windowExists(window))
        return false;
    // Nothing is sent when the window is already active.
    if (activeWindow() == window)
        return true;
    // Zeroed, so the data words not set below go out as 0.
    xcb_client_message_event_t message {};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = window;
    message.type = c.atom("_NET_ACTIVE_WINDOW");
    message.data.data32[0] = 2; // a pager: the request comes from the user
    message.data.data32[1] = XCB_CURRENT_TIME;
    // EWMH has such requests sent to the root window with these masks, which is how the window
    // manager receives them; message.window names the window meant.
    xcb_send_event(c.xcb(), 0, c.root(),
        XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY, reinterpret_cast<char const*>(&message));
    c.flush();
    QElapsedTimer waited;
    waited.start();
    // Blocks the calling thread, asking again about every 5 ms until the timeout.
    while (waited.elapsed() < activationTimeoutMs) {
        if (activeWindow() == window)
            return true;
        // A window that closes meanwhile can no longer become active, so there is no point in
        // waiting on.
        if (!c.windowExists(window))
            return false;
        QThread::msleep(5);
    }
    // Not active in time; the window manager may still act on the request later.
    return false;
}

bool X11Workspace::isTerminated(RunningApplication const& application)
{
    // Goes by the window, not the process: an application that closed this window but still runs
    // counts as terminated.
    return !m_connection->windowExists(static_cast<xcb_window_t>(application.handle));
}

bool X11Workspace::watchClipboardOwner(std::function<void()> handler)
{
    return watchSelectionOwner(QByteArrayLiteral("CLIPBOARD"), std::move(handler));
}

bool X11Workspace::watchSelectionOwner(QByteArray const& selection, std::function<void()> handler)
{
    auto& c = *m_connection;
    auto const* extension = xcb_get_extension_data(c.xcb(), &xcb_xfixes_id);
    if (!extension || !extension->present)
        return false;
    // The version exchange and the listener are needed once, however many selections are watched.
    // The reply's content is not used.
    if (!m_listener) {
        auto* version = xcb_xfixes_query_version_reply(c.xcb(), xcb_xfixes_query_version(c.xcb(), 5, 0), nullptr);
        std::free(version);
        m_xfixesFirstEvent = extension->first_event;
        m_listener = c.addListener([this](xcb_generic_event_t const* e) {
            // The mask removes the bit that marks events sent by another client.
            if ((e->response_type & 0x7f) != m_xfixesFirstEvent + XCB_XFIXES_SELECTION_NOTIFY)
                return false;
            auto const* notify = reinterpret_cast<xcb_xfixes_selection_notify_event_t const*>(e);
            // A stopped watch leaves an empty handler in the map, hence the second test.
            if (auto it = m_selectionHandlers.find(notify->selection); it != m_selectionHandlers.end() && it->second) {
                auto handler = it->second; // it may replace itself
                handler();
            }
            return true;
        });
    }
    auto atom = c.atom(selection.constData());
    // Read before the move below, which leaves `handler` unspecified.
    bool const watching = handler != nullptr;
    m_selectionHandlers[atom] = std::move(handler);
    // An event mask of 0 ends the notifications for this selection.
    xcb_xfixes_select_selection_input(c.xcb(), c.root(), atom, watching ? XCB_XFIXES_SELECTION_EVENT_MASK_SET_SELECTION_OWNER : 0);
    c.flush();
    return true;
}
