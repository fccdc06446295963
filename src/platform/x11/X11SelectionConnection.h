#pragma once

#include <QByteArray>
#include <QHash>

#include <xcb/xcb.h>

#include <chrono>
#include <cstdlib>
#include <deque>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

struct XcbFree {
    void operator()(void* p) const { std::free(p); }
};
template<typename T>
using XcbReply = std::unique_ptr<T, XcbFree>;
using XcbEvent = XcbReply<xcb_generic_event_t>;

// One xcb connection with its own hidden window, used for selections only.
class X11SelectionConnection {
public:
    using Clock = std::chrono::steady_clock;

    // Nothing when the display cannot be reached; an empty name means $DISPLAY.
    static std::unique_ptr<X11SelectionConnection> open(QByteArray const& display = {});
    ~X11SelectionConnection();
    X11SelectionConnection(X11SelectionConnection const&) = delete;
    X11SelectionConnection& operator=(X11SelectionConnection const&) = delete;

    xcb_connection_t* get() const { return m_connection; }
    xcb_window_t root() const { return m_root; }
    xcb_window_t window() const { return m_window; }
    int fd() const;
    bool broken() const;

    // Names and atoms are cached, at most this many at a time: the ones in recent use stay,
    // so an owner's whole list of types is looked up once, not again at every copy.
    static constexpr qsizetype kAtomCacheLimit = 4096;
    qsizetype cachedAtomCount() const { return m_recent.names.size() + m_older.names.size(); }

    xcb_atom_t atom(QByteArray const& name);
    QByteArray atomName(xcb_atom_t atom);
    // One round trip for all names not yet known.
    std::vector<QByteArray> atomNames(std::vector<xcb_atom_t> const& atoms);

    struct Property {
        xcb_atom_t type = XCB_NONE;
        std::uint8_t format = 8;
        QByteArray data;
        // The property held more than the bytes read.
        bool truncated = false;
    };
    // Reads a property of a window of ours, at most `maxBytes` of it, and deletes it; nothing
    // when it is not there.
    std::optional<Property> takeProperty(xcb_window_t window, xcb_atom_t property,
        std::uint32_t maxBytes = std::numeric_limits<std::uint32_t>::max());
    std::optional<Property> takeProperty(xcb_atom_t property) { return takeProperty(m_window, property); }

    // A property taken as takeProperty() takes it, without waiting for the server: the request
    // goes out at once and its answer, which may take a while to come through for a large
    // property, is picked up once it is in. Going before that lets the answer go unread.
    class PropertyTaking {
    public:
        PropertyTaking(X11SelectionConnection&, xcb_window_t window, xcb_atom_t property, std::uint32_t maxBytes);
        ~PropertyTaking();
        PropertyTaking(PropertyTaking const&) = delete;
        PropertyTaking& operator=(PropertyTaking const&) = delete;
        // True once the answer is in; never waits.
        bool poll();
        // What the answer gave, once poll() said it is in.
        std::optional<Property> take() { return std::move(m_result); }

    private:
        X11SelectionConnection& m_connection;
        xcb_window_t m_window;
        xcb_atom_t m_property;
        xcb_get_property_cookie_t m_cookie;
        bool m_in = false;
        std::optional<Property> m_result;
    };

    // A hidden window of its own for one exchange with another client. Once it is destroyed,
    // whatever that client still sends to it fails on the client's side and never reaches us.
    class ScratchWindow {
    public:
        explicit ScratchWindow(X11SelectionConnection&);
        ~ScratchWindow() { destroy(); }
        ScratchWindow(ScratchWindow const&) = delete;
        ScratchWindow& operator=(ScratchWindow const&) = delete;
        xcb_window_t id() const { return m_window; }
        void destroy();
        // A new window in place of this one, for an exchange that leaves the last one behind.
        void renew();

    private:
        X11SelectionConnection& m_connection;
        xcb_window_t m_window = XCB_NONE;
    };

    // Largest property payload one request can carry, in bytes.
    std::size_t maxRequestBytes() const;
    xcb_window_t selectionOwner(xcb_atom_t selection);
    // Takes an event that came while we waited for another; false keeps it for the next drain.
    using OtherEvents = std::function<bool(xcb_generic_event_t*)>;

    // A server timestamp, taken from a property change on our window.
    xcb_timestamp_t serverTime(OtherEvents const& other);

    // Waits until an event matches or the deadline passes; every other event goes to `other`.
    XcbEvent waitForEvent(std::function<bool(xcb_generic_event_t const*)> const& match,
        Clock::time_point deadline, OtherEvents const& other);
    // Hands the events kept during waits, then every event already received (or readable
    // without waiting), to `handler`; with a deadline, stops there and answers true when more
    // may be waiting.
    bool drainEvents(std::function<void(xcb_generic_event_t*)> const& handler,
        std::optional<Clock::time_point> deadline = std::nullopt);
    bool holdsKeptEvents() const { return !m_kept.empty(); }

private:
    X11SelectionConnection(xcb_connection_t*, xcb_window_t root);
    std::optional<Property> taken(xcb_window_t window, xcb_atom_t property, xcb_get_property_reply_t const* reply);
    xcb_window_t createHiddenWindow();
    void remember(QByteArray const& name, xcb_atom_t atom);
    std::optional<xcb_atom_t> cachedAtom(QByteArray const& name);
    std::optional<QByteArray> cachedName(xcb_atom_t atom);

    xcb_connection_t* m_connection = nullptr;
    xcb_window_t m_root = XCB_NONE;
    xcb_window_t m_window = XCB_NONE;
    // Two generations: a full recent one becomes the older one, whose entries come back to
    // the recent one when used again.
    struct AtomCache {
        QHash<QByteArray, xcb_atom_t> atoms;
        QHash<xcb_atom_t, QByteArray> names;
    };
    AtomCache m_recent, m_older;
    std::deque<XcbEvent> m_kept;
};

inline std::uint8_t eventType(xcb_generic_event_t const* e) { return e->response_type & 0x7f; }
