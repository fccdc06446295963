/*
 * Holds one connection to the X server and answers questions about properties, windows, the key
 * layout and held keys. Opening it leaves the event queue to xcb, loads the keyboard and modifier
 * tables and ties the socket to the Qt event loop. Events are then polled and offered to the
 * listeners in id order, with a mapping change reloading the tables before a listener sees it. Key
 * lookups use those cached tables without a round trip, while property, window and keymap queries
 * wait for the server's reply.
 */
#include "platform/x11/X11InputConnection.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QSocketNotifier>

#include <X11/Xlib-xcb.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

// xcb allocates replies with malloc, so they are released with free, not delete.
template<typename T>
using Reply = std::unique_ptr<T, decltype(&std::free)>;

template<typename T>
Reply<T> reply(T* raw) { return Reply<T>(raw, &std::free); }

struct KeyName {
    std::uint16_t keyCode;
    std::uint32_t keysym;
};

// Positional keys of an ANSI keyboard, named by what they carry on a US layout.
constexpr KeyName keyNames[] = {
    {0, XK_a}, {1, XK_s}, {2, XK_d}, {3, XK_f}, {4, XK_h}, {5, XK_g}, {6, XK_z}, {7, XK_x},
    {8, XK_c}, {9, XK_v}, {11, XK_b}, {12, XK_q}, {13, XK_w}, {14, XK_e}, {15, XK_r}, {16, XK_y},
    {17, XK_t}, {18, XK_1}, {19, XK_2}, {20, XK_3}, {21, XK_4}, {22, XK_6}, {23, XK_5}, {24, XK_equal},
    {25, XK_9}, {26, XK_7}, {27, XK_minus}, {28, XK_8}, {29, XK_0}, {30, XK_bracketright}, {31, XK_o},
    {32, XK_u}, {33, XK_bracketleft}, {34, XK_i}, {35, XK_p}, {36, XK_Return}, {37, XK_l}, {38, XK_j},
    {39, XK_apostrophe}, {40, XK_k}, {41, XK_semicolon}, {42, XK_backslash}, {43, XK_comma},
    {44, XK_slash}, {45, XK_n}, {46, XK_m}, {47, XK_period}, {48, XK_Tab}, {49, XK_space},
    {50, XK_grave}, {51, XK_BackSpace}, {53, XK_Escape},
    {54, XK_Control_R}, {55, XK_Control_L}, {56, XK_Shift_L}, {58, XK_Alt_L}, {59, XK_Super_L},
    {60, XK_Shift_R}, {61, XK_Alt_R}, {62, XK_Super_R},
    {96, XK_F5}, {97, XK_F6}, {98, XK_F7}, {99, XK_F3}, {100, XK_F8}, {101, XK_F9}, {103, XK_F11},
    {109, XK_F10}, {111, XK_F12}, {115, XK_Home}, {116, XK_Prior}, {117, XK_Delete}, {118, XK_F4},
    {119, XK_End}, {120, XK_F2}, {121, XK_Next}, {122, XK_F1},
    {123, XK_Left}, {124, XK_Right}, {125, XK_Down}, {126, XK_Up},
};

}

// Code 0 is a real key here (XK_a), so a missing entry, such as 10, has to be nullopt and not
// zero.
std::optional<std::uint32_t> keysymForKeyCode(std::uint16_t keyCode)
{
    for (auto const& k : keyNames)
        if (k.keyCode == keyCode)
            return k.keysym;
    return std::nullopt;
}

std::shared_ptr<X11InputConnection> X11InputConnection::open(QByteArray const& display)
{
    Display* dpy = XOpenDisplay(display.isEmpty() ? nullptr : display.constData());
    if (!dpy)
        return nullptr;
    // Must come before an event is read: processEvents() takes events with xcb, while Xlib stays
    // usable for requests on the same connection.
    XSetEventQueueOwner(dpy, XCBOwnsEventQueue);
    xcb_connection_t* xcb = XGetXCBConnection(dpy);
    auto* screen = xcb_setup_roots_iterator(xcb_get_setup(xcb)).data;
    return std::shared_ptr<X11InputConnection>(new X11InputConnection(dpy, xcb, screen->root));
}

