/*
 * Talks to the X server over one xcb connection and turns its replies and events into plain
 * values: atoms, names, properties, owners and timestamps. open() makes the connection and its
 * hidden window, whose property changes serverTime() waits on. Atom lookups try a two-generation
 * cache before they cost a round trip. Events that arrive during waitForEvent() and are refused by
 * its callback are parked in m_kept, from which drainEvents() serves first. PropertyTaking and
 * ScratchWindow hold a reference to the connection, so it has to outlive them.
 */
#include "platform/x11/X11SelectionConnection.h"

#include <xcb/xcbext.h>

#include <poll.h>

#include <algorithm>
#include <utility>
#include <optional>

std::unique_ptr<X11SelectionConnection> X11SelectionConnection::open(QByteArray const& display)
{
    int screenNumber = 0;
    xcb_connection_t* c = xcb_connect(display.isEmpty() ? nullptr : display.constData(), &screenNumber);
    // xcb_connect() returns an object even when it fails, so the error check decides, and a failed
    // connection must still be released with xcb_disconnect().
    if (xcb_connection_has_error(c)) {
        xcb_disconnect(c);
        return nullptr;
    }
    // The roots can only be reached by stepping: screen 1 takes one xcb_screen_next(). it.rem
    // counts the screens left, so 0 means the number lies past the last screen.
    auto it = xcb_setup_roots_iterator(xcb_get_setup(c));
    for (int i = 0; i < screenNumber && it.rem; ++i)
        xcb_screen_next(&it);
    if (!it.rem) {
        xcb_disconnect(c);
        return nullptr;
    }
    return std::unique_ptr<X11SelectionConnection>(new X11SelectionConnection(c, it.data->root));
}

X11SelectionConnection::X11SelectionConnection(xcb_connection_t* c, xcb_window_t root)
    : m_connection(c)
    , m_root(root)
{
    // Uses m_connection and m_root, so both have to be set by now.
    m_window = createHiddenWindow();
    QByteArray const title("Orlune selection");
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, m_window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
        title.size(), title.constData());
    xcb_flush(c);
}

xcb_window_t X11SelectionConnection::createHiddenWindow()
{
    // Never mapped: it only owns selections and receives their properties.
    xcb_window_t const window = xcb_generate_id(m_connection);
    // The values follow the order of their mask bits, lowest first: override-redirect, then the
    // event mask. Without the property events serverTime() would run into its timeout.
    uint32_t const values[] = { 1, XCB_EVENT_MASK_PROPERTY_CHANGE };
    // An input-only window must have depth 0 and no border, yet it can hold properties like any
    // other.
    xcb_create_window(m_connection, XCB_COPY_FROM_PARENT, window, m_root, -10, -10, 1, 1, 0,
        XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK, values);
    return window;
}

X11SelectionConnection::ScratchWindow::ScratchWindow(X11SelectionConnection& connection)
    : m_connection(connection)
    , m_window(connection.createHiddenWindow())
{
}

void X11SelectionConnection::ScratchWindow::destroy()
{
    // XCB_NONE marks a window already gone, so the destructor may follow an explicit destroy().
    if (m_window == XCB_NONE)
        return;
    if (!m_connection.broken()) {
        xcb_destroy_window(m_connection.get(), m_window);
        xcb_flush(m_connection.get());
    }
    m_window = XCB_NONE;
}

void X11SelectionConnection::ScratchWindow::renew()
{
    destroy();
    // The new window has its own id, so late events for the old one no longer match id(). The
    // creation is only buffered here and goes out with the next flush.
    m_window = m_connection.createHiddenWindow();
}

X11SelectionConnection::~X11SelectionConnection()
{
    if (!broken())
        xcb_destroy_window(m_connection, m_window);
    xcb_disconnect(m_connection);
}

int X11SelectionConnection::fd() const { return xcb_get_file_descriptor(m_connection); }

bool X11SelectionConnection::broken() const { return xcb_connection_has_error(m_connection) != 0; }

// An unknown name costs a blocking round trip. The 0 lets the server create a missing atom, so
// XCB_NONE means the request failed; that is not cached, and the next call asks again.
xcb_atom_t X11SelectionConnection::atom(QByteArray const& name)
{
    if (auto known = cachedAtom(name))
        return *known;
    auto cookie = xcb_intern_atom(m_connection, 0, name.size(), name.constData());
    XcbReply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(m_connection, cookie, nullptr));
    if (!reply)
        return XCB_NONE;
    remember(name, reply->atom);
    return reply->atom;
}

