/*
 * Shows one clip large over the strip. The view owns the state: refresh() reads it, hides the
 * overlay or fills and raises it, and clicks only ask the view to close. Filling chooses between
 * picture and text, sets the title and then places the card, since its size depends on what it now
 * holds. The address of the clip last shown tells refresh() whether a fill is needed and
 * resizeEvent() whether there is a card to place.
 */
#include "palettes/ui/StripQuickLookOverlay.h"

#include "model/ImageScaling.h"
#include "palettes/AnimatedClipBrowserView.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

constexpr int maxBodyWidth = 500;
constexpr int maxBodyHeight = 400;
constexpr int cardInset = 16;
// The widest body and both insets need 500 + 2 * 16 = 532 pixels, so a full-width body still fits.
constexpr int cardMaxWidth = 540;

// The card's rounded, opaque ground; the overlay draws the backdrop around it.
class QuickLookCard final : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        // Read at each paint, so the ground follows a change between light and dark without a
        // refill.
        painter.setBrush(palette().color(QPalette::Window));
        painter.drawRoundedRect(QRectF(rect()), 12, 12);
    }
};

}

StripQuickLookOverlay::StripQuickLookOverlay(AnimatedClipBrowserView& view, QWidget* parent)
    : QWidget(parent)
    , m_view(view)
{
    m_card = new QuickLookCard(this);
    auto* layout = new QVBoxLayout(m_card);
    layout->setContentsMargins(cardInset, cardInset, cardInset, cardInset);
    layout->setSpacing(12);
    auto* header = new QHBoxLayout;
    header->addStretch();
    m_close = new QToolButton(m_card);
    m_close->setText(QStringLiteral("×"));
    m_close->setAutoRaise(true);
    m_close->setFocusPolicy(Qt::NoFocus);
    QFont closeFont = font();
    closeFont.setPixelSize(20);
    m_close->setFont(closeFont);
    // The overlay does not hide itself here; refresh() does that once the view no longer shows
    // quick look.
    connect(m_close, &QToolButton::clicked, this, [this] { m_view.closeQuickLook(); });
    header->addWidget(m_close);
    layout->addLayout(header);
    m_picture = new QLabel(m_card);
    m_picture->setAlignment(Qt::AlignCenter);
    layout->addWidget(m_picture, 0, Qt::AlignHCenter);
    m_text = new QPlainTextEdit(m_card);
    m_text->setReadOnly(true);
    m_text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // The keyboard stays with the strip: Space and Escape close the quick look.
    m_text->setFocusPolicy(Qt::NoFocus);
    QFont textFont = font();
    textFont.setPixelSize(13);
    m_text->setFont(textFont);
    m_text->setMaximumSize(maxBodyWidth, maxBodyHeight);
    layout->addWidget(m_text);
    m_title = new QLabel(m_card);
    QFont titleFont = font();
    titleFont.setPixelSize(11);
    m_title->setFont(titleFont);
    m_title->setAlignment(Qt::AlignCenter);
    layout->addWidget(m_title);
}

void StripQuickLookOverlay::refresh()
{
    bool shown = m_view.showQuickLook() && m_view.quickLookClip();
    if (!shown) {
        hide();
        // Forgetting the clip makes the next opening fill the card again, and keeps an old address
        // from matching a new clip that happens to get the same one.
        m_filledWith = nullptr;
        return;
    }
    if (m_filledWith != m_view.quickLookClip().get())
        fill();
    show();
    raise();
}

void StripQuickLookOverlay::fill()
{
    auto const& clip = *m_view.quickLookClip();
    // Kept for comparison only and not dereferenced, so it may outlive the clip it points to.
    m_filledWith = &clip;
    std::optional<QImage> picture;
    if (clip.thumbnailData && clip.containsImage())
        picture = ImageScaling::decode(*clip.thumbnailData);
    // Text is asked for only when there is no picture, so at most one body shows; with neither,
    // the card holds just the title and the close button.
    auto text = picture ? std::nullopt : clip.plainText();
    m_picture->setVisible(picture.has_value());
    m_text->setVisible(text.has_value());
    if (picture) {
        // Fits the box in both directions: 1000 x 400 shrinks to 500 x 200, and 50 x 40 grows to
        // 500 x 400.
        auto fitted = picture->scaled(QSize(maxBodyWidth, maxBodyHeight), Qt::KeepAspectRatio, Qt::SmoothTransformation);
        m_picture->setPixmap(QPixmap::fromImage(fitted));
    }
    if (text)
        m_text->setPlainText(*text);
    m_title->setText(clip.displayTitle());
    // Secondary text in the palette of the moment, light or dark.
    auto titlePalette = m_title->palette();
    auto muted = m_card->palette().color(QPalette::WindowText);
    muted.setAlphaF(0.6f);
    titlePalette.setColor(QPalette::WindowText, muted);
    m_title->setPalette(titlePalette);
    placeCard();
}

void StripQuickLookOverlay::placeCard()
{
    m_card->setMaximumWidth(std::min(cardMaxWidth, width()));
    m_card->adjustSize();
    // The card never exceeds the overlay, whatever its layout asks for: in an overlay 300 pixels
    // wide it gets at most 300, not 540.
    auto size = m_card->sizeHint().boundedTo(QSize(std::min(cardMaxWidth, width()), height()));
    if (m_text->isVisible())
        size.setWidth(std::min(cardMaxWidth, width()));
    // Centred in the overlay: a 540 x 450 card in 800 x 600 lands at (130, 75).
    m_card->setGeometry(QRect(QPoint((width() - size.width()) / 2, (height() - size.height()) / 2), size));
}

void StripQuickLookOverlay::resizeEvent(QResizeEvent*)
{
    if (m_filledWith)
        placeCard();
}

void StripQuickLookOverlay::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath area;
    area.addRoundedRect(QRectF(rect()), 12, 12);
    painter.fillPath(area, QColor(0, 0, 0, 102));
}

void StripQuickLookOverlay::mousePressEvent(QMouseEvent* event)
{
    // A press that the card's children leave unhandled travels up to the overlay, so the position
    // has to tell the backdrop from the card.
    if (!m_card->geometry().contains(event->position().toPoint()))
        m_view.closeQuickLook();
}
