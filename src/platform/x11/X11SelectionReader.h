#pragma once

#include "platform/x11/X11SelectionConnection.h"

#include <QByteArray>

#include <chrono>
#include <optional>

// Converts one target of a selection owned by another client, with incremental transfers,
// and gives up on an owner that stops answering instead of hanging. Each conversion has a
// window of its own, gone when it returns, so an owner left in the middle of a transfer can
// never write into a later one.
class X11SelectionReader {
public:
    struct Reply {
        xcb_atom_t type = XCB_NONE;
        std::uint8_t format = 8;
        QByteArray data;
        // The owner offered more than was asked for; only the first bytes are here.
        bool truncated = false;
    };
    enum class Outcome {
        answered,
        refused,
        // No answer or piece came in time, or the whole answer did not.
        stalled,
    };
    struct Result {
        Outcome outcome = Outcome::refused;
        std::optional<Reply> reply;
    };

    struct Limits {
        // A slow owner has this long for each step, and the whole answer this long in all.
        std::chrono::milliseconds idle { 1000 };
        std::chrono::milliseconds total { 15000 };
    };

    // `other` is handed every event that is not the conversion's own (see waitForEvent()).
    X11SelectionReader(X11SelectionConnection&, xcb_atom_t selection, X11SelectionConnection::OtherEvents other);

    // Keeps at most `maxBytes` of the answer and stops reading as soon as the owner offers more.
    Result convert(xcb_atom_t target, qsizetype maxBytes);
    Limits limits;

private:
    class Conversion;

    X11SelectionConnection& m_connection;
    xcb_atom_t m_selection;
    X11SelectionConnection::OtherEvents m_other;
};