QByteArray X11SelectionConnection::atomName(xcb_atom_t atom)
{
    // atomNames() returns one entry per atom, so front() exists; it is empty for XCB_NONE or a
    // failed lookup.
    return atomNames({ atom }).front();
}

// Sends the requests for all unknown names first and collects the replies in a second pass, so 50
// unknown atoms wait about as long as one. Results keep the order of the input.
std::vector<QByteArray> X11SelectionConnection::atomNames(std::vector<xcb_atom_t> const& atoms)
{
    std::vector<QByteArray> names(atoms.size());
    std::vector<std::optional<xcb_get_atom_name_cookie_t>> cookies(atoms.size());
    for (std::size_t i = 0; i < atoms.size(); ++i) {
        if (atoms[i] == XCB_NONE)
            continue;
        if (auto known = cachedName(atoms[i]))
            names[i] = *known;
        else
            cookies[i] = xcb_get_atom_name(m_connection, atoms[i]);
    }
    for (std::size_t i = 0; i < atoms.size(); ++i) {
        if (!cookies[i])
            continue;
        XcbReply<xcb_get_atom_name_reply_t> reply(xcb_get_atom_name_reply(m_connection, *cookies[i], nullptr));
        if (!reply)
            continue;
        // The name in the reply has no terminating zero, so its length has to be passed along.
        names[i] = QByteArray(xcb_get_atom_name_name(reply.get()), xcb_get_atom_name_name_length(reply.get()));
        remember(names[i], atoms[i]);
    }
    return names;
}

std::optional<xcb_atom_t> X11SelectionConnection::cachedAtom(QByteArray const& name)
{
    if (auto it = m_recent.atoms.constFind(name); it != m_recent.atoms.cend())
        return *it;
    if (auto it = m_older.atoms.constFind(name); it != m_older.atoms.cend()) {
        // Copied out before remember(), which may replace m_older and leave the iterator dangling.
        xcb_atom_t const atom = *it;
        remember(name, atom);
        return atom;
    }
    return std::nullopt;
}

std::optional<QByteArray> X11SelectionConnection::cachedName(xcb_atom_t atom)
{
    if (auto it = m_recent.names.constFind(atom); it != m_recent.names.cend())
        return *it;
    if (auto it = m_older.names.constFind(atom); it != m_older.names.cend()) {
        // remember() takes the name by reference, so it needs a copy that does not live in
        // m_older.
        QByteArray const name = *it;
        remember(name, atom);
        return name;
    }
    return std::nullopt;
}

void X11SelectionConnection::remember(QByteArray const& name, xcb_atom_t atom)
{
    // Owners can name any number of targets: past half the bound the recent names become the
    // older ones and the names before them go, so the names in steady use stay known.
    if (m_recent.names.size() >= kAtomCacheLimit / 2)
        m_older = std::exchange(m_recent, {});
    // With a limit of 4096 the swap comes at 2048 recent names, so both generations together stay
    // within 4096. The two maps are filled together to keep lookups working in either direction.
    m_recent.atoms.insert(name, atom);
    m_recent.names.insert(atom, name);
}

std::optional<X11SelectionConnection::Property> X11SelectionConnection::takeProperty(xcb_window_t window,
    xcb_atom_t property, std::uint32_t maxBytes)
{
    // The length is given in four-byte units, so a maxBytes of 10 reads at most 8 bytes. The 1
    // asks the server to delete the property after reading.
    auto cookie = xcb_get_property(m_connection, 1, window, property, XCB_GET_PROPERTY_TYPE_ANY, 0, maxBytes / 4);
    XcbReply<xcb_get_property_reply_t> reply(xcb_get_property_reply(m_connection, cookie, nullptr));
    return taken(window, property, reply.get());
}

std::optional<X11SelectionConnection::Property> X11SelectionConnection::taken(xcb_window_t window, xcb_atom_t property,
    xcb_get_property_reply_t const* reply)
{
    // A type of XCB_NONE is how the server reports a property that does not exist.
    if (!reply || reply->type == XCB_NONE)
        return std::nullopt;
    // The server deletes a property only when it was read to its end.
    bool const truncated = reply->bytes_after > 0;
    if (truncated) {
        xcb_delete_property(m_connection, window, property);
        xcb_flush(m_connection);
    }
    // The length is already in bytes whatever the format. The bytes are copied, since the caller
    // frees the reply.
    int const length = xcb_get_property_value_length(reply);
    return Property { reply->type, reply->format,
        QByteArray(static_cast<char const*>(xcb_get_property_value(reply)), length), truncated };
}

