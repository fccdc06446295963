/*
 * Shows the clip strip as a frameless window on top of the others, paints it and passes input on
 * to the view model. The model holds the selection, scroll offset, hover and card scales; this
 * window turns them into rectangles, and pointer positions back into card indexes, through one set
 * of geometry helpers. A change in the model arrives through `viewChanged`, which repaints and
 * starts a frame timer that runs until the model has nothing left to animate. Whether a compositor
 * runs decides the shadow margin, the fade and the background, so it is settled each time the
 * strip comes forward.
 */
#include "palettes/ui/AnimatedClipBrowserPanelWindow.h"

#include "palettes/ClipBarSymbols.h"
#include "palettes/ui/RoundedWindowMask.h"
#include "palettes/ui/StripQuickLookOverlay.h"
#include "platform/StringCatalog.h"
#include "platform/ui/WindowPictures.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDrag>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>

#include <algorithm>
#include <cmath>

namespace {

constexpr int frameMilliseconds = 16;
constexpr int activationCheckDelayMs = 150;
constexpr double shadowMargin = 10;
constexpr double panelRadius = 12;
constexpr double cardRadius = 6;
// Pictures kept beyond those on screen, so that scrolling back draws nothing anew.
constexpr std::size_t snapshotReserve = 200;

QColor secondary(QPalette const& palette)
{
    auto color = palette.color(QPalette::WindowText);
    color.setAlphaF(0.6f);
    return color;
}

void drawMagnifier(QPainter& painter, QRectF const& rect, QColor const& color)
{
    painter.save();
    QPen pen(color, 1.6);
    pen.setCapStyle(Qt::RoundCap);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    double d = rect.width() * 0.68;
    painter.drawEllipse(QRectF(rect.left(), rect.top(), d, d));
    // The handle starts on the lens's rim: on the diagonal a circle's edge lies at about 0.85 of
    // its diameter from the corner of its box.
    painter.drawLine(QPointF(rect.left() + d * 0.85, rect.top() + d * 0.85), rect.bottomRight());
    painter.restore();
}

void drawClearSymbol(QPainter& painter, QRectF const& rect, QColor const& color)
{
    painter.save();
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    painter.drawEllipse(rect);
    QPen pen(Qt::white, 1.5);
    pen.setCapStyle(Qt::RoundCap);
    painter.setPen(pen);
    auto inner = rect.adjusted(rect.width() * 0.32, rect.height() * 0.32, -rect.width() * 0.32, -rect.height() * 0.32);
    painter.drawLine(inner.topLeft(), inner.bottomRight());
    painter.drawLine(inner.topRight(), inner.bottomLeft());
    painter.restore();
}

}

AnimatedClipBrowserPanelWindow::AnimatedClipBrowserPanelWindow(AnimatedClipBrowserPanel& panel, std::function<bool()> compositorRunning,
    std::function<void(WId)> requestActivation)
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
    , m_panel(panel)
    , m_compositorRunning(std::move(compositorRunning))
    , m_requestActivation(std::move(requestActivation))
{
    setWindowTitle(QStringLiteral("orlune-clip-strip"));
    setAttribute(Qt::WA_TranslucentBackground);
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(true);
    setAcceptDrops(true);
    // A coarse timer may drift by several percent of its interval, which would show as uneven
    // motion at 16 ms.
    m_frames.setTimerType(Qt::PreciseTimer);
    m_frames.setInterval(frameMilliseconds);
    connect(&m_frames, &QTimer::timeout, this, [this] { frame(); });
    m_quickLook = new StripQuickLookOverlay(panel.view(), this);
    m_quickLook->hide();
}

AnimatedClipBrowserPanelWindow::~AnimatedClipBrowserPanelWindow() = default;

std::optional<QRect> AnimatedClipBrowserPanelWindow::mainScreenVisibleFrame() const
{
    auto* screen = QGuiApplication::primaryScreen();
    if (!screen)
        return std::nullopt;
    return screen->availableGeometry();
}

void AnimatedClipBrowserPanelWindow::setFrame(QRect const& frame)
{
    // `frame` is the visible panel; the window is larger by the room its shadow needs. A panel of
    // 800 by 200 gets a window of 820 by 220 with a compositor and one of its own size without.
    // `contentRect` takes the same margin off again, so the two must agree.
    double margin = m_compositing ? shadowMargin : 0;
    setGeometry(frame.adjusted(-int(margin), -int(margin), int(margin), int(margin)));
}

