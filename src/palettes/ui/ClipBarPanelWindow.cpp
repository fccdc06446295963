/*
 * Puts the bar in a window that bypasses the window manager and drives it from a timer. Showing it
 * settles whether a compositor runs, shapes the window and starts the ticks; each tick advances
 * the model, compares what would be drawn with the last frame and asks for a paint only on a
 * difference or a pending smooth scale. Hiding stops the timer and forgets the last frame. The
 * window paints the margins and the shadow, its child view the bar itself.
 */
#include "palettes/ui/ClipBarPanelWindow.h"

#include "palettes/ClipBarPanel.h"
#include "palettes/ui/ClipBarView.h"
#include "palettes/ui/RoundedWindowMask.h"
#include "platform/ui/WindowPictures.h"

#include <QDataStream>
#include <QIODevice>
#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <QScreen>

namespace {

constexpr int outlineRadius = 20;
constexpr int viewTop = (ClipBarPanel::panelHeight - int(ClipBarViewModel::barHeight)) / 2;
// 1000 / 16 gives about 62 ticks a second.
constexpr int tickMilliseconds = 16;

}

ClipBarPanelWindow::ClipBarPanelWindow(ClipBarPanel& panel, std::function<bool()> compositorRunning)
    : QWidget(nullptr,
          Qt::Window | Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint | Qt::WindowStaysOnTopHint
              | Qt::WindowDoesNotAcceptFocus)
    , m_panel(panel)
    , m_compositorRunning(std::move(compositorRunning))
{
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_TranslucentBackground);
    setFocusPolicy(Qt::NoFocus);
    setWindowTitle(QStringLiteral("orlune-clip-bar"));
    // Must exist before the first resize event, which places it without a null check.
    m_view = new ClipBarView(panel.view(), this);
    m_tick.setTimerType(Qt::PreciseTimer);
    m_tick.setInterval(tickMilliseconds);
    connect(&m_tick, &QTimer::timeout, this, [this] { tick(); });
}

ClipBarPanelWindow::~ClipBarPanelWindow() = default;

std::optional<QRect> ClipBarPanelWindow::mainScreenVisibleFrame() const
{
    auto* screen = QGuiApplication::primaryScreen();
    if (!screen)
        return std::nullopt;
    return screen->availableGeometry();
}

void ClipBarPanelWindow::setFrame(QRect const& frame) { setGeometry(frame); }

void ClipBarPanelWindow::orderFront()
{
    // Asked on every showing and before the mask and the view, which both depend on the answer. An
    // unset function counts as no compositor.
    m_compositing = m_compositorRunning && m_compositorRunning();
    m_view->setCompositing(m_compositing);
    applyRoundedMask();
    show();
    raise();
    // Brings the model up to date at once instead of one interval later.
    tick();
    m_tick.start();
}

void ClipBarPanelWindow::orderOut() { hide(); }

void ClipBarPanelWindow::hideEvent(QHideEvent* event)
{
    m_tick.stop();
    WindowPictures::setMoving(*this, false);
    // An empty record equals no real state, so the first tick after the next showing asks for a
    // paint.
    m_lastFrame.clear();
    m_panel.view().updateHoverAt(std::nullopt);
    QWidget::hideEvent(event);
}

void ClipBarPanelWindow::resizeEvent(QResizeEvent* event)
{
    m_view->setGeometry(0, viewTop, width(), int(ClipBarViewModel::barHeight));
    applyRoundedMask();
    QWidget::resizeEvent(event);
}

void ClipBarPanelWindow::applyRoundedMask() { applyRoundedWindowMask(*this, m_compositing, outlineRadius); }

void ClipBarPanelWindow::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    auto& model = m_panel.view();
    QRectF bar(0, viewTop, width(), ClipBarViewModel::barHeight);
    if (!m_compositing) {
        // Nothing behind shows through: the margins take the bar's colour, or the window's
        // while the bar turns, so that the turn reads as one.
        painter.fillRect(rect(), model.isFlipping() ? palette().color(QPalette::Window) : model.look().barColor);
        return;
    }
    if (model.isFlipping())
        return;
    // A soft shadow 3 points below the bar, its strength following the bar's opacity.
    double strength = std::min(model.look().alpha * 0.35, 0.35);
    painter.setPen(Qt::NoPen);
    // Each ring adds a fifth of the strength, so the shadow darkens towards the bar: at 0.35 a
    // ring has alpha int(17.85) = 17, and the area inside the smallest ring receives all five.
    for (int ring = 5; ring >= 1; --ring) {
        painter.setBrush(QColor(0, 0, 0, int(255 * strength / 5)));
        painter.drawRoundedRect(bar.translated(0, 3).adjusted(-ring, -ring, ring, ring), 4 + ring, 4 + ring);
    }
}

bool ClipBarPanelWindow::changedSinceLastFrame()
{
    // Everything a frame is drawn from, in a few hundred bytes: a bar that stands still
    // under a still pointer costs a comparison, not a paint.
    auto& model = m_panel.view();
    // Whatever else a frame comes to depend on must be streamed in here too, or its change alone
    // would not cause a paint.
    QByteArray state;
    QDataStream out(&state, QIODevice::WriteOnly);
    auto const& engine = *model.engine();
    out << engine.topClipIndex << model.flipRotation() << model.barTitle() << qint64(model.orderedClips().size());
    if (!model.orderedClips().empty())
        out << quintptr(model.orderedClips().back().get()) << quintptr(model.orderedClips().front().get());
    auto look = model.look();
    out << look.alpha << look.barColor << look.focusColor << look.textMagnification << m_compositing;
    for (auto const& frame : engine.frames)
        out << frame.originX << frame.originY << frame.width;
    if (state == m_lastFrame)
        return false;
    m_lastFrame = std::move(state);
    return true;
}

void ClipBarPanelWindow::tick()
{
    m_panel.view().tick();
    // The comparison stays on the left: it also stores the new state, and the short circuit would
    // skip that if a pending scale were tested first.
    bool moving = changedSinceLastFrame() || m_view->owesSmoothScales();
    if (moving)
        update();
    WindowPictures::setMoving(*this, moving);
}