X11InputConnection::X11InputConnection(Display* dpy, xcb_connection_t* xcb, xcb_window_t root)
    : m_display(dpy)
    , m_xcb(xcb)
    , m_root(root)
{
    // Both tables are filled before the notifier exists, so the first event served already finds a
    // layout to look keys up in.
    loadKeyboardMapping();
    loadModifierMapping();
    m_notifier = std::make_unique<QSocketNotifier>(xcb_get_file_descriptor(xcb), QSocketNotifier::Read);
    QObject::connect(m_notifier.get(), &QSocketNotifier::activated, [this] { processEvents(); });
    // Replies read while waiting may have queued events that the socket no longer shows.
    if (auto* dispatcher = QAbstractEventDispatcher::instance(m_notifier->thread()))
        QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, m_notifier.get(), [this] { processEvents(); });
}

X11InputConnection::~X11InputConnection()
{
    // The notifier watches the connection's descriptor and is the context of the aboutToBlock
    // hook, so it goes first; XCloseDisplay then closes the xcb connection as well, which needs no
    // disconnect of its own.
    m_notifier.reset();
    XCloseDisplay(m_display);
}

// Asks the server once per name and keeps the answer. A failed reply is kept too, as
// XCB_ATOM_NONE, for which property() returns nothing.
xcb_atom_t X11InputConnection::atom(char const* name)
{
    QByteArray key(name);
    if (auto it = m_atoms.find(key); it != m_atoms.end())
        return *it;
    auto r = reply(xcb_intern_atom_reply(m_xcb, xcb_intern_atom(m_xcb, 0, key.size(), name), nullptr));
    xcb_atom_t atom = r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
    m_atoms.insert(key, atom);
    return atom;
}

bool X11InputConnection::hasExtension(char const* name)
{
    auto r = reply(xcb_query_extension_reply(m_xcb, xcb_query_extension(m_xcb, std::strlen(name), name), nullptr));
    return r && r->present;
}

void X11InputConnection::flush() { xcb_flush(m_xcb); }

std::optional<X11InputConnection::Property> X11InputConnection::property(xcb_window_t window, xcb_atom_t prop, std::uint32_t maxBytes)
{
    if (window == XCB_NONE || prop == XCB_ATOM_NONE)
        return std::nullopt;
    // The length is requested in units of four bytes, rounded up: maxBytes 5 gives (5 + 3) / 4 = 2
    // units, so up to 8 bytes may come back.
    auto cookie = xcb_get_property(m_xcb, 0, window, prop, XCB_GET_PROPERTY_TYPE_ANY, 0, (maxBytes + 3) / 4);
    xcb_generic_error_t* error = nullptr;
    auto r = reply(xcb_get_property_reply(m_xcb, cookie, &error));
    std::free(error);
    // A missing property is no error to the server: it replies with type NONE, while a bad window
    // gives no reply at all.
    if (!r || r->type == XCB_ATOM_NONE)
        return std::nullopt;
    auto length = xcb_get_property_value_length(r.get());
    return Property {r->type, r->format, QByteArray(static_cast<char const*>(xcb_get_property_value(r.get())), length)};
}

std::optional<std::uint32_t> X11InputConnection::cardinalProperty(xcb_window_t window, char const* name)
{
    auto p = property(window, atom(name), 4);
    if (!p || p->format != 32 || p->value.size() < 4)
        return std::nullopt;
    // Copied out because the byte array promises no alignment for a 32-bit read.
    std::uint32_t value;
    std::memcpy(&value, p->value.constData(), 4);
    return value;
}

