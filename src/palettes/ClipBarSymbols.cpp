/*
 * Paints three small symbols with plain painter calls, sized from the rectangle passed in. Each
 * function saves the painter's state first and restores it last, so its pen, brush and transforms
 * don't leak into the caller's drawing.
 */
#include "palettes/ClipBarSymbols.h"

#include <QPainter>
#include <QPainterPath>

namespace ClipBarSymbols {

void drawPin(QPainter& painter, QRectF const& r, QColor const& color)
{
    painter.save();
    painter.translate(r.center());
    painter.rotate(35);
    double s = std::min(r.width(), r.height());
    // From here on the units are tenths of the shorter side, around the centre: in a 20 by 30
    // rectangle the 5.2 wide head comes out 10.4 wide.
    painter.scale(s / 10, s / 10);
    painter.translate(0, -0.5);
    QPainterPath head;
    head.addEllipse(QRectF(-2.6, -5, 5.2, 5.2));
    QPainterPath collar;
    collar.addRoundedRect(QRectF(-3.2, -0.6, 6.4, 1.6), 0.6, 0.6);
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    // Head and collar overlap, so they are merged and filled once; a translucent colour would
    // otherwise show darker there.
    painter.drawPath(head.united(collar));
    QPen needle(color, 1.1, Qt::SolidLine, Qt::RoundCap);
    painter.setPen(needle);
    painter.drawLine(QPointF(0, 1), QPointF(0, 5.2));
    painter.restore();
}

void drawClipboard(QPainter& painter, QRectF const& r, QColor const& color)
{
    painter.save();
    double w = r.width();
    double h = r.height();
    QRectF board(r.left() + 0.12 * w, r.top() + 0.1 * h, 0.76 * w, 0.88 * h);
    // The outline never gets thinner than 1: at width 14, 0.07 gives 0.98 and is raised.
    QPen pen(color, std::max(1.0, 0.07 * w), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(board, 0.1 * w, 0.1 * w);
    QRectF clip(r.left() + 0.33 * w, r.top(), 0.34 * w, 0.18 * h);
    painter.setBrush(color);
    painter.drawRoundedRect(clip, 0.05 * w, 0.05 * w);
    for (double y : {0.42, 0.6, 0.78})
        painter.drawLine(QPointF(r.left() + 0.3 * w, r.top() + y * h), QPointF(r.left() + 0.7 * w, r.top() + y * h));
    painter.restore();
}

void drawFlipArrows(QPainter& painter, QRectF const& r, QColor const& color, double lineWidth)
{
    painter.save();
    QPen pen(color, lineWidth, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    double w = r.width();
    double h = r.height();
    // The barbs use this length both across and down, which keeps them at 45 degrees even when the
    // rectangle isn't square. In a 20 by 20 one it is 4.4, with shafts at 6.4 and 13.6.
    double head = 0.22 * w;
    double top = r.top() + 0.32 * h;
    double bottom = r.top() + 0.68 * h;
    double left = r.left() + 0.12 * w;
    double right = r.right() - 0.12 * w;
    painter.drawLine(QPointF(left, top), QPointF(right, top));
    painter.drawLine(QPointF(left, top), QPointF(left + head, top - head));
    painter.drawLine(QPointF(left, top), QPointF(left + head, top + head));
    painter.drawLine(QPointF(left, bottom), QPointF(right, bottom));
    painter.drawLine(QPointF(right, bottom), QPointF(right - head, bottom - head));
    painter.drawLine(QPointF(right, bottom), QPointF(right - head, bottom + head));
    painter.restore();
}

}
