#pragma once

#include <QColor>
#include <QRectF>

class QPainter;

// The clip bar's own symbols, drawn as paths so they look the same with every font.
namespace ClipBarSymbols {

// A push pin leaning to the right, filling the rectangle.
void drawPin(QPainter& painter, QRectF const& rect, QColor const& color);
// A clipboard with a sheet on it.
void drawClipboard(QPainter& painter, QRectF const& rect, QColor const& color);
// Two arrows, one pointing left above one pointing right.
void drawFlipArrows(QPainter& painter, QRectF const& rect, QColor const& color, double lineWidth);

}
