#pragma once

#include "platform/x11/X11SelectionConnection.h"

#include <QByteArray>

#include <chrono>
#include <limits>
#include <optional>

// Converts one target of a selection owned by another client, with incremental transfers,
// and gives up on an owner that stops answering instead of hanging.
class X11SelectionReader {
public:
    struct Reply {
        xcb_atom_t type = XCB_NONE;
        std::uint8_t format = 8;
        QByteArray data;
        // The owner gave more than was asked for.
        bool truncated = false;
    };
    enum class Outcome { answered, refused, stalled };
    struct Result {
        Outcome outcome = Outcome::refused;
        std::optional<Reply> reply;
    };

    struct Limits {
        std::chrono::milliseconds idle { 1000 };
        std::chrono::milliseconds total { 15000 };
    };

    X11SelectionReader(X11SelectionConnection&, xcb_atom_t selection, std::function<void(xcb_generic_event_t*)> other);

    // Keeps at most `maxBytes` of the answer.
    Result convert(xcb_atom_t target, std::uint32_t maxBytes = std::numeric_limits<std::uint32_t>::max());
    Limits limits;

private:
    bool readIncrementally(Reply&, X11SelectionConnection::Clock::time_point end, std::uint32_t maxBytes);
    std::optional<Reply> takeProperty(std::uint32_t maxBytes);

    X11SelectionConnection& m_connection;
    xcb_atom_t m_selection;
    std::function<void(xcb_generic_event_t*)> m_other;
    xcb_atom_t m_property = XCB_NONE;
    int m_stalls = 0;
};
