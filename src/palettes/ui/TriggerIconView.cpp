/*
 * Runs a trigger icon's window: placement, hover animation, mouse and drawing. The panel decides
 * where the window stands and what a press, drag or release means; the look supplies colours,
 * sizes and the hover scale, and a timer advances it only while it animates. The screen and the
 * window mask are drawn through the same paintIcon(), so the window's shape matches the picture.
 * Without a compositor, whatever changes the size, scale or look must therefore renew the mask as
 * well as repaint.
 */
#include "palettes/ui/TriggerIconView.h"

#include "model/PreferencesManager.h"
#include "platform/Screens.h"

#include <QBitmap>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>

#include <cmath>

namespace {

constexpr int framesPerSecond = 60;
QColor const clipboardOutline(0x6b, 0x4a, 0x2b);

QRectF centredSquare(QRectF const& area, double side)
{
    return {area.center().x() - side / 2, area.center().y() - side / 2, side, side};
}

}

TriggerIconView::TriggerIconView(TriggerIconPanel& panel, PreferencesManager& prefs, Desktop desktop)
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus)
    , m_panel(panel)
    , m_look(panel.iconType, prefs)
    , m_desktop(std::move(desktop))
{
    setAttribute(Qt::WA_ShowWithoutActivating);
    // Taken from m_desktop, because the parameter has already been moved from.
    setAttribute(Qt::WA_TranslucentBackground, m_desktop.compositing);
    setFocusPolicy(Qt::NoFocus);
    // Without tracking, Qt reports moves only while a button is down.
    setMouseTracking(true);
    setWindowTitle(TriggerIconPanel::letter(panel.iconType));
    m_animation.setTimerType(Qt::PreciseTimer);
    // Integer division makes this 16 ms, while each tick advances the look by a fixed 1/60 s,
    // however late the timer fires.
    m_animation.setInterval(1000 / framesPerSecond);
    connect(&m_animation, &QTimer::timeout, this, [this] { animate(); });
    // The settings announce a change before they make it: redraw on the next turn.
    m_settings = prefs.objectWillChange.sink([this] {
        // With this view as the context object, Qt drops the queued call if the view is destroyed
        // before its turn comes.
        QMetaObject::invokeMethod(this, [this] { settingsChanged(); }, Qt::QueuedConnection);
    });
}

TriggerIconView::~TriggerIconView() = default;

void TriggerIconView::setFrame(QRectF const& frame)
{
    // Rounds outwards to whole pixels, so nothing is cut off: a left edge at 10.4 with width 30
    // ends at 40.4 and becomes 10 to 41, 31 pixels wide.
    auto place = desktopRect(frame, mainScreenGeometry()).toAlignedRect();
    // During a drag the window manager's answers trail the requests: Qt takes a late answer
    // for where the window stands and skips a request for that place, though the manager is
    // about to carry out a later one. A shown window is moved past Qt's idea of its place.
    if (isVisible() && m_desktop.moveWindow && place.size() == size())
        m_desktop.moveWindow(winId(), place.topLeft());
    else
        setGeometry(place);
    // The mask is rendered at the window's size, so it comes after the new geometry.
    updateMask();
}

QRectF TriggerIconView::mainScreenGeometry()
{
    auto* screen = QGuiApplication::primaryScreen();
    return screen ? QRectF(screen->geometry()) : QRectF();
}

void TriggerIconView::orderFront()
{
    // Asked before show(), after which the window would count as visible; the desktop hook needs a
    // shown window and runs each time the icon comes back from hidden.
    bool first = !isVisible();
    show();
    raise();
    if (first && m_desktop.keepOnEveryDesktop)
        m_desktop.keepOnEveryDesktop(winId());
}

void TriggerIconView::orderOut() { hide(); }

void TriggerIconView::settingsChanged()
{
    updateMask();
    update();
}

void TriggerIconView::updateMask()
{
    // Without a compositor the window takes the icon's shape, so nothing around the icon
    // hides what is below; with one the transparent pixels show through and the shadow too.
    if (m_desktop.compositing) {
        clearMask();
        return;
    }
    // A mask has one bit a pixel, so the threshold keeps or drops each soft edge pixel whole. It
    // uses the current hover scale, so the shape grows and shrinks with the icon.
    setMask(QBitmap::fromImage(render(m_look.scale()).createAlphaMask(Qt::ThresholdAlphaDither)));
}

QColor TriggerIconView::edgeColor() const
{
    if (m_look.style() == TriggerIconLook::Style::clipboard)
        return clipboardOutline;
    QColor fill = m_look.fillColor();
    // The edge colour lies under the whole icon and must be opaque, even where the look's fill is
    // translucent.
    fill.setAlphaF(1);
    return fill;
}

void TriggerIconView::setHovering(bool hovering)
{
    if (m_look.isHovering() == hovering)
        return;
    m_look.setHovering(hovering);
    // If the pointer turns back in mid-animation, the running timer carries on with the new hover
    // state.
    if (!m_animation.isActive())
        m_animation.start();
}

