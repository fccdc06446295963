/*
 * Draws clips as square cards and keeps the pictures for reuse. A request goes through snapshot(),
 * which looks up clip, size and pixel ratio and calls renderClipSnapshot on a miss; the card shows
 * the thumbnail, else the text, else a symbol. Each request stamps its entry with a rising
 * counter, and trimTo uses those stamps to drop the pictures left unused longest. Nothing is
 * dropped until the owner calls trimTo or one of the remove methods.
 */
#include "palettes/ClipSnapshotCache.h"

#include "model/ClipboardItem.h"
#include "model/ImageScaling.h"
#include "model/TextDecoding.h"
#include "palettes/ClipBarSymbols.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <QTextLayout>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// A tile shows a few hundred characters at most; a big clip is never decoded whole.
constexpr qsizetype previewBytes = 4096;
// Applied after decoding, as 4096 bytes of plain ASCII would still be 4096 characters to lay out.
constexpr qsizetype previewCharacters = 1200;
constexpr double cardRadius = 6;
constexpr double contentInset = 4;

// The first bytes of the text entry, cut before an incomplete UTF-8 sequence.
std::optional<QString> previewText(ClipboardItem const& clip)
{
    auto it = clip.pasteboardData.find(PasteboardType::string);
    if (it == clip.pasteboardData.end())
        return clip.plainText();
    QByteArray const& bytes = it->second;
    if (bytes.size() <= previewBytes)
        return TextDecoding::utf8(bytes);
    qsizetype end = previewBytes;
    // The byte at end is the first one left out. If it continues a sequence, the cut moves back to
    // that sequence's lead byte: a three-byte character starting at 4095 moves end from 4096 to
    // 4095 and is left out whole.
    while (end > 0 && (static_cast<unsigned char>(bytes[end]) & 0xC0) == 0x80)
        --end;
    return TextDecoding::utf8(bytes.left(end));
}

std::optional<QImage> thumbnail(ClipboardItem const& clip)
{
    if (!clip.thumbnailData || !clip.containsImage())
        return std::nullopt;
    return ImageScaling::decode(*clip.thumbnailData);
}

// The thumbnail keeps its proportions: stretched to the square, a wide picture would read
// as a tall one.
QRectF fittedRect(QSizeF picture, QRectF const& r)
{
    if (picture.isEmpty())
        return r;
    // On a 180-point card the content square is 172 wide, so a 400 by 200 picture becomes 172 by
    // 86 and sits 47 points from the top.
    picture.scale(r.size(), Qt::KeepAspectRatio);
    QRectF fitted(QPointF(), picture);
    fitted.moveCenter(r.center());
    return fitted;
}

// Line feeds become line separators, which the layout breaks at, so a list keeps its lines.
QString laidOutText(QString text)
{
    if (text.size() > previewCharacters)
        text.truncate(previewCharacters);
    // Pairs are joined first; replaced one by one, a carriage return and its line feed would make
    // two breaks and an empty line.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    for (auto& c : text) {
        if (c == QLatin1Char('\n') || c == QLatin1Char('\r') || c == QChar::ParagraphSeparator)
            c = QChar::LineSeparator;
        else if (c == QLatin1Char('\t'))
            c = QLatin1Char(' ');
    }
    return text;
}

// The layout serves to find the line breaks; the lines are then drawn one by one, so that the last
// one that fits can be cut with an ellipsis.
void drawText(QPainter& painter, QString const& source, QRectF const& r, double fontSize)
{
    QString text = laidOutText(source);
    QFont font = QGuiApplication::font();
    font.setPixelSize(std::max(1, int(std::lround(fontSize))));
    QFontMetricsF metrics(font);
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    double y = 0;
    struct Line {
        int start;
        int length;
        double y;
    };
    std::vector<Line> lines;
    bool more = false;
    while (true) {
        auto line = layout.createLine();
        if (!line.isValid())
            break;
        // The width decides how much text the line takes, so it has to be set before the height
        // and length are read.
        line.setLineWidth(r.width());
        // A line that would cross the lower edge is left out whole and marks that text remains. If
        // the first line is already too tall, nothing is drawn.
        if (y + line.height() > r.height()) {
            more = true;
            break;
        }
        lines.push_back({line.textStart(), line.textLength(), y});
        y += line.height();
    }
    layout.endLayout();
    painter.setFont(font);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        auto const& line = lines[i];
        bool truncated = i + 1 == lines.size() && more;
        // The last line takes all the remaining text, because elidedText adds an ellipsis just to
        // text that is too wide.
        QString piece = text.mid(line.start, truncated ? -1 : line.length);
        if (truncated) {
            // The rest of this paragraph, cut with an ellipsis: more text follows.
            auto end = piece.indexOf(QChar::LineSeparator);
            // When the paragraph ends on this line it may well fit, so the ellipsis is added by
            // hand to show that more paragraphs follow.
            if (end >= 0)
                piece = piece.left(end) + QChar(0x2026);
            piece = metrics.elidedText(piece, Qt::ElideRight, r.width());
        }
        piece.remove(QChar::LineSeparator);
        // The painter places text by its baseline, hence the ascent on top of the line's upper
        // edge.
        painter.drawText(QPointF(r.left(), r.top() + line.y + metrics.ascent()), piece);
    }
}

