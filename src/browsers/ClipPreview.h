#pragma once

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>

#include <vector>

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
    // The same, once the clip's pictures are known not to decode.
    static ClipPreview withoutPicture(ClipboardItem const* clip);
    // The bytes that may hold the clip's picture, in the order they are tried: its image
    // entries, then its thumbnail. They share the clip's buffers and may go to a worker.
    static std::vector<QByteArray> pictureCandidates(ClipboardItem const& clip);
    // The first candidate that decodes, fitted into the bound; null when none does.
    static QImage firstPicture(std::vector<QByteArray> const& candidates, QSize bound);
    // Whether decoding the candidates may take long enough to do it off the main thread.
    static bool isLargePicture(std::vector<QByteArray> const& candidates);
    // The fixed-width text's size: 14 points at magnification 1, never below 11.
    static int textPixelSize(double magnification);
    // Decoded at most at the bound when the format can; nothing for bytes that are no
    // picture, or one beyond the decoding cap.
    static QImage decodeFitting(QByteArray const& bytes, QSize bound);

    // Pictures of more pixels than this are decoded on a worker.
    static constexpr qint64 largePicturePixels = 2'000'000;
};
