#include "platform/x11/X11SelectionReader.h"

#include <algorithm>
#include <cstring>

namespace {
// Atoms live as long as the server, so the property names are reused; a new one is taken only
// after a stall, so that a late answer to an abandoned request cannot mix into the next one.
constexpr int kPropertyNames = 4;
}

X11SelectionReader::X11SelectionReader(X11SelectionConnection& connection, xcb_atom_t selection,
    std::function<void(xcb_generic_event_t*)> other)
    : m_connection(connection)
    , m_selection(selection)
    , m_other(std::move(other))
{
}

X11SelectionReader::Result X11SelectionReader::convert(xcb_atom_t target, std::uint32_t maxBytes)
{
    using Clock = X11SelectionConnection::Clock;
    if (!m_property)
        m_property = m_connection.atom("_ORLUNE_SELECTION_" + QByteArray::number(m_stalls % kPropertyNames));
    auto* c = m_connection.get();
    xcb_window_t const window = m_connection.window();
    auto const start = Clock::now();
    auto const end = start + limits.total;

    xcb_delete_property(c, window, m_property);
    xcb_convert_selection(c, window, m_selection, target, m_property, XCB_CURRENT_TIME);
    auto notify = m_connection.waitForEvent(
        [&](xcb_generic_event_t const* e) {
            if (eventType(e) != XCB_SELECTION_NOTIFY)
                return false;
            auto const* n = reinterpret_cast<xcb_selection_notify_event_t const*>(e);
            return n->requestor == window && n->selection == m_selection && n->target == target
                && (n->property == m_property || n->property == XCB_NONE);
        },
        std::min(end, start + limits.idle), m_other);

    auto stalled = [&] {
        ++m_stalls;
        m_property = XCB_NONE;
        return Result { Outcome::stalled, std::nullopt };
    };
    if (!notify)
        return stalled();
    if (reinterpret_cast<xcb_selection_notify_event_t*>(notify.get())->property == XCB_NONE)
        return {};
    auto reply = takeProperty(maxBytes);
    if (!reply)
        return {};
    if (reply->type == m_connection.atom("INCR") && !readIncrementally(*reply, end, maxBytes))
        return stalled();
    return { Outcome::answered, std::move(reply) };
}

std::optional<X11SelectionReader::Reply> X11SelectionReader::takeProperty(std::uint32_t maxBytes)
{
    auto property = m_connection.takeProperty(m_connection.window(), m_property, maxBytes);
    if (!property)
        return std::nullopt;
    return Reply { property->type, property->format, std::move(property->data), property->truncated };
}

bool X11SelectionReader::readIncrementally(Reply& reply, X11SelectionConnection::Clock::time_point end,
    std::uint32_t maxBytes)
{
    using Clock = X11SelectionConnection::Clock;
    // Taking the INCR property deleted it, which asks the owner for the first chunk.
    QByteArray data;
    if (reply.data.size() >= 4) {
        std::uint32_t announced = 0;
        std::memcpy(&announced, reply.data.constData(), 4);
        data.reserve(qsizetype(std::min<std::uint32_t>({ announced, maxBytes, 256u << 20 })));
    }
    xcb_window_t const window = m_connection.window();
    for (;;) {
        auto event = m_connection.waitForEvent(
            [&](xcb_generic_event_t const* e) {
                if (eventType(e) != XCB_PROPERTY_NOTIFY)
                    return false;
                auto const* p = reinterpret_cast<xcb_property_notify_event_t const*>(e);
                return p->window == window && p->atom == m_property && p->state == XCB_PROPERTY_NEW_VALUE;
            },
            std::min(end, Clock::now() + limits.idle), m_other);
        if (!event)
            return false;
        auto chunk = takeProperty(std::numeric_limits<std::uint32_t>::max());
        if (!chunk)
            continue;
        if (chunk->data.isEmpty()) {
            reply.type = chunk->type;
            reply.format = chunk->format;
            reply.data = std::move(data);
            return true;
        }
        // Past the bound the pieces are taken, to keep the owner going, and not kept.
        auto const room = qsizetype(maxBytes) - data.size();
        reply.truncated = reply.truncated || chunk->data.size() > room;
        data.append(chunk->data.left(std::max<qsizetype>(0, room)));
        reply.type = chunk->type;
    }
}
