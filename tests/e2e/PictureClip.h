#pragma once

#include "model/ClipboardItem.h"

#include <QColor>
#include <QImage>
#include <QRect>

#include <memory>

// Picture clips as a copy leaves them (the picture and its stored thumbnail), and a way to
// tell from a screenshot whether a picture was drawn with its proportions.
namespace PictureClip {

// Colours nothing else on a card or a bar is drawn in.
inline QColor const magenta {230, 0, 230};
inline QColor const teal {0, 160, 160};

// A white picture of the size with a disc of the colour, as large as fits, in its middle.
QImage disc(QSize size, QColor colour);
std::shared_ptr<ClipboardItem> of(QImage const& picture);
// The smallest rectangle holding every pixel close to the colour; empty when none is.
QRect bounds(QImage const& image, QColor colour);
// Whether the area is as wide as high, within a tenth or two pixels: a disc drawn round.
bool round(QRect const& area);

}
