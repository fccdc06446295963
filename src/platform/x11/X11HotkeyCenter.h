#pragma once

#include "platform/HotkeyCenter.h"

#include <xcb/xcb.h>

#include <map>
#include <memory>

class X11InputConnection;

// Hotkeys as passive key grabs on the root window, one per lock-key variant.
class X11HotkeyCenter final : public HotkeyCenter {
public:
    explicit X11HotkeyCenter(std::shared_ptr<X11InputConnection> connection);
    ~X11HotkeyCenter() override;

    Registration registerHotkey(std::uint16_t keyCode, std::uint32_t modifiers, std::uint32_t id) override;
    void unregisterHotkey(Ref ref) override;

    // The X modifier mask a registration grabs (without the lock keys).
    std::uint16_t grabModifiers(std::uint32_t modifiers);

private:
    struct Grab {
        xcb_keycode_t keycode;
        std::uint16_t modifiers;
        std::uint32_t id;
    };

    std::vector<std::uint16_t> lockVariants();
    bool handleEvent(xcb_generic_event_t const* event);

    std::shared_ptr<X11InputConnection> m_connection;
    int m_listener = 0;
    Ref m_nextRef = 1;
    std::map<Ref, Grab> m_grabs;
    // The hotkey each held key pressed, so that its release is matched whatever the
    // modifiers are by then.
    std::map<xcb_keycode_t, std::uint32_t> m_pressed;
};
