/*
 * Shifts x by the main screen's origin and mirrors y between its top and bottom edges. Rectangles
 * also subtract their height, because their origin moves to the opposite edge.
 */
#include "platform/Screens.h"

QRectF desktopRect(QRectF const& rect, QRectF const& main)
{
    // With a main screen of height 1080 at y 0, a rectangle at y 100 of height 50 lands at 1080 -
    // 100 - 50 = 930.
    return {main.x() + rect.x(), main.y() + main.height() - rect.y() - rect.height(), rect.width(), rect.height()};
}

QPointF screenPoint(QPointF const& p, QRectF const& main) { return {p.x() - main.x(), main.y() + main.height() - p.y()}; }

QRectF screenRect(QRectF const& r, QRectF const& main)
{
    return {r.x() - main.x(), main.y() + main.height() - r.y() - r.height(), r.width(), r.height()};
}
