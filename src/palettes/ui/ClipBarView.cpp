/*
 * Draws the bar from the view-model and passes hover, clicks and tooltips on to it. A paint draws
 * the face, a cached background with the tiles over it, straight to the target, or into an image
 * that is then projected while the bar turns. Tiles are filtered quickly while their sizes change
 * and get a smooth copy once the row rests. That decision rests on state carried from one paint to
 * the next, so paints that follow each other are not independent.
 */
#include "palettes/ui/ClipBarView.h"

#include "model/ColorLuminance.h"
#include "palettes/ClipBarSymbols.h"
#include "palettes/ClipBarViewModel.h"
#include "palettes/ClipSnapshotCache.h"

#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolTip>

#include <algorithm>
#include <cmath>

namespace {

// Pictures kept beyond the tiles on screen, so that a short scroll draws nothing anew.
constexpr std::size_t snapshotReserve = 48;
// Smooth rescaling is the costly part of a frame: a moving row waits its turn for it.
constexpr int smoothScalesPerFrame = 1;

// The turn around the vertical axis through the centre, seen from a camera in front.
QTransform turnAroundVerticalAxis(double degrees, QSizeF size, bool backFace)
{
    // A point's x is scaled by the cosine, then x and y are divided by 1 + x * sin / distance. At
    // 30 degrees and width 600 the distance is 900, so the right edge (x = 300) is divided by
    // 1.167 and the left by 0.833, which makes the left edge look taller. With a distance of 1.5
    // widths the divisor stays between 2/3 and 4/3 for widths of 1 or more, so it never reaches
    // zero.
    double theta = degrees * M_PI / 180;
    double distance = std::max(size.width(), 1.0) * 1.5;
    QTransform projection(std::cos(theta), 0, std::sin(theta) / distance, 0, 1, 0, 0, 0, 1);
    double cx = size.width() / 2;
    double cy = size.height() / 2;
    QTransform toCentre = QTransform::fromTranslate(-cx, -cy);
    QTransform back = QTransform::fromTranslate(cx, cy);
    // The back face is drawn as it reads; the turn past 90 degrees mirrors it back.
    QTransform mirror = backFace ? QTransform(-1, 0, 0, 1, 0, 0) : QTransform();
    // Qt applies the leftmost matrix first: the centre moves to the origin, the mirror and the
    // turn work around it, and the last step moves it back.
    return toCentre * mirror * projection * back;
}

QColor contrastColor(QColor const& color) { return perceivedLuminance(color) > 0.58 ? QColor(Qt::black) : QColor(Qt::white); }

void paintBadge(QPainter& painter, QFont font, int number, QRectF const& tile, QColor const& focus)
{
    double side = tile.width();
    // 22% of the tile, held between 14 and 22: a side of 50 gives 14, 80 gives 17.6 and 100 gives
    // 22.
    double d = std::max(std::min(side * 0.22, 22.0), 14.0);
    // Centred 30 points left of the tile's middle and ending 10 below its bottom. The visibility
    // test in paintTiles allows for this overhang, so the two must change together.
    QRectF circle(tile.center().x() - 30 - d / 2, tile.bottom() + 10 - d, d, d);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0, 0, 0, int(0.22 * 255)));
    painter.drawEllipse(circle.translated(0, 1));
    painter.setBrush(focus);
    painter.drawEllipse(circle);
    font.setPixelSize(int(std::lround(std::max(0.55 * d, 9.0))));
    font.setBold(true);
    painter.setFont(font);
    painter.setPen(contrastColor(focus));
    painter.drawText(circle, Qt::AlignCenter, QString::number(number));
}

}

ClipBarView::ClipBarView(ClipBarViewModel& model, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
{
    setMouseTracking(true);
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_OpaquePaintEvent, false);
}

void ClipBarView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // Rendered into an image, the image's ratio counts, not the screen's.
    paintBar(painter, painter.device()->devicePixelRatioF());
}