void AnimatedClipBrowserPanelWindow::orderFront()
{
    // Stopping a fade before its end does not emit `finished`, so the interrupted fade's `done` is
    // not run and cannot put away the strip that is just being shown.
    if (m_fade) {
        // It goes on a later turn.
        m_fade->stop();
        m_fade = nullptr;
    }
    showMotion();
    bool compositing = m_compositorRunning && m_compositorRunning();
    if (compositing != m_compositing) {
        // The flag has to change before the frame is set again, because both `setFrame` and the
        // geometry read by the resize take their margin from it.
        m_compositing = compositing;
        setFrame(m_panel.frame());
    }
    // An interrupted fade leaves the window partly transparent, and a completed one leaves it at
    // zero.
    setWindowOpacity(1.0);
    applyRoundedMask();
    show();
    raise();
    activateWindow();
    setFocus();
    // Comes after show(), since `startFrames` does nothing while the window is hidden.
    viewChanged();
    if (!m_requestActivation)
        return;
    // A window manager may refuse a raise that does not come from the user; then the
    // desktop's activation request brings the strip forward with the keyboard.
    QPointer<AnimatedClipBrowserPanelWindow> self(this);
    QTimer::singleShot(activationCheckDelayMs, this, [self] {
        if (self && self->QWidget::isVisible() && !self->isActiveWindow())
            self->m_requestActivation(self->winId());
    });
}

void AnimatedClipBrowserPanelWindow::fadeOut(double seconds, std::function<void()> done)
{
    // Without a compositor the opacity has no visible effect, so there is nothing to wait for:
    // `done` runs at once, inside this call. On the other path it runs later from the event loop.
    // Hiding the window is not part of the fade in either case.
    if (!m_compositing || !QWidget::isVisible()) {
        done();
        return;
    }
    if (m_fade)
        m_fade->stop();
    m_fade = new QPropertyAnimation(this, "windowOpacity", this);
    m_fade->setDuration(int(seconds * 1000));
    // Starting from the present opacity lets a fade that replaces a running one continue without a
    // jump back to full.
    m_fade->setStartValue(windowOpacity());
    m_fade->setEndValue(0.0);
    m_fade->setEasingCurve(QEasingCurve::InQuad);
    connect(m_fade, &QPropertyAnimation::finished, this, [this, done = std::move(done)] {
        // Cleared before `showMotion` and `done`: the first reads it to tell whether the window
        // still moves, and the second may show the strip or start another fade, which must not
        // find the finished animation here.
        m_fade = nullptr;
        showMotion();
        done();
    });
    m_fade->start(QAbstractAnimation::DeleteWhenStopped);
    showMotion();
}

void AnimatedClipBrowserPanelWindow::orderOut() { hide(); }

void AnimatedClipBrowserPanelWindow::hideEvent(QHideEvent* event)
{
    // The timer stops first so that `showMotion` reports a still window. The hover is then taken
    // back from the model, or the strip would come up next time with a card still magnified.
    m_frames.stop();
    showMotion();
    model().updateMouseX(std::nullopt);
    if (auto hovered = model().hoveredIndex())
        model().hoverCard(*hovered, false);
    QWidget::hideEvent(event);
}

void AnimatedClipBrowserPanelWindow::resizeEvent(QResizeEvent* event)
{
    applyRoundedMask();
    // The strip's width follows from the window's, so the model has to learn it on each resize
    // before it can lay out and scroll the row correctly.
    model().setStripWidth(stripRect().width());
    m_quickLook->setGeometry(contentRect().toRect());
    QWidget::resizeEvent(event);
}

void AnimatedClipBrowserPanelWindow::applyRoundedMask() { applyRoundedWindowMask(*this, m_compositing, panelRadius); }

void AnimatedClipBrowserPanelWindow::viewChanged()
{
    m_quickLook->refresh();
    update();
    startFrames();
}

// Can be called as often as wanted, from painting too. The check for a running timer matters
// because starting a QTimer again restarts its interval, and frequent calls could keep putting the
// next frame off.
void AnimatedClipBrowserPanelWindow::startFrames()
{
    // The edge scrolling asks for its own frames when it moves the row; resting at an end
    // of the row draws nothing.
    if (QWidget::isVisible() && !m_frames.isActive() && model().isAnimating()) {
        m_frames.start();
        showMotion();
    }
}

