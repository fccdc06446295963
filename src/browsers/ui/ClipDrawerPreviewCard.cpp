#include "browsers/ui/ClipDrawerPreviewCard.h"

#include "browsers/DeferredRelease.h"

#include <QBoxLayout>
#include <QCoreApplication>
#include <QFontDatabase>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScrollBar>
#include <QTextCursor>
#include <QThreadPool>

#include <algorithm>

namespace {

// The pictures a card decodes are held to what a drawer can show at twice the density.
constexpr int pictureBound = 2 * ClipDrawerPreviewCard::maximumCardHeight;

QColor withAlpha(QColor colour, double alpha)
{
    colour.setAlphaF(alpha);
    return colour;
}

// The next piece of text to show: cut after a line break near its end when there is one,
// never between the halves of a surrogate pair.
qsizetype chunkEnd(QString const& text, qsizetype from, qsizetype chunk)
{
    qsizetype end = std::min(text.size(), from + chunk);
    if (end == text.size())
        return end;
    auto lineBreak = text.lastIndexOf(QLatin1Char('\n'), end - 1);
    if (lineBreak >= from + chunk / 2)
        return lineBreak + 1;
    if (text.at(end - 1).isHighSurrogate())
        --end;
    return end;
}

}

void ClipDrawerPreviewCard::swap(QBoxLayout& layout, ClipDrawerPreviewCard*& shown, ClipDrawerPreviewCard* next, int index,
    DeferredRelease& replaced)
{
    if (shown) {
        delete layout.replaceWidget(shown, next);
        // A card pressed opens an alert from its own handler; a tool's change that reaches the
        // drawer meanwhile must not take the card from under it.
        shown->hide();
        replaced.release(std::unique_ptr<ClipDrawerPreviewCard>(shown));
    } else {
        layout.insertWidget(index, next, 1);
    }
    shown = next;
}

ClipDrawerPreviewCard::ClipDrawerPreviewCard(ClipboardItem const* clip, double textMagnification, QWidget* parent)
    : QWidget(parent)
    , m_clip(clip)
    , m_textMagnification(textMagnification)
{
    setObjectName(QStringLiteral("previewCard"));
    setMaximumHeight(maximumCardHeight + 2 * shadowMargin);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    setCursor(Qt::PointingHandCursor);
    auto candidates = clip ? ClipPreview::pictureCandidates(*clip) : std::vector<QByteArray> {};
    if (ClipPreview::isLargePicture(candidates)) {
        m_preview.kind = ClipPreview::Kind::picture;
        decodeOnWorker(std::move(candidates));
        return;
    }
    pictureDecoded(ClipPreview::firstPicture(candidates, QSize(pictureBound, pictureBound)));
}

ClipDrawerPreviewCard::~ClipDrawerPreviewCard()
{
    // While QWidget takes the text block down the card is no longer one, and a focus change
    // then still moves the block's scroll bar and passes its viewport's events: both let go
    // of the card first.
    if (m_text) {
        m_text->viewport()->removeEventFilter(this);
        m_text->verticalScrollBar()->disconnect(this);
    }
}

void ClipDrawerPreviewCard::decodeOnWorker(std::vector<QByteArray> candidates)
{
    m_decoding = true;
    // The bytes share the clip's buffers; the card is only reached back on the main thread.
    QThreadPool::globalInstance()->start([candidates = std::move(candidates), card = QPointer<ClipDrawerPreviewCard>(this)]() mutable {
        auto picture = ClipPreview::firstPicture(candidates, QSize(pictureBound, pictureBound));
        QMetaObject::invokeMethod(QCoreApplication::instance(), [card = std::move(card), picture = std::move(picture)]() mutable {
            if (card)
                card->pictureDecoded(std::move(picture));
        }, Qt::QueuedConnection);
    });
}

void ClipDrawerPreviewCard::pictureDecoded(QImage picture)
{
    m_decoding = false;
    if (picture.isNull()) {
        m_preview = ClipPreview::withoutPicture(m_clip);
        if (m_preview.kind == ClipPreview::Kind::text)
            makeTextBlock(m_textMagnification);
    } else {
        m_preview.kind = ClipPreview::Kind::picture;
        m_preview.picture = std::move(picture);
    }
    update();
}