void drawLockBadge(QPainter& painter)
{
    // An 11-point circle 3 points in from the top-left corner.
    QRectF circle(3, 3, 11, 11);
    QColor red(255, 59, 48);
    red.setAlphaF(0.85f);
    painter.setPen(Qt::NoPen);
    painter.setBrush(red);
    painter.drawEllipse(circle);
    ClipBarSymbols::drawPin(painter, circle.adjusted(2, 2, -2, -2), Qt::white);
}

}

double clipSnapshotFontSize(double size, double textMagnification)
{
    // A 180-point card gets 21.6 points at factor 1; a 60-point card would get 7.2 and is raised
    // to 8.
    return std::max(0.12 * size * textMagnification, 8.0);
}

QImage renderClipSnapshot(ClipboardItem const& clip, double size, double devicePixelRatio, ClipSnapshotStyle style)
{
    // Rounded up so that a partly covered pixel is not lost: 25 points at a ratio of 1.5 are 37.5
    // and become 38 pixels.
    int pixels = std::max(1, int(std::ceil(size * devicePixelRatio)));
    QImage image(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    // Set before the painter starts, so that everything below is measured in points and not in
    // pixels.
    image.setDevicePixelRatio(devicePixelRatio);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing | QPainter::SmoothPixmapTransform);
    auto palette = QGuiApplication::palette();
    QRectF card(0, 0, size, size);
    painter.setPen(Qt::NoPen);
    painter.setBrush(palette.color(QPalette::Base));
    painter.drawRoundedRect(card, cardRadius, cardRadius);
    QRectF r = card.adjusted(contentInset, contentInset, -contentInset, -contentInset);

    if (auto picture = thumbnail(clip)) {
        painter.drawImage(fittedRect(picture->size(), r), *picture);
    } else if (auto text = previewText(clip)) {
        painter.setPen(palette.color(QPalette::Text));
        drawText(painter, *text, r, clipSnapshotFontSize(size, style.textMagnification));
    } else {
        painter.setOpacity(0.5);
        ClipBarSymbols::drawClipboard(painter, QRectF(0.3 * size, 0.3 * size, 0.4 * size, 0.4 * size), palette.color(QPalette::Text));
        painter.setOpacity(1);
    }
    // Drawn last so that it lies over the content; it also leaves its own brush in the painter.
    if (clip.isLocked)
        drawLockBadge(painter);
    return image;
}

ClipSnapshotCache& ClipSnapshotCache::shared()
{
    static ClipSnapshotCache cache;
    return cache;
}

QImage ClipSnapshotCache::snapshot(ClipboardItem const& clip, double size, double devicePixelRatio, ClipSnapshotStyle style)
{
    // Neither the style nor the clip's content is part of the key, so a change to them shows after
    // removeEntry or removeAll. Sizes have to match exactly.
    Key key {clip.id(), size, devicePixelRatio};
    auto it = m_entries.find(key);
    if (it == m_entries.end())
        it = m_entries.emplace(key, Entry {renderClipSnapshot(clip, size, devicePixelRatio, style)}).first;
    // The counter rises with each request, so no two entries share a stamp and trimTo can rank
    // them without ties.
    it->second.lastUse = ++m_uses;
    return it->second.image;
}

void ClipSnapshotCache::removeEntry(QUuid const& id)
{
    std::erase_if(m_entries, [&](auto const& entry) { return std::get<0>(entry.first) == id; });
}

void ClipSnapshotCache::removeAll() { m_entries.clear(); }

void ClipSnapshotCache::trimTo(std::size_t count, std::optional<double> size)
{
    auto concerned = [&](Key const& key) { return !size || std::get<1>(key) == *size; };
    std::vector<std::uint64_t> uses;
    for (auto const& [key, entry] : m_entries)
        if (concerned(key))
            uses.push_back(entry.lastUse);
    if (uses.size() <= count)
        return;
    auto cut = uses.end() - count;
    // With stamps 3, 9, 5, 7 and a count of 2, this puts 7 at the cut; the entries below 7 go, and
    // 7 and 9 stay. The early return above keeps the cut inside the list.
    std::nth_element(uses.begin(), cut, uses.end());
    // With a count of 0 the cut is the end and must not be read; the largest number takes its
    // place, so all the entries concerned go.
    std::uint64_t oldestKept = count ? *cut : ~std::uint64_t(0);
    std::erase_if(m_entries, [&](auto const& entry) { return concerned(entry.first) && entry.second.lastUse < oldestKept; });
}

std::int64_t ClipSnapshotCache::byteCount() const
{
    std::int64_t bytes = 0;
    for (auto const& [key, entry] : m_entries)
        bytes += entry.image.sizeInBytes();
    return bytes;
}
