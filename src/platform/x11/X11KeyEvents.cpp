/*
 * Posts keystrokes through XTest and reads key, modifier and button state from the server. A
 * positional key code becomes a keysym and then a keycode of the current layout; under a server
 * grab, held modifiers are lifted, the wanted ones pressed, the key tapped and everything put
 * back. Flags are mapped alike in both directions: command is Control, option is Alt, control is
 * Super. Each state query asks the server afresh, and a failed one reads as nothing pressed.
 */
#include "platform/x11/X11KeyEvents.h"

#include "platform/x11/X11EventMonitors.h"
#include "platform/x11/X11InputConnection.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <cstdio>
#include <vector>

namespace {

struct PointerState {
    std::uint16_t mask = 0;
};

std::optional<PointerState> queryPointer(X11InputConnection& c)
{
    auto* r = xcb_query_pointer_reply(c.xcb(), xcb_query_pointer(c.xcb(), c.root()), nullptr);
    if (!r)
        return std::nullopt;
    PointerState state {r->mask};
    std::free(r);
    return state;
}

// Keycode 38 is bit 6 of byte 4; a keycode is at most 255, so the index stays within the 32 bytes.
bool bitSet(std::array<std::uint8_t, 32> const& keys, xcb_keycode_t code) { return keys[code / 8] & (1u << (code % 8)); }

// While it lives no other client's request is served, so no one else's keys can fall
// between the marks, nor between reading the held keys and posting.
class ServerGrab {
public:
    explicit ServerGrab(xcb_connection_t* xcb) : m_xcb(xcb) { xcb_grab_server(m_xcb); }
    ~ServerGrab()
    {
        xcb_ungrab_server(m_xcb);
        // Without the flush the ungrab could wait in the output buffer while the server goes on
        // ignoring other clients.
        xcb_flush(m_xcb);
    }
    ServerGrab(ServerGrab const&) = delete;
    ServerGrab& operator=(ServerGrab const&) = delete;

private:
    xcb_connection_t* m_xcb;
};

}

X11KeyEvents::X11KeyEvents(std::shared_ptr<X11InputConnection> connection)
    : m_connection(std::move(connection))
{
    int eventBase, errorBase, major, minor;
    m_hasXTest = XTestQueryExtension(m_connection->display(), &eventBase, &errorBase, &major, &minor);
}

// False comes back only before anything is sent; true means the events were issued, not that an
// application took them.
bool X11KeyEvents::postKeystroke(std::uint16_t keyCode, std::uint64_t flags)
{
    auto& c = *m_connection;
    auto keysym = keysymForKeyCode(keyCode);
    auto found = keysym ? c.keycodeForKeysym(*keysym) : std::nullopt;
    if (!m_hasXTest || !found) {
        std::printf("⚠️ Cannot post key %u: %s\n", keyCode, m_hasXTest ? "no such key in the keyboard layout" : "the X server has no XTest");
        std::fflush(stdout);
        return false;
    }
    xcb_keycode_t const keycode = found.value();
    std::vector<xcb_keycode_t> wanted;
    auto add = [&](std::uint64_t flag, std::uint32_t sym) {
        if ((flags & flag) == 0)
            return;
        // A modifier the layout has no key for is left out, and the keystroke goes on without it.
        if (auto code = c.keycodeForKeysym(sym))
            wanted.push_back(*code);
    };
    add(ModifierFlag::command, XK_Control_L);
    add(ModifierFlag::option, XK_Alt_L);
    add(ModifierFlag::control, XK_Super_L);
    add(ModifierFlag::shift, XK_Shift_L);

    // A hotkey still held keeps the keyboard grabbed by us; the keystroke must reach the
    // application in front instead.
    xcb_ungrab_keyboard(c.xcb(), XCB_CURRENT_TIME);
    ServerGrab grab(c.xcb());
    if (m_postingMarker) {
        std::uint8_t const mark = 1;
        xcb_change_property(c.xcb(), XCB_PROP_MODE_REPLACE, m_postingMarker, m_postingAtom, XCB_ATOM_INTEGER, 8, 1, &mark);
    }
    // If the keymap cannot be read, the list stays empty and no held modifier is lifted.
    std::vector<xcb_keycode_t> held;
    if (auto keys = c.queryKeymap())
        for (auto code : c.modifierKeycodes())
            if (bitSet(*keys, code))
                held.push_back(code);

    auto* dpy = c.display();
    // A Shift still held by the user would otherwise turn Control+V into Control+Shift+V.
    for (auto code : held)
        XTestFakeKeyEvent(dpy, code, False, CurrentTime);
    for (auto code : wanted)
        XTestFakeKeyEvent(dpy, code, True, CurrentTime);
    XTestFakeKeyEvent(dpy, keycode, True, CurrentTime);
    XTestFakeKeyEvent(dpy, keycode, False, CurrentTime);
    for (auto it = wanted.rbegin(); it != wanted.rend(); ++it)
        XTestFakeKeyEvent(dpy, *it, False, CurrentTime);
    // Brings the server's state back in line with the keys under the user's fingers. A Control_L
    // both held and wanted goes up, down, up and down again, and so ends pressed.
    for (auto code : held)
        XTestFakeKeyEvent(dpy, code, True, CurrentTime);
    // Xlib hands its queued requests to xcb before the next xcb request, so order holds.
    if (m_postingMarker)
        xcb_delete_property(c.xcb(), m_postingMarker, m_postingAtom);
    return true;
}

// Window 0 turns the marking off.
void X11KeyEvents::setPostingMarker(std::uint32_t window)
{
    m_postingMarker = window;
    m_postingAtom = window ? m_connection->atom(X11EventMonitors::postingMarkerAtomName) : 0;
}

std::uint64_t X11KeyEvents::modifierFlags()
{
    auto& c = *m_connection;
    auto state = queryPointer(c);
    if (!state)
        return 0;
    std::uint64_t flags = 0;
    if (state->mask & XCB_MOD_MASK_CONTROL)
        flags |= ModifierFlag::command;
    if (state->mask & XCB_MOD_MASK_SHIFT)
        flags |= ModifierFlag::shift;
    if (auto alt = c.altMask(); alt && (state->mask & alt))
        flags |= ModifierFlag::option;
    if (auto super = c.superMask(); super && (state->mask & super))
        flags |= ModifierFlag::control;
    return flags;
}

bool X11KeyEvents::isKeyDown(std::uint16_t keyCode)
{
    auto& c = *m_connection;
    auto keysym = keysymForKeyCode(keyCode);
    auto keycode = keysym ? c.keycodeForKeysym(*keysym) : std::nullopt;
    if (!keycode)
        return false;
    auto keys = c.queryKeymap();
    return keys && bitSet(*keys, *keycode);
}

unsigned X11KeyEvents::pressedMouseButtons()
{
    auto state = queryPointer(*m_connection);
    if (!state)
        return 0;
    // Bits 8 to 12 of the mask are buttons 1 to 5: with buttons 1 and 3 down, 0x0500 becomes 0x05.
    return (state->mask >> 8) & 0x1f;
}
