/*
 * Registers system-wide hotkeys as passive key grabs on the root window and reports their presses
 * and releases. A registration turns the logic's key code into a keycode of the current layout and
 * grabs it once for each state of the lock keys; it counts only if every grab succeeds. Events
 * arrive through a listener on the shared connection and are matched with the table of grabs. A
 * second table remembers which keys are down, so that a release finds its hotkey.
 */
#include "platform/x11/X11HotkeyCenter.h"

#include "platform/x11/X11InputConnection.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>

#include <QStringList>

#include <cstdio>
#include <cstdlib>

namespace {

// Names a hotkey for error messages: command and shift with key code 8 give "Ctrl+Shift+key 8".
QString describe(std::uint32_t modifiers, std::uint16_t keyCode)
{
    QStringList parts;
    if (modifiers & HotkeyModifier::command)
        parts << QStringLiteral("Ctrl");
    if (modifiers & HotkeyModifier::option)
        parts << QStringLiteral("Alt");
    if (modifiers & HotkeyModifier::control)
        parts << QStringLiteral("Super");
    if (modifiers & HotkeyModifier::shift)
        parts << QStringLiteral("Shift");
    parts << QStringLiteral("key %1").arg(keyCode);
    return parts.join(QLatin1Char('+'));
}

}

X11HotkeyCenter::X11HotkeyCenter(std::shared_ptr<X11InputConnection> connection)
    : m_connection(std::move(connection))
{
    // Held keys then repeat as presses alone, so a release always means the key went up.
    Bool supported = False;
    // Detectable auto-repeat is set for this client alone. Without it the server sends a release
    // before each repeated press.
    XkbSetDetectableAutoRepeat(m_connection->display(), True, &supported);
    m_listener = m_connection->addListener([this](xcb_generic_event_t const* e) { return handleEvent(e); });
}

X11HotkeyCenter::~X11HotkeyCenter()
{
    // The listener captures this, so it goes before the rest is taken down. Each unregisterHotkey
    // erases its entry, which ends the loop.
    m_connection->removeListener(m_listener);
    while (!m_grabs.empty())
        unregisterHotkey(m_grabs.begin()->first);
    m_connection->flush();
}

// The Alt and Super masks can be zero on some layouts. registerHotkey turns such a hotkey down
// beforehand, since the grab would otherwise lack that modifier.
std::uint16_t X11HotkeyCenter::grabModifiers(std::uint32_t modifiers)
{
    auto& c = *m_connection;
    std::uint16_t mask = 0;
    if (modifiers & HotkeyModifier::command)
        mask |= XCB_MOD_MASK_CONTROL;
    if (modifiers & HotkeyModifier::shift)
        mask |= XCB_MOD_MASK_SHIFT;
    if (modifiers & HotkeyModifier::option)
        mask |= c.altMask();
    if (modifiers & HotkeyModifier::control)
        mask |= c.superMask();
    return mask;
}

// A grab matches the modifier state exactly, lock keys included. With Num Lock on bit 16 the
// variants are 0, 2, 16 and 18; without a Num Lock modifier only 0 and 2 remain.
std::vector<std::uint16_t> X11HotkeyCenter::lockVariants()
{
    std::uint16_t numLock = m_connection->numLockMask();
    std::vector<std::uint16_t> variants {0, XCB_MOD_MASK_LOCK};
    if (numLock) {
        variants.push_back(numLock);
        variants.push_back(static_cast<std::uint16_t>(numLock | XCB_MOD_MASK_LOCK));
    }
    return variants;
}

