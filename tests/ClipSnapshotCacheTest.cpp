/*
 * Draws clips as small square pictures and checks them by counting pixels, then checks the cache
 * that keeps those pictures. Test pictures are made in memory from solid colours, so a region can
 * be compared with one known colour, and the background is taken from the application's palette.
 * The cache tests compare image keys: the same key means the stored picture was returned, a
 * different one that it was drawn anew.
 */
#include "model/ClipboardItem.h"
#include "palettes/ClipSnapshotCache.h"
#include "platform/Pasteboard.h"

#include <QBuffer>
#include <QGuiApplication>
#include <QPalette>

#include <gtest/gtest.h>

namespace {

// A height of 0 stands for a square.
QByteArray solidPng(QColor color, int side = 64, int height = 0)
{
    QImage image(side, height ? height : side, QImage::Format_ARGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// A PNG header claiming 30000 × 30000 pixels, with no pixels behind it.
QByteArray hugePngHeader()
{
    // Starts from a real 1 by 1 picture, so everything except the two sizes and their checksum
    // stays as the encoder wrote it.
    QByteArray bytes = solidPng(Qt::red, 1);
    // PNG stores numbers with the high byte first: 30000 is 0x7530 and becomes the bytes 00 00 75
    // 30.
    auto put = [&](int offset, quint32 v) {
        for (int i = 0; i < 4; ++i)
            bytes[offset + i] = char((v >> (24 - 8 * i)) & 0xFF);
    };
    // The signature takes 8 bytes, the chunk's length 4 and its type 4, so the width is at 16 and
    // the height at 20.
    put(16, 30000);
    put(20, 30000);
    // The header's checksum covers its type and fields: a valid one keeps the claim credible.
    quint32 crc = 0xFFFFFFFF;
    // Covers 17 bytes, the 4 of the type and the 13 of the fields, and the result goes right
    // behind them at 29. In the inner loop `0 - (crc & 1)` is all ones or zero, so the polynomial
    // is applied only when the lowest bit is set.
    for (int i = 12; i < 29; ++i) {
        crc ^= quint8(bytes[i]);
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320 & (0 - (crc & 1)));
    }
    put(29, ~crc);
    return bytes;
}

std::shared_ptr<ClipboardItem> makeClip(PasteboardData data, std::optional<QByteArray> thumbnail = std::nullopt)
{
    return ClipboardItem::create(std::move(data), QStringLiteral("clip"), std::move(thumbnail));
}

std::shared_ptr<ClipboardItem> textClip(QByteArray text) { return makeClip({{PasteboardType::string, std::move(text)}}); }

// How many pixels of the area are close to the colour.
int pixelsNear(QImage const& image, QRect area, QColor color, int tolerance = 40)
{
    int count = 0;
    // `bottom()` and `right()` are the last row and column inside the rectangle, hence `<=`.
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            QColor p = image.pixelColor(x, y);
            if (std::abs(p.red() - color.red()) < tolerance && std::abs(p.green() - color.green()) < tolerance
                && std::abs(p.blue() - color.blue()) < tolerance)
                ++count;
        }
    return count;
}

// The case with the huge header does carry a good green thumbnail and still expects no green: the
// clip's own picture has to be plausible before its thumbnail is used.
TEST(ClipSnapshot, DrawsTheThumbnailTheTextOrThePlaceholder)
{
    auto palette = QGuiApplication::palette();
    QColor card = palette.color(QPalette::Base);
    QByteArray green = solidPng(Qt::green);
    struct Case {
        char const* name;
        std::shared_ptr<ClipboardItem> clip;
        int greenPixels;   // in the content area
        bool textOrSymbol; // label-coloured pixels in the middle
    } const cases[] = {
        {"picture with a thumbnail", makeClip({{PasteboardType::png, green}}, green), 170 * 170, false},
        {"text", textClip("Hello snapshot world, a few words to wrap"), 0, true},
        {"picture without thumbnail or text: placeholder", makeClip({{PasteboardType::png, green}}), 0, true},
        {"thumbnail that does not decode: placeholder", makeClip({{PasteboardType::png, green}}, QByteArray("not a png")), 0, true},
        {"huge picture header: not a picture", makeClip({{PasteboardType::png, hugePngHeader()}}, green), 0, true},
        {"empty text draws nothing", textClip(""), 0, false},
        {"invalid text: placeholder", textClip("\xff\xfe"), 0, true},
    };
    for (auto const& c : cases) {
        auto image = renderClipSnapshot(*c.clip, 180);
        ASSERT_EQ(image.size(), QSize(180, 180)) << c.name;
        // The area starts one pixel inside the content, away from blended edges. A thumbnail
        // should fill its 28900 pixels, with 200 allowed to differ.
        int green = pixelsNear(image, QRect(5, 5, 170, 170), Qt::green, 10);
        if (c.greenPixels)
            EXPECT_GE(green, c.greenPixels - 200) << c.name;
        else
            EXPECT_EQ(green, 0) << c.name;
        EXPECT_EQ(image.pixelColor(90, 170), c.greenPixels ? QColor(Qt::green) : card) << c.name;
        QRect content(4, 4, 172, 172);
        // What is left after the card's colour and the green are taken out must be text or the
        // placeholder. More than 20 such pixels count as drawn, so a few stray ones do not.
        int drawn = content.width() * content.height() - pixelsNear(image, content, card, 30) - pixelsNear(image, content, Qt::green, 10);
        EXPECT_EQ(drawn > 20, c.textOrSymbol) << c.name;
    }
}

TEST(ClipSnapshot, AThumbnailKeepsItsProportionsCentredOnTheCard)
{
    QColor card = QGuiApplication::palette().color(QPalette::Base);
    // Thumbnails as stored: a picture fitted into 64 × 64. The content area is 172 points wide.
    struct Case {
        // The longer side grows from 64 to 172, a factor of 2.6875, which takes 16 to 43. Centring
        // leaves (180 - 43) / 2 = 68.5, so the picture is expected at 69.
        char const* name;
        int width, height;
        QRect picture; // where the thumbnail lands on a 180-point card
    } const cases[] = {
        {"wide", 64, 16, QRect(4, 69, 172, 43)},
        {"tall", 16, 64, QRect(69, 4, 43, 172)},
        {"square", 64, 64, QRect(4, 4, 172, 172)},
    };
    for (auto const& c : cases) {
        QByteArray thumbnail = solidPng(Qt::green, c.width, c.height);
        auto clip = makeClip({{PasteboardType::png, solidPng(Qt::green, 4 * c.width, 4 * c.height)}}, thumbnail);
        auto image = renderClipSnapshot(*clip, 180);
        // Shrunk by a pixel on each side, because an edge that falls on half a pixel is blended
        // with the card.
        QRect inner = c.picture.adjusted(1, 1, -1, -1);
        EXPECT_EQ(pixelsNear(image, inner, Qt::green, 10), inner.width() * inner.height()) << c.name;
        // Beside the picture, the card shows: nothing is stretched over it.
        QRect content(4, 4, 172, 172);
        // One point lies left of the picture and one above it. For the wide case the left one is
        // at x = 2, outside the content, and is skipped; the upper one at y = 67 is checked. For
        // the square both are skipped.
        for (QPoint outside : {QPoint(c.picture.left() - 2, 90), QPoint(90, c.picture.top() - 2)}) {
            if (content.contains(outside)) {
                EXPECT_EQ(image.pixelColor(outside), card) << c.name;
            }
        }
    }
}

// Bands of rows holding ink (not card colour), top to bottom, in the content area.
int inkBands(QImage const& image)
{
    QColor card = QGuiApplication::palette().color(QPalette::Base);
    int bands = 0;
    bool inBand = false;
    for (int y = 4; y < image.height() - 4; ++y) {
        // A row holds ink as soon as one pixel differs from the card by 60 or more in some
        // channel, so faint smoothing does not join two lines.
        bool ink = pixelsNear(image, QRect(4, y, image.width() - 8, 1), card, 60) < image.width() - 8;
        // Counts only the step from an empty row to an inked one, so a line of text many rows high
        // adds one.
        if (ink && !inBand)
            ++bands;
        inBand = ink;
    }
    return bands;
}

// A carriage return with its newline must count as one break. The blank line in the fourth text
// leaves no ink, so two bands are expected, not three.
TEST(ClipSnapshot, TextKeepsItsLineBreaks)
{
    struct Case {
        char const* text;
        int fewest;
        int most;
    } const cases[] = {
        {"one", 1, 1},
        {"milk\neggs\nbread", 3, 3},
        {"milk\r\neggs\r\nbread", 3, 3},
        {"milk\n\nbread", 2, 2},
        // As many lines as the card holds (about seven at 22 px), the last cut short.
        {"a\nb\nc\nd\ne\nf\ng\nh\ni\nj\nk\nl", 5, 8},
    };
    for (auto const& c : cases) {
        int bands = inkBands(renderClipSnapshot(*textClip(c.text), 180));
        EXPECT_GE(bands, c.fewest) << c.text;
        EXPECT_LE(bands, c.most) << c.text;
    }
}

// The size is 12 percent of the side times the magnification: 180 gives 21.6, while 50 gives 6 and
// 180 at 0.3 gives 6.48, both raised to 8.
TEST(ClipSnapshot, FontSizeFollowsTheSideAndNeverFallsBelowEight)
{
    struct Case {
        double size;
        double magnification;
        double expected;
    } const cases[] = {{180, 1.0, 21.6}, {50, 1.0, 8}, {180, 0.3, 8}, {180, 2.0, 43.2}};
    for (auto const& c : cases)
        EXPECT_NEAR(clipSnapshotFontSize(c.size, c.magnification), c.expected, 1e-9);
}

TEST(ClipSnapshot, LockedClipCarriesARedBadgeTopLeft)
{
    auto clip = textClip("locked");
    auto plain = renderClipSnapshot(*clip, 180);
    clip->isLocked = true;
    // The last argument is the pixel scale, so every point below is doubled: pixel (8, 16) is
    // point (4, 8), on the left rim of the badge, and the area from 6 with side 22 is the whole
    // circle.
    auto locked = renderClipSnapshot(*clip, 180, 2.0);
    EXPECT_EQ(locked.size(), QSize(360, 360));
    // The 11-point circle at (3, 3): its rim is red, the pin in it white.
    QColor rim = locked.pixelColor(2 * 4, 2 * 8);
    EXPECT_GT(rim.red(), 200);
    EXPECT_LT(rim.green(), 100);
    EXPECT_GT(pixelsNear(locked, QRect(6, 6, 22, 22), Qt::white, 30), 4);
    EXPECT_EQ(pixelsNear(plain, QRect(3, 3, 11, 11), QColor(255, 59, 48), 40), 0);
}

TEST(ClipSnapshotCache, KeepsSizesSideBySideAndDrawsOnlyWhatIsAsked)
{
    ClipSnapshotCache cache;
    auto a = textClip("a");
    auto b = textClip("b");
    // Copies of an image share its key and a new drawing gets another, so equal keys prove that
    // nothing was redrawn.
    auto a180 = cache.snapshot(*a, 180).cacheKey();
    auto a120 = cache.snapshot(*a, 120).cacheKey();
    EXPECT_NE(a180, a120);
    EXPECT_EQ(cache.snapshot(*a, 180).cacheKey(), a180);
    EXPECT_EQ(cache.snapshot(*a, 120).cacheKey(), a120);
    // The scale is part of what identifies an entry. This makes three pictures of the first clip,
    // and the second clip adds the fourth.
    EXPECT_NE(cache.snapshot(*a, 180, 2.0).cacheKey(), a180);
    cache.snapshot(*b, 180);
    EXPECT_EQ(cache.count(), 4u);

    // Drops the three pictures of this clip in all sizes and scales; the other clip's stays.
    cache.removeEntry(a->id());
    EXPECT_EQ(cache.count(), 1u);
    EXPECT_NE(cache.snapshot(*a, 180).cacheKey(), a180);

    cache.removeAll();
    EXPECT_EQ(cache.count(), 0u);
    EXPECT_EQ(cache.byteCount(), 0);
}

TEST(ClipSnapshotCache, TrimKeepsThePicturesUsedLast)
{
    ClipSnapshotCache cache;
    std::vector<std::shared_ptr<ClipboardItem>> clips;
    for (int i = 0; i < 10; ++i) {
        clips.push_back(textClip(QByteArray::number(i)));
        cache.snapshot(*clips.back(), 50);
    }
    auto other = cache.snapshot(*clips[5], 180).cacheKey();
    // Asking again makes the oldest picture the latest used. Otherwise it would be the first to
    // go.
    auto kept = cache.snapshot(*clips[0], 50).cacheKey();
    // With a side given, only pictures of that side are trimmed: clips 0, 9 and 8 stay, and the
    // one of 180 is not counted, which leaves four.
    cache.trimTo(3, 50);
    EXPECT_EQ(cache.count(), 4u);
    EXPECT_EQ(cache.snapshot(*clips[5], 180).cacheKey(), other);
    // Without a side the limit covers all sizes. The picture of 180 was just used, so clip 8 is
    // the one dropped.
    cache.trimTo(3);
    EXPECT_EQ(cache.count(), 3u);
    EXPECT_EQ(cache.snapshot(*clips[0], 50).cacheKey(), kept);
    // Still three, so the lookup above found its picture and added none.
    EXPECT_EQ(cache.count(), 3u);
    // Four bytes a pixel: 20000 for the two small pictures and 129600 for the large one, 149600
    // together.
    EXPECT_EQ(cache.byteCount(), 2 * 50 * 50 * 4 + 180 * 180 * 4);
}

}