void ClipBarView::paintBar(QPainter& painter, double devicePixelRatio)
{
    painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing | QPainter::SmoothPixmapTransform);
    if (!m_model.isFlipping()) {
        paintFace(painter, devicePixelRatio);
        return;
    }
    QSizeF size = m_model.size();
    // Rounded up so that a fractional last pixel is not cut off: 601 points at ratio 1.25 need 752
    // pixels, not 751.
    QImage face(QSize(int(std::ceil(size.width() * devicePixelRatio)), int(std::ceil(size.height() * devicePixelRatio))),
        QImage::Format_ARGB32_Premultiplied);
    face.setDevicePixelRatio(devicePixelRatio);
    // A new QImage holds undefined pixels until it is filled.
    face.fill(Qt::transparent);
    {
        // The inner scope ends this painter before the image is drawn. A new painter starts with
        // default hints, hence the copy.
        QPainter facePainter(&face);
        facePainter.setRenderHints(painter.renderHints());
        paintFace(facePainter, devicePixelRatio);
    }
    painter.save();
    // Combined with the painter's present transform rather than replacing it, so an offset or
    // scale already set still applies.
    painter.setTransform(turnAroundVerticalAxis(m_model.flipRotation(), size, m_model.flipContentScaleX() < 0), true);
    painter.drawImage(QPointF(0, 0), face);
    painter.restore();
}

void ClipBarView::paintFace(QPainter& painter, double devicePixelRatio)
{
    painter.drawImage(QPointF(0, 0), background(devicePixelRatio));
    paintTiles(painter, devicePixelRatio);
}

// Keeps a single image and redraws it only when its key changes. The returned reference shows the
// new picture after a later rebuild, so use it at once.
QImage const& ClipBarView::background(double devicePixelRatio)
{
    auto look = m_model.look();
    QSizeF size = m_model.size();
    double alpha = m_compositing ? look.alpha : 1.0;
    QColor titleColor = m_model.titleColor();
    QRectF button = m_model.flipButtonRect();
    QString title = m_model.barTitle().toUpper();
    QFont font = this->font();
    font.setPixelSize(12);
    font.setBold(false);
    font.setLetterSpacing(QFont::AbsoluteSpacing, 2);
    // Everything the drawing below depends on has to be part of this key, otherwise a stale image
    // would be returned.
    auto key = QStringLiteral("%1 %2 %3 %4 %5 %6 %7 %8 %9")
                   .arg(size.width())
                   .arg(size.height())
                   .arg(devicePixelRatio)
                   .arg(alpha)
                   .arg(look.barColor.rgba())
                   .arg(titleColor.rgba())
                   .arg(QStringLiteral("%1,%2,%3,%4").arg(button.x()).arg(button.y()).arg(button.width()).arg(button.height()))
                   .arg(font.key())
                   .arg(title);
    if (key == m_background.key && !m_background.image.isNull())
        return m_background.image;
    m_background.key = key;
    QImage image(QSize(int(std::ceil(size.width() * devicePixelRatio)), int(std::ceil(size.height() * devicePixelRatio))),
        QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(devicePixelRatio);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing | QPainter::SmoothPixmapTransform);
    QRectF bar(0, 0, size.width(), size.height());
    QColor fill = look.barColor;
    fill.setAlphaF(float(alpha));
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawRoundedRect(bar, 4, 4);
    // A bar that is almost transparent gets no outline, which would otherwise stay visible as an
    // empty frame.
    if (alpha > 0.05) {
        painter.setPen(QPen(QColor(0, 0, 0, int(0.18 * 255)), 0.5));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(bar.adjusted(0.25, 0.25, -0.25, -0.25), 4, 4);
    }
    painter.setFont(font);
    painter.setPen(titleColor);
    painter.drawText(QRectF(0, 6, size.width(), 18), Qt::AlignHCenter | Qt::AlignTop, title);
    QColor symbol = titleColor;
    symbol.setAlphaF(0.6f);
    ClipBarSymbols::drawFlipArrows(painter, button.adjusted(4, 7, -4, 0), symbol, 2.2);
    // The painter must let go of the image before it is moved into the cache.
    painter.end();
    m_background.image = std::move(image);
    return m_background.image;
}