// A missing property, one of another format and an empty list all give an empty vector. At most 1
// MiB is read, which is 262144 windows.
std::vector<xcb_window_t> X11InputConnection::windowListProperty(xcb_window_t window, char const* name)
{
    std::vector<xcb_window_t> windows;
    auto p = property(window, atom(name), 1 << 20);
    if (!p || p->format != 32)
        return windows;
    windows.resize(static_cast<std::size_t>(p->value.size()) / 4);
    std::memcpy(windows.data(), p->value.constData(), windows.size() * 4);
    return windows;
}

// Any successful attribute reply proves the window; the answer holds for that moment only, as its
// client may destroy it right after.
bool X11InputConnection::windowExists(xcb_window_t window)
{
    if (window == XCB_NONE)
        return false;
    xcb_generic_error_t* error = nullptr;
    auto r = reply(xcb_get_window_attributes_reply(m_xcb, xcb_get_window_attributes(m_xcb, window), &error));
    std::free(error);
    return r != nullptr;
}

void X11InputConnection::loadKeyboardMapping()
{
    auto const* setup = xcb_get_setup(m_xcb);
    m_minKeycode = setup->min_keycode;
    // Keycodes lie between 8 and 255, so the largest count is 248 and fits the byte the request
    // takes.
    std::uint8_t count = setup->max_keycode - setup->min_keycode + 1;
    auto r = reply(xcb_get_keyboard_mapping_reply(m_xcb, xcb_get_keyboard_mapping(m_xcb, m_minKeycode, count), nullptr));
    // Cleared before the reply is checked: after a failure the zero width makes both lookups
    // answer "no such key" instead of using a stale layout.
    m_keysyms.clear();
    m_keysymsPerKeycode = 0;
    if (!r)
        return;
    m_keysymsPerKeycode = r->keysyms_per_keycode;
    auto const* syms = xcb_get_keyboard_mapping_keysyms(r.get());
    m_keysyms.assign(syms, syms + xcb_get_keyboard_mapping_keysyms_length(r.get()));
}

void X11InputConnection::loadModifierMapping()
{
    // One list per modifier in X's fixed order: Shift, Lock, Control, Mod1 to Mod5. The index is
    // therefore also the bit number in a modifier mask.
    m_modifierMap.assign(8, {});
    auto r = reply(xcb_get_modifier_mapping_reply(m_xcb, xcb_get_modifier_mapping(m_xcb), nullptr));
    if (!r)
        return;
    auto const* codes = xcb_get_modifier_mapping_keycodes(r.get());
    // The reply is eight rows of equal width; shorter rows are padded with keycode 0, which is
    // skipped.
    for (int mod = 0; mod < 8; ++mod)
        for (int i = 0; i < r->keycodes_per_modifier; ++i)
            if (auto code = codes[mod * r->keycodes_per_modifier + i])
                m_modifierMap[static_cast<std::size_t>(mod)].push_back(code);
}

std::vector<std::uint32_t> X11InputConnection::keysymsForKeycode(xcb_keycode_t keycode)
{
    std::vector<std::uint32_t> syms;
    if (keycode < m_minKeycode || m_keysymsPerKeycode == 0)
        return syms;
    // The table is flat, one row per keycode: with a minimum of 8 and 7 keysyms per key, keycode
    // 38 starts at (38 - 8) * 7 = 210.
    std::size_t base = static_cast<std::size_t>(keycode - m_minKeycode) * m_keysymsPerKeycode;
    for (std::size_t i = 0; i < m_keysymsPerKeycode && base + i < m_keysyms.size(); ++i)
        syms.push_back(m_keysyms[base + i]);
    return syms;
}

