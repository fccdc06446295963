/*
 * Tells whether a compositing manager runs on the default screen, by asking who owns its
 * selection: _NET_WM_CM_S0 for screen 0. Each call opens a connection of its own and closes it on
 * return.
 */
#include "platform/x11/X11Compositor.h"

#include <xcb/xcb.h>

#include <memory>
#include <string>

namespace X11Compositor {

bool isRunning()
{
    int screen = 0;
    std::unique_ptr<xcb_connection_t, decltype(&xcb_disconnect)> connection(xcb_connect(nullptr, &screen), xcb_disconnect);
    if (!connection || xcb_connection_has_error(connection.get()))
        return false;
    auto name = "_NET_WM_CM_S" + std::to_string(screen);
    // The 1 means only if it exists: the server answers none instead of creating the atom.
    auto atomCookie = xcb_intern_atom(connection.get(), 1, uint16_t(name.size()), name.c_str());
    std::unique_ptr<xcb_intern_atom_reply_t, decltype(&free)> atom(xcb_intern_atom_reply(connection.get(), atomCookie, nullptr), free);
    if (!atom || atom->atom == XCB_ATOM_NONE)
        return false;
    auto ownerCookie = xcb_get_selection_owner(connection.get(), atom->atom);
    std::unique_ptr<xcb_get_selection_owner_reply_t, decltype(&free)> owner(
        xcb_get_selection_owner_reply(connection.get(), ownerCookie, nullptr), free);
    return owner && owner->owner != XCB_NONE;
}

}