void ClipBarView::paintTiles(QPainter& painter, double devicePixelRatio)
{
    auto look = m_model.look();
    auto& cache = ClipSnapshotCache::shared();
    ClipSnapshotStyle style {look.textMagnification};
    QRectF visible(QPointF(0, 0), m_model.size());
    std::size_t painted = 0;
    // While any tile still grows or shrinks, smooth scaling waits for the row to rest.
    m_smoothScalesLeft = m_rowMoved ? 0 : smoothScalesPerFrame;
    // The line above used the flag left by the previous paint; from here drawSnapshot raises it
    // again for any tile whose width changed.
    m_rowMoved = false;
    m_tilesFiltered = 0;
    for (auto const& tile : m_model.tiles()) {
        // The badge reaches below and left of its tile.
        if (!visible.intersects(tile.rect.adjusted(-45, 0, 0, 12)))
            continue;
        ++painted;
        auto image = cache.snapshot(*tile.clip, ClipBarViewModel::snapshotSide, devicePixelRatio, style);
        // Whole device pixels, so that a settled picture is copied, not filtered, on every frame.
        int pixels = std::max(1, int(std::lround(tile.rect.width() * devicePixelRatio)));
        // At ratio 2, a left edge of 10.3 is 20.6 pixels, rounds to 21 and becomes 10.5 points.
        QPointF origin(std::round(tile.rect.left() * devicePixelRatio) / devicePixelRatio,
            std::round(tile.rect.top() * devicePixelRatio) / devicePixelRatio);
        m_tilesFiltered += !drawSnapshot(painter, image, tile.clip->id(), origin, pixels);
        // The badge goes over the ring, which would otherwise cross its number.
        if (tile.focused) {
            painter.setPen(QPen(look.focusColor, 3));
            painter.setBrush(Qt::NoBrush);
            painter.drawRoundedRect(tile.rect, 8, 8);
        }
        if (tile.badge)
            paintBadge(painter, font(), *tile.badge, tile.rect, look.focusColor);
    }
    cache.trimTo(painted + snapshotReserve, ClipBarViewModel::snapshotSide);
    ++m_frame;
    // Keeps scaled copies only for the tiles of this paint. If it ran as frame 7, its tiles carry
    // 7 and the counter is now 8, so 7 + 1 < 8 fails and they stay, while a tile last drawn in
    // frame 6 is dropped.
    m_scaled.removeIf([this](auto const& entry) { return entry.value().frame + 1 < m_frame; });
}

// Returns true when a copy of exactly the wanted width was drawn, false when the picture was
// filtered on the fly. The first slot holds the current copy and the second the one before it, so
// a tile that switches between two sizes needs no new scaling.
bool ClipBarView::drawSnapshot(QPainter& painter, QImage const& snapshot, QUuid const& id, QPointF origin, int pixels)
{
    auto& scaled = m_scaled[id];
    scaled.frame = m_frame;
    // The cache key changes with the picture's content, so copies of an older picture are thrown
    // away here and the half-size version is made anew.
    if (scaled.source != snapshot.cacheKey()) {
        scaled.source = snapshot.cacheKey();
        scaled.images = {};
        scaled.half = snapshot.scaled(snapshot.size() / 2, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
    // Settled means the same width as in the tile's previous paint. The new width is recorded only
    // after this comparison.
    bool settled = scaled.asked == pixels;
    scaled.asked = pixels;
    m_rowMoved = m_rowMoved || !settled;
    auto& images = scaled.images;
    if (images[1].width() == pixels)
        std::swap(images[0], images[1]);
    // The half-size version serves targets that fit in it, never larger ones: with a 400 pixel
    // snapshot, 150 comes from the half and 250 from the full picture.
    auto const& source = pixels <= scaled.half.width() ? scaled.half : snapshot;
    // When a tile goes from 200 to 240 pixels, the first paint marks the row as moved, the second
    // finds it settled but has no allowance, and the third may scale it. Other waiting tiles
    // follow one per paint.
    if (images[0].width() != pixels && settled && m_smoothScalesLeft > 0) {
        --m_smoothScalesLeft;
        // The old copy moves to the spare slot before its place is overwritten.
        images[1] = std::move(images[0]);
        images[0] = source.scaled(pixels, pixels, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        // Gives the copy the snapshot's ratio, so that its pixels map one to one onto the device.
        images[0].setDevicePixelRatio(snapshot.devicePixelRatio());
    }
    if (images[0].width() == pixels) {
        painter.drawImage(origin, images[0]);
        return true;
    }
    // A tile that grows or shrinks is filtered on the fly; it is scaled smoothly once it
    // keeps its size and a frame has room for it.
    double side = pixels / snapshot.devicePixelRatio();
    painter.drawImage(QRectF(origin, QSizeF(side, side)), source);
    return false;
}

void ClipBarView::mouseMoveEvent(QMouseEvent* event) { m_model.updateHoverAt(event->position()); }

void ClipBarView::leaveEvent(QEvent*) { m_model.updateHoverAt(std::nullopt); }

void ClipBarView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        m_model.click(event->position());
}

// The flip button is painted, not a widget of its own, so its tooltip is chosen here by position.
// Tooltip events count as handled even outside the button, where an open tip is hidden.
bool ClipBarView::event(QEvent* event)
{
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        if (m_model.flipButtonRect().contains(help->pos()))
            QToolTip::showText(help->globalPos(), m_model.flipButtonHelp(), this);
        else
            QToolTip::hideText();
        return true;
    }
    return QWidget::event(event);
}