// Goes through the table column by column, and within a column the lowest keycode wins. Row 10
// with a minimum of 8 is returned as keycode 18.
std::optional<xcb_keycode_t> X11InputConnection::keycodeForKeysym(std::uint32_t keysym)
{
    if (m_keysymsPerKeycode == 0)
        return std::nullopt;
    std::size_t keycodes = m_keysyms.size() / m_keysymsPerKeycode;
    // The unshifted position first, so that "1" is found on the key that types it plain.
    for (std::size_t column = 0; column < m_keysymsPerKeycode; ++column)
        for (std::size_t k = 0; k < keycodes; ++k)
            if (m_keysyms[k * m_keysymsPerKeycode + column] == keysym)
                return static_cast<xcb_keycode_t>(k + m_minKeycode);
    return std::nullopt;
}

// Returns the mask of the first modifier that has a key carrying one of the keysyms in any column:
// a match in list 3 (Mod1) gives 1 << 3 = 8. Zero means no modifier has such a key.
std::uint16_t X11InputConnection::maskOfKeysyms(std::initializer_list<std::uint32_t> keysyms)
{
    for (std::size_t mod = 0; mod < m_modifierMap.size(); ++mod)
        for (auto code : m_modifierMap[mod])
            for (auto sym : keysymsForKeycode(code))
                if (std::ranges::find(keysyms, sym) != keysyms.end())
                    return static_cast<std::uint16_t>(1u << mod);
    return 0;
}

std::uint16_t X11InputConnection::altMask() { return maskOfKeysyms({XK_Alt_L, XK_Alt_R, XK_Meta_L, XK_Meta_R}); }
std::uint16_t X11InputConnection::superMask() { return maskOfKeysyms({XK_Super_L, XK_Super_R}); }
std::uint16_t X11InputConnection::numLockMask() { return maskOfKeysyms({XK_Num_Lock}); }

// A keycode may be bound to several modifiers, yet is listed once, so a caller that releases and
// presses these keys handles each a single time.
std::vector<xcb_keycode_t> X11InputConnection::modifierKeycodes()
{
    std::vector<xcb_keycode_t> codes;
    for (auto const& list : m_modifierMap)
        for (auto code : list)
            if (std::ranges::find(codes, code) == codes.end())
                codes.push_back(code);
    return codes;
}

// A keycode's state is bit code % 8 of byte code / 8. Nothing is returned on failure, so that it
// cannot be mistaken for a keyboard with no key down.
std::optional<std::array<std::uint8_t, 32>> X11InputConnection::queryKeymap()
{
    auto r = reply(xcb_query_keymap_reply(m_xcb, xcb_query_keymap(m_xcb), nullptr));
    if (!r)
        return std::nullopt;
    std::array<std::uint8_t, 32> keys {};
    std::copy(std::begin(r->keys), std::end(r->keys), keys.begin());
    return keys;
}

// Ids count up from 1, and the map's order makes earlier listeners the first to be asked.
int X11InputConnection::addListener(Listener listener)
{
    int id = m_nextListener++;
    m_listeners.emplace(id, std::move(listener));
    return id;
}

void X11InputConnection::removeListener(int id) { m_listeners.erase(id); }

// Polls without blocking until the queue is empty. Each event is freed after its dispatch, so a
// listener that needs it later must copy it.
void X11InputConnection::processEvents()
{
    while (auto* event = xcb_poll_for_event(m_xcb)) {
        dispatch(event);
        std::free(event);
    }
}

void X11InputConnection::dispatch(xcb_generic_event_t const* event)
{
    // The top bit marks events sent by another client and is masked off: 0xA2 & 0x7f is 0x22, the
    // same MappingNotify as a plain one.
    if ((event->response_type & 0x7f) == XCB_MAPPING_NOTIFY) {
        loadKeyboardMapping();
        loadModifierMapping();
    }
    // A listener may add or remove listeners while it runs, so the loop walks a copy. The
    // contains() check skips one removed meanwhile; one just added gets its first event next time.
    auto listeners = m_listeners;
    for (auto const& [id, listener] : listeners)
        if (m_listeners.contains(id) && listener(event))
            return;
}
