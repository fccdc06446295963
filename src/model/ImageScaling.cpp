#include "model/ImageScaling.h"

#include <QBuffer>
#include <QImageReader>
#include <QImageWriter>

#include <algorithm>
#include <cmath>

namespace ImageScaling {

namespace {

bool sizeWithinCap(QSize size)
{
    return size.isValid() && !size.isEmpty() && qint64(size.width()) * size.height() <= maxDecodedPixels;
}

}

bool looksDecodable(QByteArray const& bytes)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setDecideFormatFromContent(true);
    return reader.canRead() && sizeWithinCap(reader.size());
}

std::optional<QImage> decode(QByteArray const& bytes)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setDecideFormatFromContent(true);
    // The header's size is checked before a single pixel is allocated; a format that does
    // not tell its size up front is still held to Qt's allocation limit while decoding.
    auto declared = reader.size();
    if (declared.isValid() && !sizeWithinCap(declared))
        return std::nullopt;
    QImage image;
    if (!reader.read(&image) || image.isNull() || !sizeWithinCap(image.size()))
        return std::nullopt;
    return image;
}

QImage scaledToFit(QImage const& image, double width, double height)
{
    if (image.width() <= 0 || image.height() <= 0)
        return {};
    double factor = std::min(width / image.width(), height / image.height());
    int w = std::max(1, int(std::lround(image.width() * factor)));
    int h = std::max(1, int(std::lround(image.height() * factor)));
    // Smooth scaling averages whole areas when shrinking: the high-quality interpolation.
    return image.scaled(w, h, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

std::optional<QByteArray> thumbnailPNGData(QImage const& image, int size)
{
    if (image.width() <= 0 || image.height() <= 0 || size <= 0)
        return std::nullopt;
    auto scaled = scaledToFit(image, size, size);
    if (scaled.isNull())
        return std::nullopt;
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "png");
    if (!writer.write(scaled))
        return std::nullopt;
    return png;
}

}
