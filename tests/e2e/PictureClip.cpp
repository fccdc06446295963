/*
 * Makes test pictures holding one coloured disc, wraps them as clipboard items, and later finds
 * that disc in a screenshot to judge its shape. A test can pass the rectangle from bounds to
 * round, which refuses an empty one, so a disc that was not drawn does not count as round.
 */
#include "PictureClip.h"

#include "model/ImageScaling.h"
#include "platform/Pasteboard.h"

#include <QBuffer>
#include <QPainter>

#include <algorithm>
#include <cstdlib>

namespace PictureClip {

QImage disc(QSize size, QColor colour)
{
    QImage picture(size, QImage::Format_RGB32);
    picture.fill(Qt::white);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour);
    // Four pixels less than the shorter side leaves a white margin: 200 × 100 gives a disc of 96
    // at (52, 2).
    int side = std::min(size.width(), size.height()) - 4;
    painter.drawEllipse(QRect(QPoint(), QSize(side, side)).translated((size.width() - side) / 2, (size.height() - side) / 2));
    return picture;
}

std::shared_ptr<ClipboardItem> of(QImage const& picture)
{
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "PNG");
    return ClipboardItem::create({{PasteboardType::png, png}}, QStringLiteral("picture"), ImageScaling::thumbnailPNGData(picture, 64));
}

QRect bounds(QImage const& image, QColor colour)
{
    QRect found;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            QColor p = image.pixelColor(x, y);
            if (std::abs(p.red() - colour.red()) < 40 && std::abs(p.green() - colour.green()) < 40
                && std::abs(p.blue() - colour.blue()) < 40)
                found |= QRect(x, y, 1, 1);
        }
    return found;
}

bool round(QRect const& area)
{
    if (area.isEmpty())
        return false;
    // At 100 × 91 the slack is 10 and the difference 9, so it passes; 12 × 9 has slack 2 and
    // fails.
    int slack = std::max(2, std::max(area.width(), area.height()) / 10);
    return std::abs(area.width() - area.height()) <= slack;
}

}