// The window counts as moving while either the frame timer or a fade runs. Nothing observes those
// two, so this has to be called after each of them starts or stops.
void AnimatedClipBrowserPanelWindow::showMotion() { WindowPictures::setMoving(*this, m_frames.isActive() || m_fade); }

void AnimatedClipBrowserPanelWindow::frame()
{
    // The model advances before the repaint is requested and is asked afterwards whether it goes
    // on, so the last step of an animation is painted too before the timer stops.
    model().advanceAnimations();
    update();
    if (!model().isAnimating()) {
        m_frames.stop();
        showMotion();
    }
}

// Geometry

QRectF AnimatedClipBrowserPanelWindow::contentRect() const
{
    double margin = m_compositing ? shadowMargin : 0;
    return QRectF(rect()).adjusted(margin, margin, -margin, -margin);
}

QRectF AnimatedClipBrowserPanelWindow::stripRect() const
{
    auto content = contentRect();
    double height = m_panel.view().stripHeight();
    // The strip is measured up from the bottom of the content. The filter bar is placed from the
    // strip's top in turn, so a change of the strip's height moves both.
    return QRectF(content.left(), content.bottom() - AnimatedClipBrowserPanel::bottomInset - height, content.width(), height);
}

QRectF AnimatedClipBrowserPanelWindow::filterBarRect() const
{
    auto strip = stripRect();
    double top = strip.top() - AnimatedClipBrowserPanel::filterBarHeight;
    return QRectF(strip.left() + 8, top + 4, strip.width() - 16, AnimatedClipBrowserPanel::filterBarHeight - 8);
}

QRectF AnimatedClipBrowserPanelWindow::filterClearButtonRect() const
{
    auto bar = filterBarRect();
    return QRectF(bar.right() - 12 - 16, bar.center().y() - 8, 16, 16);
}

// Works in three steps: the card's centre in the row, moved by the scroll offset into window
// coordinates, then its present shift and scale. The bottom edge stays on the baseline, so a card
// of 80 at scale 1.5 becomes 120 and gains all 40 upward, but 20 on each side. The inner maximum
// keeps the clamp's bounds in order, which std::clamp requires, even for a card wider than the
// row.
QRectF AnimatedClipBrowserPanelWindow::cardImageRect(int index)
{
    auto& view = model();
    auto strip = stripRect();
    double rowLeft = strip.left() - view.scrollOffset();
    double centerX = rowLeft + view.cardCenter(index) + view.displayedShift(index);
    double baseline = strip.bottom() - AnimatedClipBrowserView::rowInsetY - AnimatedClipBrowserView::numberHeight
        - AnimatedClipBrowserView::numberSpacing;
    double side = view.clipSize() * view.displayedScale(index);
    // A grown card at either end of the row stays inside it rather than under the panel's edge.
    double left = std::clamp(centerX - side / 2, rowLeft + 2, std::max(rowLeft + 2, rowLeft + view.rowWidth() - 2 - side));
    return QRectF(left, baseline - side, side, side);
}

std::optional<int> AnimatedClipBrowserPanelWindow::cardAt(QPointF position)
{
    auto strip = stripRect();
    if (!strip.contains(position))
        return std::nullopt;
    // Only the band of the slots counts as a card; the part of the strip above it and the inset
    // below the row's slots are told apart here and by the model's own index lookup.
    double slotBottom = strip.bottom() - AnimatedClipBrowserView::rowInsetY;
    if (position.y() < slotBottom - model().slotHeight())
        return std::nullopt;
    // The model looks cards up in row coordinates, so the scroll offset is added: 30 into the
    // strip with the row scrolled by 200 asks for position 230.
    return model().cardIndexAt(position.x() - strip.left() + model().scrollOffset());
}

// Painting

void AnimatedClipBrowserPanelWindow::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing | QPainter::SmoothPixmapTransform);
    paintBackground(painter);
    // The filter bar comes down from the top edge as it fades in, and goes back the same way.
    double presence = model().filterBarPresence();
    if (presence > 0.01) {
        painter.save();
        painter.setOpacity(presence);
        // The bar travels half its height in all: fully absent it sits that far up, and at a
        // presence of 0.5 a quarter of its height.
        painter.translate(0, -(1 - presence) * AnimatedClipBrowserPanel::filterBarHeight / 2);
        paintFilterBar(painter);
        painter.restore();
    }
    paintCards(painter);
    // Painting may have given a card a new target: keep the frames coming until it is there.
    startFrames();
}

