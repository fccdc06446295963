/*
 * Asks a selection's owner to convert it to one target and collects the answer, whole or in
 * pieces. convert() builds a Conversion whose run() sends the request, waits for the matching
 * notification and takes the property, going on to readIncrementally() when the type is INCR. Both
 * waits go through waitFor(), which hands unrelated events to m_other. One deadline, set when the
 * Conversion is built, covers the whole exchange.
 */
#include "platform/x11/X11SelectionReader.h"

#include "platform/x11/X11TransferBuffer.h"

#include <algorithm>
#include <limits>

// One conversion into a window of its own.
class X11SelectionReader::Conversion {
public:
    using Clock = X11SelectionConnection::Clock;

    Conversion(X11SelectionReader& reader, xcb_atom_t target, qsizetype maxBytes)
        : m_reader(reader)
        , m_connection(reader.m_connection)
        , m_window(reader.m_connection)
        , m_property(reader.m_connection.atom("_ORLUNE_SELECTION"))
        , m_target(target)
        , m_maxBytes(maxBytes)
        , m_start(Clock::now())
        , m_end(m_start + reader.limits.total)
    {
    }

    Result run();

private:
    XcbEvent waitFor(std::function<bool(xcb_generic_event_t const*)> const& match, Clock::time_point end)
    {
        // The idle allowance starts anew at each call but never reaches past `end`: with the
        // default limits, a wait begun 14.5 s into a conversion gets 500 ms, not 1000.
        return m_connection.waitForEvent(match, std::min(end, Clock::now() + m_reader.limits.idle), m_reader.m_other);
    }
    std::optional<Reply> takeProperty(qsizetype maxBytes);
    Outcome readIncrementally(Reply&);

    X11SelectionReader& m_reader;
    X11SelectionConnection& m_connection;
    X11SelectionConnection::ScratchWindow m_window;
    xcb_atom_t m_property;
    xcb_atom_t m_target;
    qsizetype m_maxBytes;
    // Has to stay declared before m_end, whose initializer reads it.
    Clock::time_point m_start;
    Clock::time_point m_end;
};

// The connection is held by reference and has to outlive the reader.
X11SelectionReader::X11SelectionReader(X11SelectionConnection& connection, xcb_atom_t selection,
    X11SelectionConnection::OtherEvents other)
    : m_connection(connection)
    , m_selection(selection)
    , m_other(std::move(other))
{
}

X11SelectionReader::Result X11SelectionReader::convert(xcb_atom_t target, qsizetype maxBytes)
{
    return Conversion(*this, target, maxBytes).run();
}

X11SelectionReader::Result X11SelectionReader::Conversion::run()
{
    xcb_window_t const window = m_window.id();
    xcb_atom_t const selection = m_reader.m_selection;
    xcb_convert_selection(m_connection.get(), window, selection, m_target, m_property, XCB_CURRENT_TIME);
    auto notify = waitFor(
        [&](xcb_generic_event_t const* e) {
            if (eventType(e) != XCB_SELECTION_NOTIFY)
                return false;
            auto const* n = reinterpret_cast<xcb_selection_notify_event_t const*>(e);
            // The property is left out of the match because a refusal carries none, and would
            // otherwise be waited for until the time ran out.
            return n->requestor == window && n->selection == selection && n->target == m_target;
        },
        m_end);
    if (!notify)
        return { Outcome::stalled, std::nullopt };
    // A refusal: the default Result is `refused` with no reply.
    if (reinterpret_cast<xcb_selection_notify_event_t*>(notify.get())->property != m_property)
        return {};
    auto reply = takeProperty(m_maxBytes);
    if (!reply)
        return {};
    if (reply->type == m_connection.atom("INCR")) {
        // On a stall the pieces gathered so far are dropped with the reply.
        if (auto const outcome = readIncrementally(*reply); outcome != Outcome::answered)
            return { outcome, std::nullopt };
    }
    return { Outcome::answered, std::move(reply) };
}

std::optional<X11SelectionReader::Reply> X11SelectionReader::Conversion::takeProperty(qsizetype maxBytes)
{
    // Clamped before the cast so that it cannot wrap: a negative bound asks for 0 bytes, one above
    // 4294967295 for exactly that many.
    auto property = m_connection.takeProperty(m_window.id(), m_property,
        std::uint32_t(std::clamp<qsizetype>(maxBytes, 0, std::numeric_limits<std::uint32_t>::max())));
    if (!property)
        return std::nullopt;
    return Reply { property->type, property->format, std::move(property->data), property->truncated };
}

// Turns the INCR announcement in `reply` into the assembled answer. After a stall `reply` may be
// half updated, so the caller must not use it.
X11SelectionReader::Outcome X11SelectionReader::Conversion::readIncrementally(Reply& reply)
{
    // Taking the INCR property deleted it, which asks the owner for the first piece. What the
    // owner announced is a lower bound, and not reserved: only what arrives is kept, up to the
    // bound, for as long as the whole answer may take.
    X11TransferBuffer data(m_maxBytes);
    xcb_window_t const window = m_window.id();
    for (;;) {
        // An owner that keeps each step within the idle limit still ends here once the total is
        // used up.
        if (Clock::now() >= m_end)
            return Outcome::stalled;
        auto event = waitFor(
            [&](xcb_generic_event_t const* e) {
                if (eventType(e) != XCB_PROPERTY_NOTIFY)
                    return false;
                auto const* p = reinterpret_cast<xcb_property_notify_event_t const*>(e);
                // Taking a piece deletes the property, which raises a notification too; only a new
                // value means that another piece is there.
                return p->window == window && p->atom == m_property && p->state == XCB_PROPERTY_NEW_VALUE;
            },
            m_end);
        if (!event)
            return Outcome::stalled;
        // A little past the room tells that there is more than was asked for.
        auto piece = takeProperty(data.bound() - data.size() + 4);
        // Nothing could be taken, so the wait starts over, still under the same deadline.
        if (!piece)
            continue;
        // Set before the test for the end, so that even an empty transfer loses the INCR type.
        reply.type = piece->type;
        reply.format = piece->format;
        // An empty property ends the transfer. Empty but truncated means bytes were left behind,
        // which is not an end.
        if (piece->data.isEmpty() && !piece->truncated)
            break;
        // Past the bound the owner is left where it is: its window goes with this conversion.
        if (piece->truncated || !data.appendWhatFits(piece->data)) {
            // With a bound of 10 and 8 bytes held, 6 are asked for; a piece of 5 adds its first 2
            // and ends here.
            reply.truncated = true;
            break;
        }
    }
    reply.data = data.take();
    return Outcome::answered;
}
