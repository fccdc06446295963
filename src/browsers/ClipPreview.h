#pragma once

#include <QImage>
#include <QSize>
#include <QString>

class ClipboardItem;

// What a drawer's preview card shows: the clip's picture, else its whole text when it is
// not blank, else its title.
struct ClipPreview {
    enum class Kind { picture, text, title };

    Kind kind = Kind::title;
    // Reduced while decoding to fit the bound (never enlarged): the card scales it further.
    QImage picture;
    // The text untrimmed, or the shortened title; empty without a clip.
    QString text;

    // `pictureBound` in device pixels; only the picture is decoded, and only once.
    static ClipPreview of(ClipboardItem const* clip, QSize pictureBound);
    // The fixed-width text's size: 14 points at magnification 1, never below 11.
    static int textPixelSize(double magnification);
    // Decoded at most at the bound when the format can (JPEG reads fewer pixels); nothing for
    // bytes that are no picture, or one beyond the decoding cap.
    static QImage decodeFitting(QByteArray const& bytes, QSize bound);
};