void AnimatedClipBrowserPanelWindow::paintBackground(QPainter& painter)
{
    auto content = contentRect();
    auto fill = palette().color(QPalette::Window);
    // With no compositor there is no transparency to blend with, so the whole window is filled
    // opaquely and the rounded corners are left to the window mask.
    if (!m_compositing) {
        painter.fillRect(rect(), fill);
        return;
    }
    painter.setPen(Qt::NoPen);
    // Filled shapes laid over each other make the shadow: eight of them, from 8 units out to 1,
    // each with an alpha of 12 out of 255. Only the smallest area is covered by all eight, so the
    // shade deepens towards the panel to about 32 percent.
    for (int ring = int(shadowMargin) - 2; ring >= 1; --ring) {
        painter.setBrush(QColor(0, 0, 0, int(255 * 0.4 / (shadowMargin - 2))));
        painter.drawRoundedRect(content.adjusted(-ring, -ring, ring, ring), panelRadius + ring, panelRadius + ring);
    }
    fill.setAlphaF(0.94f);
    painter.setBrush(fill);
    painter.drawRoundedRect(content, panelRadius, panelRadius);
}

void AnimatedClipBrowserPanelWindow::paintFilterBar(QPainter& painter)
{
    auto bar = filterBarRect();
    auto background = palette().color(QPalette::Base);
    background.setAlphaF(0.8f);
    painter.setPen(Qt::NoPen);
    painter.setBrush(background);
    painter.drawRoundedRect(bar, 8, 8);
    auto muted = secondary(palette());
    drawMagnifier(painter, QRectF(bar.left() + 12, bar.center().y() - 6, 12, 12), muted);

    auto const& text = model().searchText();
    QFont font = this->font();
    font.setPixelSize(13);
    painter.setFont(font);
    // The right side gives up 36 units: 12 of padding, 16 for the clear button and 8 between text
    // and button. `filterClearButtonRect` has to change along with these numbers.
    QRectF textRect(bar.left() + 12 + 12 + 8, bar.top(), bar.width() - 12 - 12 - 8 - 12 - 24, bar.height());
    if (text.isEmpty()) {
        painter.setPen(palette().color(QPalette::PlaceholderText));
        painter.drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft, localizedString(QStringLiteral("browser.filterClips")));
    } else {
        painter.setPen(palette().color(QPalette::Text));
        QFontMetricsF metrics(font);
        // The end of a long filter stays in sight, with the caret after it.
        auto shown = metrics.elidedText(text, Qt::ElideLeft, textRect.width() - 4);
        painter.drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft, shown);
        // Measured on the shortened text, not the full one, so the caret stands where the drawing
        // ends. The 4 units held back from the elision leave room for it.
        double caretX = textRect.left() + metrics.horizontalAdvance(shown) + 1;
        painter.fillRect(QRectF(caretX, bar.center().y() - 8, 1, 16), palette().color(QPalette::Text));
        drawClearSymbol(painter, filterClearButtonRect(), muted);
    }
}

