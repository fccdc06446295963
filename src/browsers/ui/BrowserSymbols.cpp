/*
 * Draws the browsers' symbols as vector strokes and wraps them as icons and tool buttons.
 * drawerButton() calls icon(), which calls paint() for a normal and a disabled pixmap, and paint()
 * maps the symbol grid onto the target before draw() strokes the shape. The colour and pen are set
 * in paint(), so the shapes in draw() hold coordinates alone.
 */
#include "browsers/ui/BrowserSymbols.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <QPixmap>
#include <QToolButton>

namespace BrowserSymbols {

namespace {

// Each symbol is drawn on a 16 × 16 grid.
void draw(QPainter& p, Symbol symbol)
{
    switch (symbol) {
    case Symbol::trash:
        p.drawRoundedRect(QRectF(4.5, 5.0, 7.0, 9.0), 1.0, 1.0);
        p.drawLine(QPointF(2.5, 3.5), QPointF(13.5, 3.5));
        p.drawLine(QPointF(6.5, 2.0), QPointF(9.5, 2.0));
        p.drawLine(QPointF(6.8, 7.0), QPointF(6.8, 12.0));
        p.drawLine(QPointF(9.2, 7.0), QPointF(9.2, 12.0));
        return;
    case Symbol::lock:
    case Symbol::lockOpen: {
        p.drawRoundedRect(QRectF(3.5, 7.5, 9.0, 7.0), 1.0, 1.0);
        QRectF shackle(5.0, 1.5, 6.0, 8.0);
        if (symbol == Symbol::lockOpen)
            shackle.translate(3.0, -1.0);
        // Qt counts arc angles in sixteenths of a degree, so this is the upper half of the
        // ellipse, from its right end to its left. The legs start at its middle height, 5.5 for
        // the closed lock.
        p.drawArc(shackle, 0, 180 * 16);
        // The open lock's left leg ends at 6.0, short of the body's top at 7.5, which leaves the
        // gap.
        p.drawLine(QPointF(shackle.left(), shackle.center().y()), QPointF(shackle.left(), symbol == Symbol::lockOpen ? 6.0 : 7.5));
        p.drawLine(QPointF(shackle.right(), shackle.center().y()), QPointF(shackle.right(), 7.5));
        return;
    }
    case Symbol::hammer: {
        QPainterPath head;
        head.moveTo(3.0, 5.0);
        head.lineTo(7.0, 1.5);
        head.lineTo(11.5, 5.5);
        head.lineTo(9.5, 7.5);
        head.lineTo(7.0, 5.5);
        head.lineTo(5.0, 7.0);
        head.closeSubpath();
        p.drawPath(head);
        p.drawLine(QPointF(8.0, 6.5), QPointF(14.0, 13.0));
        return;
    }
    case Symbol::hotkey: {
        // A keyboard, as the desktops' keyboard-shortcut settings show it: rows of keys
        // and a space bar.
        p.drawRoundedRect(QRectF(1.0, 3.5, 14.0, 9.0), 1.5, 1.5);
        for (double x : {4.0, 6.0, 8.0, 10.0, 12.0})
            p.drawPoint(QPointF(x, 6.0));
        for (double x : {5.0, 7.0, 9.0, 11.0})
            p.drawPoint(QPointF(x, 8.0));
        p.drawLine(QPointF(5.5, 10.2), QPointF(10.5, 10.2));
        return;
    }
    case Symbol::tag: {
        QPainterPath tag;
        tag.moveTo(2.0, 2.0);
        tag.lineTo(8.0, 2.0);
        tag.lineTo(14.0, 8.0);
        tag.lineTo(8.0, 14.0);
        tag.lineTo(2.0, 8.0);
        tag.closeSubpath();
        p.drawPath(tag);
        p.drawEllipse(QPointF(5.0, 5.0), 1.0, 1.0);
        return;
    }
    case Symbol::plus:
        p.drawLine(QPointF(8.0, 2.5), QPointF(8.0, 13.5));
        // The plus is the upright stroke and then the minus's bar.
        [[fallthrough]];
    case Symbol::minus:
        p.drawLine(QPointF(2.5, 8.0), QPointF(13.5, 8.0));
        return;
    case Symbol::pencil: {
        QPainterPath pencil;
        pencil.moveTo(2.0, 14.0);
        pencil.lineTo(3.0, 10.5);
        pencil.lineTo(11.0, 2.5);
        pencil.lineTo(13.5, 5.0);
        pencil.lineTo(5.5, 13.0);
        pencil.closeSubpath();
        p.drawPath(pencil);
        p.drawLine(QPointF(9.5, 4.0), QPointF(12.0, 6.5));
        return;
    }
    }
}

}

void paint(QPainter& painter, Symbol symbol, QRectF const& rect, QColor const& colour)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    // The largest square that fits, centred: a 40 by 26 rectangle gives side 26, moved 7 to the
    // right, and a scale of 26 / 16 = 1.625.
    double side = std::min(rect.width(), rect.height());
    painter.translate(rect.center() - QPointF(side / 2, side / 2));
    painter.scale(side / 16.0, side / 16.0);
    bool bold = symbol == Symbol::plus || symbol == Symbol::minus;
    // The pen width is in grid units and scales with the symbol: 1.2 becomes 1.95 at size 26.
    painter.setPen(QPen(colour, bold ? 2.0 : 1.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
    draw(painter, symbol);
    painter.restore();
}

QIcon icon(Symbol symbol, int size, QPalette const& palette)
{
    double ratio = qGuiApp ? qGuiApp->devicePixelRatio() : 1.0;
    QIcon made;
    for (auto [mode, group] : {std::pair {QIcon::Normal, QPalette::Active}, std::pair {QIcon::Disabled, QPalette::Disabled}}) {
        // The pixmap has device pixels while painting stays in logical units: size 26 at ratio 2
        // gives 52 by 52 pixels, still painted as 26 by 26.
        QPixmap pixmap(QSize(size, size) * ratio);
        pixmap.setDevicePixelRatio(ratio);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        QColor colour = palette.color(group, QPalette::ButtonText);
        if (mode == QIcon::Disabled)
            colour.setAlphaF(0.35);
        paint(painter, symbol, QRectF(0, 0, size, size), colour);
        // Painting must end before the pixmap is handed to the icon.
        painter.end();
        made.addPixmap(pixmap, mode);
    }
    return made;
}

QToolButton* drawerButton(Symbol symbol, QString const& help, int maximumWidth, QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setIcon(icon(symbol, 26, parent->palette()));
    button->setIconSize(QSize(26, 26));
    button->setToolTip(help);
    button->setAutoRaise(true);
    button->setFixedHeight(28 + 4);
    button->setMinimumWidth(28 + 4);
    button->setMaximumWidth(maximumWidth);
    button->setToolButtonStyle(Qt::ToolButtonIconOnly);
    // A button with a menu opens it on a plain press; one without a menu still emits clicked.
    button->setPopupMode(QToolButton::InstantPopup);
    // Hides the small menu arrow, so buttons with and without a menu look alike.
    button->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; width: 0; }"));
    return button;
}

}
