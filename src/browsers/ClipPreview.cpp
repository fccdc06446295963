/*
 * Chooses what to show by trying picture, text and title in turn. ClipPreview::of gathers the
 * candidate bytes, decodes them one by one through firstPicture and decodeFitting, and falls back
 * to withoutPicture. A caller can also take these steps separately, with isLargePicture to help
 * decide where the decoding runs.
 */
#include "browsers/ClipPreview.h"

#include "model/ClipboardItem.h"
#include "model/ImageScaling.h"
#include "store/ClipTitles.h"
#include "tools/ClipText.h"

#include <QBuffer>
#include <QImageReader>

#include <algorithm>
#include <cmath>

namespace {

// A reader that judges the format by the bytes themselves.
struct PictureReader {
    explicit PictureReader(QByteArray const& bytes)
    {
        buffer.setData(bytes);
        buffer.open(QIODevice::ReadOnly);
        reader.setDevice(&buffer);
        reader.setDecideFormatFromContent(true);
    }
    // The reader keeps a pointer to the buffer, so the buffer is declared first and destroyed
    // last.
    QBuffer buffer;
    QImageReader reader;
};

}

std::vector<QByteArray> ClipPreview::pictureCandidates(ClipboardItem const& clip)
{
    std::vector<QByteArray> candidates;
    auto const& known = ClipboardItem::imageTypes();
    for (auto const& type : known)
        if (auto it = clip.pasteboardData.find(type); it != clip.pasteboardData.end())
            candidates.push_back(it->second);
    // Other image types follow in the container's own order; the test against known keeps an entry
    // from being listed twice.
    for (auto const& [type, bytes] : clip.pasteboardData)
        if (!known.contains(type) && ClipboardItem::isImageType(type))
            candidates.push_back(bytes);
    if (clip.thumbnailData)
        candidates.push_back(*clip.thumbnailData);
    return candidates;
}

QImage ClipPreview::firstPicture(std::vector<QByteArray> const& candidates, QSize bound)
{
    for (auto const& bytes : candidates)
        if (auto picture = decodeFitting(bytes, bound); !picture.isNull())
            return picture;
    return {};
}

bool ClipPreview::isLargePicture(std::vector<QByteArray> const& candidates)
{
    for (auto const& bytes : candidates) {
        // The size is asked for without reading the whole picture. The product is taken in 64 bits
        // because 50000 by 50000 is past the int range. Exactly 2,000,000 pixels, such as 2000 by
        // 1000, is not large.
        auto const size = PictureReader(bytes).reader.size();
        if (size.isValid() && qint64(size.width()) * size.height() > largePicturePixels)
            return true;
    }
    return false;
}

ClipPreview ClipPreview::of(ClipboardItem const* clip, QSize pictureBound)
{
    if (!clip)
        return {};
    ClipPreview preview;
    preview.picture = firstPicture(pictureCandidates(*clip), pictureBound);
    if (preview.picture.isNull())
        return withoutPicture(clip);
    preview.kind = Kind::picture;
    return preview;
}

ClipPreview ClipPreview::withoutPicture(ClipboardItem const* clip)
{
    ClipPreview preview;
    if (!clip)
        return preview;
    if (auto text = clip->plainText(); text && !ClipText::trimmed(*text).isEmpty()) {
        preview.kind = Kind::text;
        preview.text = std::move(*text);
        return preview;
    }
    preview.text = shownClipTitle(*clip);
    return preview;
}

int ClipPreview::textPixelSize(double magnification)
{
    if (!std::isfinite(magnification))
        magnification = 1.0;
    // The cap of 1000 applies before rounding, so a huge magnification cannot overflow the int. A
    // magnification of 1.25 gives 17.5 and so 18, while 0.5 gives 7 and is raised to 11.
    return std::max(11, static_cast<int>(std::lround(std::min(14.0 * magnification, 1000.0))));
}

QImage ClipPreview::decodeFitting(QByteArray const& bytes, QSize bound)
{
    if (!ImageScaling::looksDecodable(bytes))
        return {};
    PictureReader source(bytes);
    auto& reader = source.reader;
    auto const declared = reader.size();
    // Scaling is asked for only when a side exceeds the bound; a picture of unknown size is read
    // as it is. A 4000 by 10 picture in a 200 square scales to 200 by 0, which expandedTo raises
    // to 200 by 1.
    if (declared.isValid() && bound.isValid() && (declared.width() > bound.width() || declared.height() > bound.height()))
        reader.setScaledSize(declared.scaled(bound, Qt::KeepAspectRatio).expandedTo(QSize(1, 1)));
    QImage picture;
    if (!reader.read(&picture))
        return {};
    return picture;
}
