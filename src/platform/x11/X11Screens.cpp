/*
 * Answers questions about the primary screen, the pointer and the compositor from Qt and the X
 * server, and sends requests about single windows. The X server counts device pixels and Qt
 * logical ones, so positions are divided by the primary screen's pixel ratio on the way in and
 * multiplied by it on the way out. Desktop, taskbar and compositor calls use the shared
 * X11InputConnection, while moveWindow() uses Qt's own. Of the methods that change a window, only
 * listInTaskbar() ends in a round trip; the others flush and return.
 */
#include "platform/x11/X11Screens.h"

#include "platform/x11/X11InputConnection.h"

#include <QGuiApplication>
#include <QScreen>
#include <QtGui/qguiapplication_platform.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

constexpr std::uint32_t everyDesktop = 0xFFFFFFFF;
constexpr std::uint32_t removeState = 0;
constexpr std::uint32_t addState = 1;
constexpr std::uint32_t withdrawnState = 0;

}

X11Screens::X11Screens(std::shared_ptr<X11InputConnection> connection)
    : m_connection(std::move(connection))
{
}

std::optional<Screens::Screen> X11Screens::mainScreen() const
{
    auto* screen = QGuiApplication::primaryScreen();
    if (!screen)
        return std::nullopt;
    // The whole screen and its work area are both converted against the full geometry, so the two
    // results share one reference.
    QRectF geometry = screen->geometry();
    return Screen {screenRect(geometry, geometry), screenRect(screen->availableGeometry(), geometry)};
}

QPointF X11Screens::mouseLocation() const
{
    auto* screen = QGuiApplication::primaryScreen();
    auto* c = m_connection->xcb();
    auto* reply = xcb_query_pointer_reply(c, xcb_query_pointer(c, m_connection->root()), nullptr);
    // Either one missing gives the default point (0, 0). The reply may be null here, which
    // std::free accepts.
    if (!reply || !screen) {
        std::free(reply);
        return {};
    }
    // At a ratio of 1.5, a root position of 300 device pixels becomes 200 logical ones.
    double ratio = screen->devicePixelRatio();
    QPointF desktop(reply->root_x / ratio, reply->root_y / ratio);
    std::free(reply);
    return screenPoint(desktop, screen->geometry());
}

void X11Screens::keepOnEveryDesktop(std::uint64_t window) const
{
    auto& c = *m_connection;
    // The event goes to the root window with the substructure masks, which is how a window manager
    // receives requests about windows it manages. No answer comes back, so a refusal goes
    // unnoticed.
    auto send = [&](char const* type, std::uint32_t a, std::uint32_t b, std::uint32_t d) {
        xcb_client_message_event_t message {};
        message.response_type = XCB_CLIENT_MESSAGE;
        message.format = 32;
        message.window = static_cast<xcb_window_t>(window);
        message.type = c.atom(type);
        message.data.data32[0] = a;
        message.data.data32[1] = b;
        message.data.data32[2] = d;
        message.data.data32[3] = 2;
        xcb_send_event(c.xcb(), 0, c.root(), XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
            reinterpret_cast<char const*>(&message));
    };
    // The source indication sits in a different slot for each message: _NET_WM_DESKTOP has it
    // second, so 2 is passed as b, while _NET_WM_STATE has it fourth, which the lambda fills in.
    send("_NET_WM_DESKTOP", everyDesktop, 2, 0);
    send("_NET_WM_STATE", addState, c.atom("_NET_WM_STATE_SKIP_TASKBAR"), c.atom("_NET_WM_STATE_SKIP_PAGER"));
    send("_NET_WM_STATE", addState, c.atom("_NET_WM_STATE_STICKY"), 0);
    c.flush();
}

void X11Screens::listInTaskbar(std::uint64_t window, bool listed) const
{
    auto& c = *m_connection;
    auto id = static_cast<xcb_window_t>(window);
    xcb_atom_t skip = c.atom("_NET_WM_STATE_SKIP_TASKBAR");
    auto wmState = c.property(id, c.atom("WM_STATE"), 8);
    // A missing or malformed WM_STATE leaves this default, so a window never mapped takes the
    // property branch below.
    std::uint32_t state = withdrawnState;
    if (wmState && wmState->format == 32 && wmState->value.size() >= 4)
        std::memcpy(&state, wmState->value.constData(), 4);
    if (state != withdrawnState) {
        xcb_client_message_event_t message {};
        message.response_type = XCB_CLIENT_MESSAGE;
        message.format = 32;
        message.window = id;
        message.type = c.atom("_NET_WM_STATE");
        message.data.data32[0] = listed ? removeState : addState;
        message.data.data32[1] = skip;
        message.data.data32[3] = 2;
        xcb_send_event(c.xcb(), 0, c.root(), XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
            reinterpret_cast<char const*>(&message));
    } else {
        // Withdrawn: the window manager reads the states when it takes the window on.
        std::vector<xcb_atom_t> states;
        if (auto held = c.property(id, c.atom("_NET_WM_STATE")); held && held->format == 32) {
            // The division drops a trailing partial atom, and the copy below uses the rounded
            // size, so it stays within both buffers.
            states.resize(static_cast<std::size_t>(held->value.size()) / sizeof(xcb_atom_t));
            std::memcpy(states.data(), held->value.constData(), states.size() * sizeof(xcb_atom_t));
        }
        // Removing the atom first keeps repeated calls from listing it twice, and the window's
        // other states survive the replacement: {A, skip} becomes {A}, then {A, skip} again if it
        // is to stay unlisted.
        std::erase(states, skip);
        if (!listed)
            states.push_back(skip);
        xcb_change_property(c.xcb(), XCB_PROP_MODE_REPLACE, id, c.atom("_NET_WM_STATE"), XCB_ATOM_ATOM, 32,
            static_cast<std::uint32_t>(states.size()), states.data());
    }
    // A round trip: the server has done it before anything the caller does next.
    std::free(xcb_get_input_focus_reply(c.xcb(), xcb_get_input_focus(c.xcb()), nullptr));
}

void X11Screens::moveWindow(std::uint64_t window, QPoint topLeft) const
{
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    auto* screen = QGuiApplication::primaryScreen();
    if (!x11 || !screen)
        return;
    // Rounded to the nearest device pixel: x = 101 at a ratio of 1.25 is 126.25, sent as 126.
    double ratio = screen->devicePixelRatio();
    std::int32_t const place[] = {static_cast<std::int32_t>(std::lround(topLeft.x() * ratio)),
        static_cast<std::int32_t>(std::lround(topLeft.y() * ratio))};
    xcb_configure_window(x11->connection(), static_cast<xcb_window_t>(window), XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, place);
    xcb_flush(x11->connection());
}

bool X11Screens::compositorRunning() const
{
    auto& c = *m_connection;
    // A compositing manager holds this selection for screen 0 while it runs, so having an owner is
    // the whole test. A failed query counts as none running.
    auto* reply = xcb_get_selection_owner_reply(c.xcb(), xcb_get_selection_owner(c.xcb(), c.atom("_NET_WM_CM_S0")), nullptr);
    bool running = reply && reply->owner != XCB_NONE;
    std::free(reply);
    return running;
}