// Keeps at most two pictures, strong and weak, both for the current card side. A new side empties
// the cache, so a returned reference should not be held beyond the paint that asked for it.
QImage const& AnimatedClipBrowserPanelWindow::shadowImage(bool strong)
{
    double side = model().clipSize();
    if (side != m_shadowSide) {
        m_shadows.clear();
        m_shadowSide = side;
    }
    auto it = m_shadows.find(strong);
    if (it != m_shadows.end())
        return it->second;
    // Drawn once per side and strength, then scaled with its card.
    int radius = strong ? 5 : 2;
    double opacity = strong ? 0.35 : 0.15;
    double dpr = devicePixelRatioF();
    // Rounded up so that a fractional pixel ratio cuts nothing off: a side of 80 with radius 5 at
    // a ratio of 1.5 needs 135 pixels.
    int pixels = int(std::ceil((side + 2 * radius) * dpr));
    QImage image(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(dpr);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    QRectF card(radius, radius, side, side);
    // The opacity is shared among radius + 1 overlapping shapes: the strong shadow has six of
    // alpha 14, the weak one three of alpha 12. The card's own area gets them all and the outer
    // rim just one.
    for (int ring = radius; ring >= 0; --ring) {
        painter.setBrush(QColor(0, 0, 0, int(255 * opacity / (radius + 1))));
        painter.drawRoundedRect(card.adjusted(-ring, -ring, ring, ring), cardRadius + ring, cardRadius + ring);
    }
    return m_shadows.emplace(strong, std::move(image)).first->second;
}

void AnimatedClipBrowserPanelWindow::paintCards(QPainter& painter)
{
    auto& view = model();
    auto const& clips = view.filteredClips();
    auto strip = stripRect();
    double w = view.slotWidth();
    double offset = view.scrollOffset();
    int n = int(clips.size());
    // One card more on either side: a magnified neighbour reaches into the view.
    int first = std::max(0, int(std::floor((offset - AnimatedClipBrowserView::rowInsetX) / w)) - 1);
    // With a slot of 100, an inset of 10, an offset of 250 and a strip of 400, cards 1 to 7 are
    // painted. An empty list gives a last index of -1, so neither loop runs.
    int last = std::min(n - 1, int(std::floor((offset + strip.width() - AnimatedClipBrowserView::rowInsetX) / w)) + 1);
    painter.save();
    painter.setClipRect(strip);
    // Elevated cards wait for a second pass, or the plain neighbour painted next would cover their
    // edge. Among equal scales the stable sort keeps the row's order, so overlaps do not flicker
    // from frame to frame.
    std::vector<int> elevated;
    for (int i = first; i <= last; ++i) {
        auto look = view.cardLook(i);
        if (look.elevated)
            elevated.push_back(i);
        else
            paintCard(painter, i, look);
    }
    // The most grown card lies on top of its grown neighbours.
    std::stable_sort(elevated.begin(), elevated.end(), [&](int a, int b) { return view.displayedScale(a) < view.displayedScale(b); });
    for (int i : elevated)
        paintCard(painter, i, view.cardLook(i));
    painter.restore();
    // The limit follows the number of cards just painted: seven of them allow 207 pictures. When
    // none was painted the pictures are left alone.
    if (last >= first)
        view.trimSnapshots(std::size_t(last - first + 1) + snapshotReserve);
}

void AnimatedClipBrowserPanelWindow::paintCard(QPainter& painter, int index, AnimatedClipBrowserView::CardLook const& look)
{
    auto& view = model();
    auto rect = cardImageRect(index);
    // Taken back from the rectangle, so that picture, shadow, corner radius and number all follow
    // the size the card is really drawn at.
    double scale = rect.width() / view.clipSize();
    auto image = view.snapshot(index, devicePixelRatioF(), scale);
    // Has to match the radius in `shadowImage`: it tells how far the picture reaches beyond the
    // card, and another value here would scale the shadow out of line with it.
    int radius = look.strongShadow ? 5 : 2;
    auto const& shadow = shadowImage(look.strongShadow);
    double shadowSide = (view.clipSize() + 2 * radius) * scale;
    QRectF shadowRect(rect.center().x() - shadowSide / 2, rect.center().y() - shadowSide / 2 + 2, shadowSide, shadowSide);
    // Cards at rest are copied whole: scaling every one of them each frame costs the most.
    if (scale > 1.01) {
        painter.drawImage(shadowRect, shadow);
        painter.drawImage(rect, image);
    } else {
        // Drawn at a point, the shadow takes its size from the pixel ratio stored in it, so a
        // scale of up to 1.01 is treated as 1.
        painter.drawImage(shadowRect.topLeft(), shadow);
        painter.drawImage(rect.topLeft(), image);
    }
    if (look.selected) {
        QPen pen(view.focusColor(), 2.5);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(rect, cardRadius * scale, cardRadius * scale);
    }
    // The number fades in and out as the card grows past and shrinks below its threshold.
    double numberOpacity = std::clamp((scale - 1.2) / 0.05, 0.0, 1.0);
    // Up to a scale of 1.2 there is no number, at 1.225 it is half visible and from 1.25 on fully.
    if (numberOpacity > 0) {
        painter.save();
        painter.setOpacity(numberOpacity);
        QFont font = this->font();
        font.setPixelSize(9);
        font.setWeight(QFont::Medium);
        painter.setFont(font);
        painter.setPen(secondary(palette()));
        QRectF label(rect.center().x() - view.slotWidth() / 2, rect.bottom() + AnimatedClipBrowserView::numberSpacing,
            view.slotWidth(), AnimatedClipBrowserView::numberHeight);
        painter.drawText(label, Qt::AlignCenter, QString::number(index + 1));
        painter.restore();
    }
}

// Input

void AnimatedClipBrowserPanelWindow::keyPressEvent(QKeyEvent* event)
{
    auto& view = model();
    switch (event->key()) {
    case Qt::Key_Left: view.moveSelection(-1); break;
    case Qt::Key_Right: view.moveSelection(+1); break;
    case Qt::Key_Return:
    case Qt::Key_Enter: view.pasteSelectedClip(); break;
    case Qt::Key_Escape: view.handleEscape(); break;
    case Qt::Key_Space: view.toggleQuickLook(); break;
    case Qt::Key_Backspace: view.deleteBackward(); break;
    default: {
        auto text = event->text();
        // One key event can carry several characters, and all must be letters or digits. The test
        // for empty text is needed because std::all_of is true for an empty range, as with a bare
        // modifier key.
        bool alphanumeric = !text.isEmpty() && std::all_of(text.begin(), text.end(), [](QChar c) { return c.isLetterOrNumber(); });
        // Control and Meta combinations can carry a letter as well and must not end up in the
        // filter; Shift passes, so capitals can be typed.
        if (alphanumeric && !(event->modifiers() & (Qt::ControlModifier | Qt::MetaModifier)))
            view.appendTypedCharacters(text);
        break;
    }
    }
    event->accept();
}

void AnimatedClipBrowserPanelWindow::trackPointer(QPointF position)
{
    auto& view = model();
    auto strip = stripRect();
    if (strip.contains(position))
        view.updateMouseX(position.x() - strip.left() + view.scrollOffset());
    else
        view.updateMouseX(std::nullopt);
    // The position above changes with each move and drives the magnification, while hovering is
    // reported only when the card changes. The old card is left before the new one is entered, so
    // the model is not asked to hover two at once.
    auto card = cardAt(position);
    auto hovered = view.hoveredIndex();
    if (card == hovered)
        return;
    if (hovered)
        view.hoverCard(*hovered, false);
    if (card)
        view.hoverCard(*card, true);
}

void AnimatedClipBrowserPanelWindow::mouseMoveEvent(QMouseEvent* event)
{
    auto position = event->position();
    if (m_pressPosition && m_pressedCard && (event->buttons() & Qt::LeftButton)
        && (position.toPoint() - *m_pressPosition).manhattanLength() >= QApplication::startDragDistance()) {
        int card = *m_pressedCard;
        // The press is forgotten before the drag starts, because `startDrag` stays in an event
        // loop of its own until the drop; a release handled later must not paste the card that was
        // dragged.
        m_pressPosition.reset();
        m_pressedCard.reset();
        startDrag(card);
        return;
    }
    trackPointer(position);
}

void AnimatedClipBrowserPanelWindow::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    auto position = event->position();
    // Clearing the filter returns before a press is recorded, so the release that follows finds no
    // card and pastes nothing.
    if (model().showsFilterBar() && !model().searchText().isEmpty() && filterClearButtonRect().contains(position)) {
        model().clearFilter();
        return;
    }
    m_pressPosition = position.toPoint();
    m_pressedCard = cardAt(position);
}

