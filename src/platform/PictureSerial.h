#pragma once

#include <QSize>

#include <cstdint>
#include <functional>
#include <optional>

// A window's picture as other clients of the desktop can tell it: a number that turns odd
// before the window sends a frame, while something in it moves and while the server has yet
// to give it a size it asked for, and turns even (a new even number) once the last frame is
// on the screen, whole and at rest. Whoever reads an even number, then the screen, then the
// same number again has seen a picture the window had finished.
class PictureSerial {
public:
    using Publish = std::function<void(std::uint32_t)>;

    explicit PictureSerial(Publish publish);

    std::uint32_t value() const { return m_value; }
    bool atRest() const { return m_value % 2 == 0; }

    // Shown at that size, or hidden: either way the screen shows none of it until a frame comes.
    void shown(QSize size);
    void hidden();
    // Something in the window starts or stops moving. Answers whether a frame must still
    // follow before the picture can be at rest.
    bool setMoving(bool moving);
    // The window asked the server for a size; the server reported the size the window has.
    // `sizeReported` answers whether a frame must follow: what was sent while the server
    // still had the old size was cut to it, and a size the window manager chose itself is
    // drawn anew.
    void sizeRequested(QSize size);
    bool sizeReported(QSize size);
    // A frame is about to be sent (Qt paints everything marked for it and sends it with
    // what the server asked to see again), and has been sent; `onScreen` while the window
    // is mapped and exposed.
    void willDraw();
    void drew(bool onScreen);

private:
    void turnOdd();
    void turnEven();

    Publish m_publish;
    std::uint32_t m_value = 0;
    bool m_moving = false;
    bool m_placing = false;
    // A frame must come after the last motion or size before the picture is the last one.
    bool m_owesFrame = false;
    std::optional<QSize> m_requested;
};
