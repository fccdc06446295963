#pragma once

#include <QColor>
#include <QIcon>
#include <QRectF>

class QPainter;
class QPalette;
class QToolButton;
class QWidget;

// The browsers' small line symbols, drawn here rather than taken from a font or theme, so
// that they look the same on every desktop and take their colour from the palette.
namespace BrowserSymbols {

enum class Symbol { trash, lock, lockOpen, hammer, hotkey, tag, plus, minus, pencil };

// Strokes the symbol centred in the rectangle, scaled to its smaller side.
void paint(QPainter& painter, Symbol symbol, QRectF const& rect, QColor const& colour);
// The symbol in the palette's button text colour (faded when disabled), at `size` pixels.
QIcon icon(Symbol symbol, int size, QPalette const& palette);
// A control of a clip drawer's action bar: the symbol at 26 pixels in a 28-pixel frame,
// with its help text; a menu given to it later opens at a press, without an arrow.
QToolButton* drawerButton(Symbol symbol, QString const& help, int maximumWidth, QWidget* parent);

}
