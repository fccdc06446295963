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

QImage firstPicture(ClipboardItem const& clip, QSize bound)
{
    auto const& known = ClipboardItem::imageTypes();
    for (auto const& type : known)
        if (auto it = clip.pasteboardData.find(type); it != clip.pasteboardData.end())
            if (auto picture = ClipPreview::decodeFitting(it->second, bound); !picture.isNull())
                return picture;
    for (auto const& [type, bytes] : clip.pasteboardData)
        if (!known.contains(type) && ClipboardItem::isImageType(type))
            if (auto picture = ClipPreview::decodeFitting(bytes, bound); !picture.isNull())
                return picture;
    if (clip.thumbnailData)
        return ClipPreview::decodeFitting(*clip.thumbnailData, bound);
    return {};
}

}

ClipPreview ClipPreview::of(ClipboardItem const* clip, QSize pictureBound)
{
    ClipPreview preview;
    if (!clip)
        return preview;
    preview.picture = firstPicture(*clip, pictureBound);
    if (!preview.picture.isNull()) {
        preview.kind = Kind::picture;
        return preview;
    }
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
    return std::max(11, static_cast<int>(std::lround(std::min(14.0 * magnification, 1000.0))));
}

QImage ClipPreview::decodeFitting(QByteArray const& bytes, QSize bound)
{
    if (!ImageScaling::looksDecodable(bytes))
        return {};
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setDecideFormatFromContent(true);
    auto const declared = reader.size();
    if (declared.isValid() && bound.isValid() && (declared.width() > bound.width() || declared.height() > bound.height()))
        reader.setScaledSize(declared.scaled(bound, Qt::KeepAspectRatio).expandedTo(QSize(1, 1)));
    QImage picture;
    if (!reader.read(&picture))
        return {};
    return picture;
}
