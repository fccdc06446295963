#pragma once

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QRandomGenerator>

// A square PNG of random pixels: noise does not compress, so the file is about as large as
// its pixels (side² × 4 bytes with alpha, × 3 without).
inline QByteArray noisePng(int side, QImage::Format format = QImage::Format_ARGB32, quint32 seed = 7)
{
    QImage image(side, side, format);
    QRandomGenerator random(seed);
    for (int y = 0; y < side; ++y) {
        auto* line = reinterpret_cast<quint32*>(image.scanLine(y));
        for (int x = 0; x < side; ++x)
            line[x] = random.generate();
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG", 100);
    return bytes;
}