void AnimatedClipBrowserPanelWindow::mouseReleaseEvent(QMouseEvent* event)
{
    // The press ends with any button's release, whatever comes of it. A paste needs the left
    // button and the same index at both ends, so sliding off a card before letting go cancels the
    // click.
    auto pressed = std::exchange(m_pressedCard, std::nullopt);
    m_pressPosition.reset();
    if (event->button() != Qt::LeftButton || !pressed || cardAt(event->position()) != pressed)
        return;
    auto const& clips = model().filteredClips();
    // The list may have become shorter between press and release, so the index is checked again
    // before use.
    if (std::size_t(*pressed) < clips.size())
        model().pasteClip(clips[std::size_t(*pressed)], false);
}

void AnimatedClipBrowserPanelWindow::leaveEvent(QEvent* event)
{
    model().updateMouseX(std::nullopt);
    if (auto hovered = model().hoveredIndex())
        model().hoverCard(*hovered, false);
    QWidget::leaveEvent(event);
}

void AnimatedClipBrowserPanelWindow::wheelEvent(QWheelEvent* event)
{
    // Touchpads report pixels; a plain wheel reports eighths of a degree, and halving makes its
    // usual notch of 120 into 60 pixels. A horizontal part wins over the vertical one, and the
    // sign is turned so that rolling towards the user moves the row forward.
    auto delta = event->pixelDelta().isNull() ? event->angleDelta() / 2 : event->pixelDelta();
    model().scrollBy(-(delta.x() != 0 ? delta.x() : delta.y()));
    // Scrolling puts another card under a pointer that has not moved, and no move event would tell
    // of it.
    trackPointer(event->position());
    event->accept();
}