X11SelectionConnection::PropertyTaking::PropertyTaking(X11SelectionConnection& connection, xcb_window_t window,
    xcb_atom_t property, std::uint32_t maxBytes)
    : m_connection(connection)
    , m_window(window)
    , m_property(property)
    , m_cookie(xcb_get_property(connection.get(), 1, window, property, XCB_GET_PROPERTY_TYPE_ANY, 0, maxBytes / 4))
{
    // Nothing here waits for the reply, so without the flush the request could sit in xcb's
    // buffer.
    xcb_flush(connection.get());
}

X11SelectionConnection::PropertyTaking::~PropertyTaking()
{
    // Otherwise xcb would keep the unread reply until the connection closes.
    if (!m_in)
        xcb_discard_reply(m_connection.get(), m_cookie.sequence);
}

bool X11SelectionConnection::PropertyTaking::poll()
{
    if (m_in)
        return true;
    void* reply = nullptr;
    xcb_generic_error_t* error = nullptr;
    // Reads what the socket holds, without waiting for more.
    if (!xcb_poll_for_reply(m_connection.get(), m_cookie.sequence, &reply, &error))
        return false;
    // A failed request counts as in too: the reply is then null, and taken() turns it into an
    // empty result.
    m_in = true;
    std::free(error);
    XcbReply<xcb_get_property_reply_t> answer(static_cast<xcb_get_property_reply_t*>(reply));
    m_result = m_connection.taken(m_window, m_property, answer.get());
    return true;
}

std::size_t X11SelectionConnection::maxRequestBytes() const
{
    // xcb gives the limit in four-byte units: 65535 units are 262140 bytes.
    return std::size_t(xcb_get_maximum_request_length(m_connection)) * 4;
}

xcb_window_t X11SelectionConnection::selectionOwner(xcb_atom_t selection)
{
    XcbReply<xcb_get_selection_owner_reply_t> reply(
        xcb_get_selection_owner_reply(m_connection, xcb_get_selection_owner(m_connection, selection), nullptr));
    return reply ? reply->owner : XCB_NONE;
}

xcb_timestamp_t X11SelectionConnection::serverTime(OtherEvents const& other)
{
    xcb_atom_t const property = atom("_ORLUNE_TIMESTAMP");
    // Appending zero bytes leaves the property as it is but still makes the server send a notify
    // with its current time.
    xcb_change_property(m_connection, XCB_PROP_MODE_APPEND, m_window, property, XCB_ATOM_STRING, 8, 0, nullptr);
    auto event = waitForEvent(
        [&](xcb_generic_event_t const* e) {
            if (eventType(e) != XCB_PROPERTY_NOTIFY)
                return false;
            auto const* p = reinterpret_cast<xcb_property_notify_event_t const*>(e);
            return p->window == m_window && p->atom == property;
        },
        Clock::now() + std::chrono::seconds(1), other);
    // After one second, or on a broken connection, the caller gets XCB_CURRENT_TIME and has no
    // real time to compare with.
    if (!event)
        return XCB_CURRENT_TIME;
    return reinterpret_cast<xcb_property_notify_event_t*>(event.get())->time;
}

XcbEvent X11SelectionConnection::waitForEvent(std::function<bool(xcb_generic_event_t const*)> const& match,
    Clock::time_point deadline, OtherEvents const& other)
{
    xcb_flush(m_connection);
    while (!broken()) {
        // The queue is emptied before sleeping, because xcb may already have read events off the
        // socket, and poll() would not wake for those.
        while (XcbEvent event { xcb_poll_for_event(m_connection) }) {
            if (match(event.get()))
                return event;
            if (!other(event.get()))
                m_kept.push_back(std::move(event));
        }
        auto const left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0)
            return nullptr;
        // Sleeps at most a second at a time: with 2500 ms left it waits 1000, 1000 and 500,
        // checking the connection in between.
        pollfd p { fd(), POLLIN, 0 };
        ::poll(&p, 1, int(std::min<long long>(left, 1000)));
    }
    return nullptr;
}

bool X11SelectionConnection::drainEvents(std::function<void(xcb_generic_event_t*)> const& handler,
    std::optional<Clock::time_point> deadline)
{
    // m_kept is looked at again for each event, so one that gets parked while the handler itself
    // waits is still served before newer ones.
    auto next = [this] {
        if (m_kept.empty())
            return XcbEvent { xcb_poll_for_event(m_connection) };
        auto event = std::move(m_kept.front());
        m_kept.pop_front();
        return event;
    };
    while (XcbEvent event = next()) {
        handler(event.get());
        // Checked after the handler, so each call makes progress by one event even when the
        // deadline has already passed.
        if (deadline && Clock::now() >= *deadline)
            return true;
    }
    return false;
}