void TriggerIconView::animate()
{
    // Advancing comes before the check, so the last step is still masked and painted after the
    // timer stops.
    m_look.advance(1.0 / framesPerSecond);
    if (!m_look.isAnimating())
        m_animation.stop();
    updateMask();
    update();
}

void TriggerIconView::enterEvent(QEnterEvent*) { setHovering(true); }

void TriggerIconView::leaveEvent(QEvent*)
{
    setHovering(false);
    m_panel.pointerLeft();
}

void TriggerIconView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    // Moves and releases count only after a left press on this window, so the panel gets no drag
    // or mouse-up without a mouse-down.
    m_pressed = true;
    m_panel.mouseDown();
}

void TriggerIconView::mouseMoveEvent(QMouseEvent* event)
{
    if (m_pressed && (event->buttons() & Qt::LeftButton))
        m_panel.mouseDragged(screenPoint(event->globalPosition(), mainScreenGeometry()));
}

void TriggerIconView::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !m_pressed)
        return;
    // Cleared before the panel is told, so anything mouseUp() sets off finds the press already
    // over.
    m_pressed = false;
    m_panel.mouseUp();
}

void TriggerIconView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // Without a compositor the shape's soft edge blends into the icon's own edge colour.
    if (!m_desktop.compositing)
        painter.fillRect(rect(), edgeColor());
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    paintIcon(painter, m_look.scale());
}

QImage TriggerIconView::render(double scale) const
{
    QImage image(size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    paintIcon(painter, scale);
    return image;
}

void TriggerIconView::paintIcon(QPainter& painter, double scale) const
{
    QPointF centre = QRectF(rect()).center();
    // Scales about the window's centre instead of its corner: with the centre at 20 and scale 1.1,
    // a point at 10 moves to 20 - 11 = 9.
    painter.translate(centre);
    painter.scale(scale, scale);
    painter.translate(-centre);
    QRectF box = centredSquare(QRectF(rect()), m_look.iconSide());
    if (m_look.style() == TriggerIconLook::Style::clipboard)
        paintClipboard(painter, box);
    else
        paintCircle(painter, box);
}

void TriggerIconView::paintClipboard(QPainter& painter, QRectF const& box) const
{
    // The clipboard is laid out on a grid of 28 units, so it keeps its proportions at any size: a
    // side of 56 gives u = 2.
    double u = box.width() / 28;
    QRectF board = box.adjusted(3 * u, 2 * u, -3 * u, 0);
    painter.setPen(QPen(clipboardOutline, 1 * u));
    painter.setBrush(QColor(0xb0, 0x7d, 0x4a));
    painter.drawRoundedRect(board, 3 * u, 3 * u);
    // In grid units the board spans 3 to 25 across and 2 to 28 down, which puts the paper at 5.5
    // to 22.5 and 6 to 25.5.
    QRectF paper = board.adjusted(2.5 * u, 4 * u, -2.5 * u, -2.5 * u);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0xfb, 0xfa, 0xf5));
    painter.drawRect(paper);
    // Drawn after board and paper so that it lies on top: it spans 0 to 5 down, overlapping the
    // board's upper edge at 2.
    QRectF clip(box.center().x() - 5 * u, box.top(), 10 * u, 5 * u);
    painter.setPen(QPen(QColor(0x4d, 0x4d, 0x52), 0.8 * u));
    painter.setBrush(QColor(0xa9, 0xab, 0xb2));
    painter.drawRoundedRect(clip, 1.5 * u, 1.5 * u);
    // The letter sits under the clip, two points lower, tilted.
    paintLetter(painter, box.adjusted(0, 2 * u, 0, 0), TriggerIconLook::letterAngle);
}

void TriggerIconView::paintCircle(QPainter& painter, QRectF const& box) const
{
    QColor fill = m_look.fillColor();
    if (!m_desktop.compositing)
        fill.setAlphaF(1);
    if (m_desktop.compositing) {
        // A soft shadow below the circle, drawn as rings of fading black.
        painter.setPen(Qt::NoPen);
        for (int ring = 4; ring >= 1; --ring) {
            // Each ring has alpha 19 and the ellipses overlap, so the shadow darkens inwards from
            // about 7% black under one layer to about 27% under all four.
            painter.setBrush(QColor(0, 0, 0, static_cast<int>(0.3 * 255 / 4)));
            painter.drawEllipse(box.translated(0, 2).adjusted(-ring, -ring, ring, ring));
        }
    }
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawEllipse(box);
    paintLetter(painter, box, 0);
}

void TriggerIconView::paintLetter(QPainter& painter, QRectF const& box, double rotation) const
{
    QFont font = painter.font();
    font.setBold(true);
    // Qt does not accept a pixel size of zero or less, so a very small letter is held at 1.
    font.setPixelSize(std::max(1, static_cast<int>(std::lround(m_look.letterPixelSize()))));
    painter.save();
    painter.setFont(font);
    painter.setPen(m_look.letterColor());
    // Turns the letter about the centre of its box; save() and restore() keep the rotation, font
    // and pen from the caller.
    painter.translate(box.center());
    painter.rotate(rotation);
    painter.translate(-box.center());
    painter.drawText(box, Qt::AlignCenter, TriggerIconPanel::letter(m_look.type));
    painter.restore();
}
