#pragma once

#include <QByteArray>
#include <QImage>
#include <QRect>

#include <xcb/xcb.h>

#include <cstdint>
#include <map>
#include <optional>

// Reads what the screen shows once Orlune's windows there are at rest, on a connection of
// its own. Each of Orlune's windows carries a picture serial (_ORLUNE_PICTURE): odd while a
// frame is on its way or something in it moves, a new even number once its last frame has
// reached the server. A picture read between two equal even readings is one the windows had
// finished; under a compositing manager the screen is its drawing, so the read also waits
// for the manager to have drawn since.
class PictureAtRest {
public:
    explicit PictureAtRest(QByteArray const& display);
    ~PictureAtRest();
    PictureAtRest(PictureAtRest const&) = delete;
    PictureAtRest& operator=(PictureAtRest const&) = delete;

    // The rectangle's picture when at least one of Orlune's windows shows in it and all of
    // them are at rest from before the read to after it; null otherwise (try again).
    QImage grab(QRect const& rect);
    // What the screen shows now in the rectangle (the whole screen when empty); null on failure.
    static QImage grabNow(xcb_connection_t* connection, QRect const& rect);

private:
    using Serials = std::map<xcb_window_t, std::uint32_t>;

    // The serials of the mapped windows in the rectangle that carry one, top-level or in a
    // window manager's frame.
    Serials serials(QRect const& rect);
    bool compositing();
    // A pixel of our own, in a corner of the screen outside the rectangle, shows on the screen:
    // the compositing manager has drawn everything the server did before.
    bool compositorCaughtUp(QRect const& rect);

    xcb_connection_t* m_connection = nullptr;
    xcb_screen_t* m_screen = nullptr;
    xcb_atom_t m_serial = XCB_ATOM_NONE;
    xcb_atom_t m_compositor = XCB_ATOM_NONE;
};
