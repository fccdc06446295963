#pragma once

#include <QPointF>
#include <QRectF>

#include <optional>

// The displays and the pointer in the logic's coordinates: origin at the bottom left of
// the main screen, y upwards, one point per logical pixel.
class Screens {
public:
    struct Screen {
        QRectF frame;
        // Without the panels and docks the desktop reserves.
        QRectF visibleFrame;
    };

    virtual ~Screens() = default;

    // Nothing while no display is attached.
    virtual std::optional<Screen> mainScreen() const = 0;
    // Where the pointer is now, anywhere on the desktop.
    virtual QPointF mouseLocation() const = 0;
};

// Between the logic's coordinates and the desktop's (origin top left, y downwards), given
// the main screen's geometry on the desktop.
QRectF desktopRect(QRectF const& rect, QRectF const& mainScreenGeometry);
QPointF screenPoint(QPointF const& desktopPoint, QRectF const& mainScreenGeometry);
QRectF screenRect(QRectF const& desktopRect, QRectF const& mainScreenGeometry);