void AnimatedClipBrowserPanelWindow::contextMenuEvent(QContextMenuEvent* event)
{
    auto card = cardAt(event->pos());
    auto const& clips = model().filteredClips();
    if (!card || std::size_t(*card) >= clips.size())
        return;
    // Copied out of the list before the menu opens: its event loop lets the clips change
    // meanwhile, and the index could then mean another clip.
    auto clip = clips[std::size_t(*card)];
    auto menu = makeCardMenu(*clip);
    QPointer<AnimatedClipBrowserPanelWindow> self(this);
    auto* chosen = menu->exec(event->globalPos());
    // The result is null when the menu closes without a choice. Otherwise the action's data holds
    // the number that `makeCardMenu` stored, which is turned back into the enumeration here.
    if (self && chosen)
        model().perform(AnimatedClipBrowserView::MenuAction(chosen->data().toInt()), clip);
}

std::unique_ptr<QMenu> AnimatedClipBrowserPanelWindow::makeCardMenu(ClipboardItem const& clip)
{
    auto menu = std::make_unique<QMenu>(this);
    for (auto const& item : model().cardMenu(clip)) {
        if (item.isSeparator) {
            menu->addSeparator();
            continue;
        }
        auto* action = menu->addAction(StringCatalog::shared().text(item.key));
        action->setData(int(item.action));
    }
    return menu;
}

void AnimatedClipBrowserPanelWindow::startDrag(int index)
{
    auto const& clips = model().filteredClips();
    if (std::size_t(index) >= clips.size())
        return;
    auto clip = clips[std::size_t(index)];
    auto* mime = new QMimeData;
    mime->setText(model().beginDrag(clip));
    QPointer<AnimatedClipBrowserPanelWindow> self(this);
    QDrag drag(this);
    drag.setMimeData(mime);
    auto image = model().snapshot(index, devicePixelRatioF());
    drag.setPixmap(QPixmap::fromImage(image).scaled(QSize(48, 48) * devicePixelRatioF(), Qt::KeepAspectRatio, Qt::SmoothTransformation));
    // Blocks until the drag is over. Drag and drop events for this same window arrive during the
    // call, so `performDrop` has already run when `dragEnded` is called below.
    drag.exec(Qt::MoveAction | Qt::CopyAction, Qt::MoveAction);
    if (!self)
        return;
    // Dropped on a card, elsewhere or nowhere: the drag is over either way.
    model().dragEnded();
    m_dropCard.reset();
}

void AnimatedClipBrowserPanelWindow::dragEnterEvent(QDragEnterEvent* event)
{
    if (!event->mimeData()->hasText())
        return;
    m_dropCard.reset();
    event->setDropAction(Qt::MoveAction);
    event->accept();
}

void AnimatedClipBrowserPanelWindow::dragMoveEvent(QDragMoveEvent* event)
{
    if (!event->mimeData()->hasText())
        return;
    auto position = event->position();
    // No ordinary mouse moves arrive during a drag, so the hover and magnification are fed from
    // here.
    trackPointer(position);
    auto card = cardAt(position);
    // A card is reported once on entry, not at each move over it. Going from card 3 to a gap and
    // back reports nothing new, while going from 3 to 4 and back to 3 reports each change.
    if (card && card != m_dropCard) {
        m_dropCard = card;
        auto const& clips = model().filteredClips();
        if (std::size_t(*card) < clips.size())
            model().dropEntered(*clips[std::size_t(*card)]);
    }
    event->setDropAction(Qt::MoveAction);
    event->accept();
}

void AnimatedClipBrowserPanelWindow::dragLeaveEvent(QDragLeaveEvent* event)
{
    // Forgetting the card lets the same one be reported again when the drag comes back into the
    // window.
    m_dropCard.reset();
    model().updateMouseX(std::nullopt);
    QWidget::dragLeaveEvent(event);
}

void AnimatedClipBrowserPanelWindow::dropEvent(QDropEvent* event)
{
    // No position is passed: the model has learned the cards passed over through `dropEntered`.
    model().performDrop();
    m_dropCard.reset();
    event->setDropAction(Qt::MoveAction);
    event->accept();
}
