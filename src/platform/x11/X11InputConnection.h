#pragma once

#include <QByteArray>
#include <QHash>

#include <xcb/xcb.h>

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

typedef struct _XDisplay Display;
class QSocketNotifier;

// The X connection shared by the keyboard, hotkey and window pieces: its own connection
// to $DISPLAY, read from the Qt event loop.
class X11InputConnection {
public:
    // Nothing when the display cannot be reached; an empty name means $DISPLAY.
    static std::shared_ptr<X11InputConnection> open(QByteArray const& display = {});
    ~X11InputConnection();
    X11InputConnection(X11InputConnection const&) = delete;
    X11InputConnection& operator=(X11InputConnection const&) = delete;

    Display* display() const { return m_display; }
    xcb_connection_t* xcb() const { return m_xcb; }
    xcb_window_t root() const { return m_root; }

    xcb_atom_t atom(char const* name);
    bool hasExtension(char const* name);
    void flush();

    // A property of a window; nothing when the window or the property is missing.
    struct Property {
        xcb_atom_t type;
        std::uint8_t format;
        QByteArray value;
    };
    std::optional<Property> property(xcb_window_t window, xcb_atom_t property, std::uint32_t maxBytes = 65536);
    std::optional<std::uint32_t> cardinalProperty(xcb_window_t window, char const* name);
    std::vector<xcb_window_t> windowListProperty(xcb_window_t window, char const* name);
    bool windowExists(xcb_window_t window);

    // The keyboard as the current layout has it.
    std::optional<xcb_keycode_t> keycodeForKeysym(std::uint32_t keysym);
    std::vector<std::uint32_t> keysymsForKeycode(xcb_keycode_t keycode);
    // Modifier masks of Alt, Super and NumLock in the current modifier map.
    std::uint16_t altMask();
    std::uint16_t superMask();
    std::uint16_t numLockMask();
    // The keycodes bound to any modifier.
    std::vector<xcb_keycode_t> modifierKeycodes();
    // All 256 key bits of the keyboard now.
    std::optional<std::array<std::uint8_t, 32>> queryKeymap();

    // Every event read from the server goes to each listener until one answers true.
    using Listener = std::function<bool(xcb_generic_event_t const*)>;
    int addListener(Listener listener);
    void removeListener(int id);
    void processEvents();

private:
    X11InputConnection(Display*, xcb_connection_t*, xcb_window_t root);
    void loadKeyboardMapping();
    void loadModifierMapping();
    std::uint16_t maskOfKeysyms(std::initializer_list<std::uint32_t> keysyms);
    void dispatch(xcb_generic_event_t const* event);

    Display* m_display;
    xcb_connection_t* m_xcb;
    xcb_window_t m_root;
    QHash<QByteArray, xcb_atom_t> m_atoms;
    xcb_keycode_t m_minKeycode = 8;
    std::uint8_t m_keysymsPerKeycode = 0;
    std::vector<std::uint32_t> m_keysyms;
    std::vector<std::vector<xcb_keycode_t>> m_modifierMap;
    std::map<int, Listener> m_listeners;
    int m_nextListener = 1;
    std::unique_ptr<QSocketNotifier> m_notifier;
};

// The X keysym of a positional key code of an ANSI keyboard; nothing for keys we do not map.
std::optional<std::uint32_t> keysymForKeyCode(std::uint16_t keyCode);
