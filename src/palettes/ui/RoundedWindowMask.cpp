/*
 * Cuts a window to a rounded outline of its current size, or lifts the cut under a compositor; the
 * mask does not follow a later resize by itself.
 */
#include "palettes/ui/RoundedWindowMask.h"

#include <QPainterPath>
#include <QRegion>
#include <QWidget>

void applyRoundedWindowMask(QWidget& window, bool compositing, double radius)
{
    if (compositing) {
        window.clearMask();
        return;
    }
    QPainterPath outline;
    outline.addRoundedRect(QRectF(window.rect()), radius, radius);
    window.setMask(QRegion(outline.toFillPolygon().toPolygon()));
}
