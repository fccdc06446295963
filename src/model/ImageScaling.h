#pragma once

#include <QByteArray>
#include <QImage>

#include <optional>

// Images from the pasteboard are outside input: they are decoded only when their header
// declares a size within the cap, so a tiny file cannot claim gigabytes.
namespace ImageScaling {

// 64 megapixels: 256 MB at 32 bits per pixel, Qt's own default allocation limit.
inline constexpr qint64 maxDecodedPixels = 64LL * 1024 * 1024;

// The decoded picture, or nothing when the bytes are no image, too large, or empty.
std::optional<QImage> decode(QByteArray const&);
// Whether the bytes carry a picture header of a size decode would accept; reads no pixels.
bool looksDecodable(QByteArray const&);

// The image scaled by the smaller of the two factors (small images grow); points are pixels.
QImage scaledToFit(QImage const&, double width, double height);
// PNG of the image fitted into size x size; nothing for an empty image.
std::optional<QByteArray> thumbnailPNGData(QImage const&, int size);

}