void ClipDrawerPreviewCard::makeTextBlock(double textMagnification)
{
    m_text = new QPlainTextEdit(this);
    m_text->setObjectName(QStringLiteral("previewText"));
    m_text->setReadOnly(true);
    // No caret: the drawer never takes the keyboard, and a blinking one would only distract.
    m_text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_text->setFrameShape(QFrame::NoFrame);
    m_text->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    m_text->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_text->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_text->viewport()->setAutoFillBackground(false);
    m_text->setStyleSheet(QStringLiteral("QPlainTextEdit { background: transparent; }"));
    m_text->document()->setDocumentMargin(0);
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPixelSize(ClipPreview::textPixelSize(textMagnification));
    font.setWeight(QFont::Normal);
    m_text->setFont(font);
    m_text->viewport()->installEventFilter(this);
    m_text->viewport()->setCursor(Qt::IBeamCursor);
    m_text->setGeometry(contentRect().toAlignedRect());
    m_text->show();
    showMoreText();
    // Only what the reader nears is laid out: the rest follows as the scroll bar gets close.
    auto* bar = m_text->verticalScrollBar();
    auto more = [this, bar] {
        if (m_shown < m_preview.text.size() && bar->value() >= bar->maximum() - bar->pageStep())
            showMoreText();
    };
    connect(bar, &QScrollBar::valueChanged, this, more);
    connect(bar, &QScrollBar::rangeChanged, this, more);
}

void ClipDrawerPreviewCard::showMoreText()
{
    auto const& text = m_preview.text;
    auto end = chunkEnd(text, m_shown, textChunk);
    if (end <= m_shown)
        return;
    QTextCursor cursor(m_text->document());
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(QStringView(text).mid(m_shown, end - m_shown).toString());
    m_shown = end;
}

QSize ClipDrawerPreviewCard::sizeHint() const { return {200, maximumCardHeight + 2 * shadowMargin}; }

QSize ClipDrawerPreviewCard::minimumSizeHint() const { return {2 * (shadowMargin + inset), smallestHeight + 2 * shadowMargin}; }

QRectF ClipDrawerPreviewCard::cardRect() const
{
    return QRectF(rect()).adjusted(shadowMargin, shadowMargin / 2.0, -shadowMargin, -shadowMargin * 1.5);
}

QRectF ClipDrawerPreviewCard::contentRect() const { return cardRect().adjusted(inset, inset, -inset, -inset); }

void ClipDrawerPreviewCard::paintShadow(QPainter& painter, QRectF const& card) const
{
    // A soft edge of rings, fading out over the radius, 4 points down.
    constexpr int rings = 10;
    painter.setPen(Qt::NoPen);
    for (int i = rings; i >= 1; --i) {
        double spread = i;
        double alpha = 0.25 * (1.0 - double(i) / (rings + 1)) / rings * 2.2;
        painter.setBrush(QColor(0, 0, 0, int(255 * alpha)));
        painter.drawRoundedRect(card.translated(0, 4).adjusted(-spread / 2, -spread / 2, spread / 2, spread / 2),
            cornerRadius + spread / 2, cornerRadius + spread / 2);
    }
}

void ClipDrawerPreviewCard::paintTitle(QPainter& painter, QRectF const& area) const
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPixelSize(20);
    font.setWeight(QFont::DemiBold);
    painter.setFont(font);
    QTextOption wrap(Qt::AlignLeft | Qt::AlignTop);
    wrap.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    QRectF const textArea = area.adjusted(4, 0, -4, 0);
    QRectF const used = painter.boundingRect(textArea, m_preview.text, wrap);
    // The tint hugs the text and its 4-point insets; an empty title keeps one line of it.
    QRectF back(area.topLeft(), QSizeF(std::min(area.width(), used.width() + 8), std::max(used.height(), QFontMetricsF(font).height())));
    painter.fillRect(back, withAlpha(palette().color(QPalette::Highlight), 0.18));
    painter.setPen(palette().color(QPalette::Text));
    painter.drawText(textArea, m_preview.text, wrap);
}

void ClipDrawerPreviewCard::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    QRectF const card = cardRect();
    paintShadow(painter, card);
    QPainterPath shape;
    shape.addRoundedRect(card, cornerRadius, cornerRadius);
    painter.fillPath(shape, palette().color(QPalette::Base));
    QRectF const content = contentRect();
    if (m_preview.kind == ClipPreview::Kind::picture) {
        QSizeF fitted = QSizeF(m_preview.picture.size()).scaled(content.size(), Qt::KeepAspectRatio);
        QRectF target(QPointF(), fitted);
        target.moveCenter(content.center());
        painter.drawImage(target, m_preview.picture);
    } else if (m_preview.kind == ClipPreview::Kind::title) {
        painter.save();
        painter.setClipRect(content);
        paintTitle(painter, content);
        painter.restore();
    }
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(withAlpha(palette().color(QPalette::Text), 0.08), 1));
    painter.drawPath(shape);
}

void ClipDrawerPreviewCard::resizeEvent(QResizeEvent*)
{
    if (m_text)
        m_text->setGeometry(contentRect().toAlignedRect());
}

void ClipDrawerPreviewCard::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && onPressed)
        onPressed();
}

bool ClipDrawerPreviewCard::eventFilter(QObject* watched, QEvent* event)
{
    // A click on the text that leaves nothing selected presses the card; a drag selects.
    if (m_text && watched == m_text->viewport() && event->type() == QEvent::MouseButtonRelease
        && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton && !m_text->textCursor().hasSelection() && onPressed) {
        onPressed();
    }
    return QWidget::eventFilter(watched, event);
}