HotkeyCenter::Registration X11HotkeyCenter::registerHotkey(std::uint16_t keyCode, std::uint32_t modifiers, std::uint32_t id)
{
    auto& c = *m_connection;
    auto keysym = keysymForKeyCode(keyCode);
    auto keycode = keysym ? c.keycodeForKeysym(*keysym) : std::nullopt;
    if (!keycode)
        return {std::nullopt, QStringLiteral("%1 has no key in the keyboard layout").arg(describe(modifiers, keyCode))};
    if ((modifiers & HotkeyModifier::option) && !c.altMask())
        return {std::nullopt, QStringLiteral("%1: the keyboard has no Alt modifier").arg(describe(modifiers, keyCode))};
    if ((modifiers & HotkeyModifier::control) && !c.superMask())
        return {std::nullopt, QStringLiteral("%1: the keyboard has no Super modifier").arg(describe(modifiers, keyCode))};

    auto mask = grabModifiers(modifiers);
    std::vector<std::uint16_t> granted;
    bool refused = false;
    for (auto variant : lockVariants()) {
        // The checked request makes the server's answer available at once, at the cost of a round
        // trip per variant. The asynchronous modes keep the keyboard from freezing while the grab
        // is active.
        auto cookie = xcb_grab_key_checked(c.xcb(), 1, c.root(), mask | variant, *keycode,
            XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
        if (auto* error = xcb_request_check(c.xcb(), cookie)) {
            refused = true;
            std::free(error);
        } else {
            granted.push_back(variant);
        }
    }
    if (refused) {
        // Half a hotkey would fire only with some lock keys on.
        for (auto variant : granted)
            xcb_ungrab_key(c.xcb(), *keycode, c.root(), mask | variant);
        c.flush();
        auto refusal = QStringLiteral("%1 is taken by another application").arg(describe(modifiers, keyCode));
        std::printf("⚠️ Hotkey %s\n", qPrintable(refusal));
        std::fflush(stdout);
        return {std::nullopt, refusal};
    }
    // The reference identifies this registration, while id is the caller's own number that
    // onHotkeyEvent passes back.
    auto ref = m_nextRef++;
    m_grabs[ref] = {*keycode, mask, id};
    return {ref, {}};
}

void X11HotkeyCenter::unregisterHotkey(Ref ref)
{
    auto it = m_grabs.find(ref);
    if (it == m_grabs.end())
        return;
    auto& c = *m_connection;
    auto grab = it->second;
    // Erased before the search below, which would otherwise find this very entry and keep the
    // grab. An unknown reference has already returned.
    m_grabs.erase(it);
    // Another registration of the same combination keeps the grab.
    for (auto const& [other, g] : m_grabs)
        if (g.keycode == grab.keycode && g.modifiers == grab.modifiers)
            return;
    for (auto variant : lockVariants())
        xcb_ungrab_key(c.xcb(), grab.keycode, c.root(), grab.modifiers | variant);
    c.flush();
}

bool X11HotkeyCenter::handleEvent(xcb_generic_event_t const* event)
{
    // The top bit only marks events sent by another client.
    auto type = event->response_type & 0x7f;
    if (type != XCB_KEY_PRESS && type != XCB_KEY_RELEASE)
        return false;
    auto const* key = reinterpret_cast<xcb_key_press_event_t const*>(event);
    if (type == XCB_KEY_RELEASE) {
        // A release is looked up by keycode alone, because the user may let go of Ctrl before the
        // key and the modifiers would no longer match.
        auto it = m_pressed.find(key->detail);
        if (it == m_pressed.end())
            return false;
        auto id = it->second;
        m_pressed.erase(it);
        if (onHotkeyEvent)
            onHotkeyEvent(id, false);
        return true;
    }
    std::uint16_t locks = static_cast<std::uint16_t>(XCB_MOD_MASK_LOCK | m_connection->numLockMask());
    // The low eight bits are the modifiers; pointer buttons and the layout group lie above them.
    // With Num Lock on bit 16, Ctrl in the second group gives 0x2014, which becomes 0x04.
    std::uint16_t state = key->state & 0xff & ~locks;
    for (auto const& [ref, grab] : m_grabs) {
        if (grab.keycode == key->detail && grab.modifiers == state) {
            // Repeats of a held key pass here again, so the handler may hear several presses
            // before the one release.
            m_pressed[key->detail] = grab.id;
            if (onHotkeyEvent)
                onHotkeyEvent(grab.id, true);
            return true;
        }
    }
    return false;
}
