/*
 * Shows a clip's content in a frameless window that slides out from behind the left edge of the
 * browser window. The frame asked for is kept in m_frame, while placeVisiblePart() gives the real
 * window only the part left of the browser, so the two can differ. setFrame() jumps there;
 * slideIn() and slideOut() go through animate(), which first ends any slide still running. The
 * window appears only when it is placed after attach().
 */
#include "browsers/ui/DrawerPanelWidget.h"

#include "browsers/DrawerController.h"
#include "model/ClipboardItem.h"
#include "platform/ui/WindowPictures.h"
#include "store/ClipTitles.h"

#include <QApplication>
#include <QCursor>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace {

// Text shown in the drawer is laid out only as far as it can show.
constexpr int previewCharacters = 4000;
// Used for the layout and again for the title's room, which must agree.
constexpr int contentMargin = 18;

// Mixes position and size separately, each rounded: x from 100 to 50 at t = 0.5 gives 75.
QRect interpolated(QRect const& a, QRect const& b, double t)
{
    auto mix = [t](int x, int y) { return static_cast<int>(std::lround(x + (y - x) * t)); };
    return {mix(a.x(), b.x()), mix(a.y(), b.y()), mix(a.width(), b.width()), mix(a.height(), b.height())};
}

}

DrawerPanelWidget::DrawerPanelWidget(QWidget* browserWindow, Scheduler& scheduler)
    : QWidget(browserWindow, Qt::Tool | Qt::FramelessWindowHint)
    , m_browserWindow(browserWindow)
    , m_layout(new QVBoxLayout(this))
    , m_replaced(scheduler)
{
    // Showing the drawer leaves the keyboard with the window that has it.
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Window);
    m_layout->setContentsMargins(contentMargin, contentMargin, contentMargin, contentMargin);
    m_layout->setSpacing(0);
}

DrawerPanelWidget::~DrawerPanelWidget()
{
    stopAnimation();
}

// The box is returned without a parent; setContent() gives it one by adding it to the layout. A
// null clip yields an empty title and preview.
QWidget* DrawerPanelWidget::makeDefaultContent(std::shared_ptr<ClipboardItem> const& clip)
{
    auto* box = new QWidget;
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(16);
    auto* title = new QLabel;
    title->setTextFormat(Qt::PlainText);
    QFont font = title->font();
    font.setPixelSize(12);
    title->setFont(font);
    title->setMargin(8);
    // One line, cut at the tail to the drawer's width; a long title never widens the drawer.
    title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    // Takes off the layout's margins and the label's own: 2 * 18 + 2 * 8 = 52 less than the
    // panel's width.
    int room = DrawerController::panelWidth - 2 * contentMargin - 2 * title->margin();
    title->setText(QFontMetrics(font).elidedText(clip ? shownClipTitle(*clip) : QString(), Qt::ElideRight, room));
    title->setBackgroundRole(QPalette::Base);
    title->setAutoFillBackground(true);
    layout->addWidget(title);
    auto* preview = new QPlainTextEdit;
    preview->setReadOnly(true);
    preview->setFocusPolicy(Qt::NoFocus);
    preview->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    preview->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // A clip without plain text shows its display title instead.
    if (clip)
        preview->setPlainText(clip->bestPlainText().value_or(clip->displayTitle()).left(previewCharacters));
    layout->addWidget(preview, 1);
    return box;
}

// The old content is hidden at once but handed to m_replaced rather than deleted here, since the
// change may come from one of its own handlers. A factory may return null, which leaves the drawer
// empty.
void DrawerPanelWidget::setContent(std::shared_ptr<ClipboardItem> const& clip)
{
    auto* next = m_makeContent ? m_makeContent(clip) : makeDefaultContent(clip);
    if (m_content) {
        m_layout->removeWidget(m_content);
        m_content->hide();
        m_replaced.release(std::unique_ptr<QWidget>(m_content));
    }
    m_content = next;
    if (m_content)
        m_layout->addWidget(m_content);
}

std::optional<QRect> DrawerPanelWidget::parentFrame() const
{
    if (!m_browserWindow)
        return std::nullopt;
    return m_browserWindow->frameGeometry();
}

// During a slide this is already the end frame, not what is on screen.
QRect DrawerPanelWidget::frame() const { return m_frame; }

void DrawerPanelWidget::attach()
{
    m_attached = true;
}

// The flag is cleared as well as the window hidden, so a later placement cannot show it again.
// Full opacity is restored for the next showing after a fade.
void DrawerPanelWidget::detach()
{
    m_attached = false;
    hide();
    setWindowOpacity(1.0);
}

// Qt emits finished only when an animation reaches its end, so the completion of a slide stopped
// here never runs. The moving mark is therefore taken back here too.
void DrawerPanelWidget::stopAnimation()
{
    if (m_animation) {
        m_animation->stop();
        delete m_animation;
        WindowPictures::setMoving(*this, false);
    }
    setWindowOpacity(1.0);
}

void DrawerPanelWidget::setFrame(QRect const& frame)
{
    stopAnimation();
    m_frame = frame;
    placeVisiblePart(frame);
}

void DrawerPanelWidget::placeVisiblePart(QRect const& rect)
{
    // Only what lies left of the browser window shows; the rest is "behind" it.
    QRect visible = rect;
    // A frame from x = 100, 300 wide, beside a browser at x = 300 is cut to a width of 200.
    if (auto parent = parentFrame())
        visible.setRight(std::min(rect.right(), parent->left() - 1));
    // A frame wholly behind the browser would be left with no width; one pixel column remains.
    if (visible.width() < 1)
        visible.setWidth(1);
    setGeometry(visible);
    if (!isVisible() && m_attached)
        show();
}

void DrawerPanelWidget::slideIn(QRect const& from, QRect const& to, double seconds)
{
    m_frame = to;
    setWindowOpacity(1.0);
    animate(from, to, seconds, false, {});
}

void DrawerPanelWidget::slideOut(QRect const& to, double seconds, std::function<void()> completion)
{
    // Read before m_frame is overwritten with the target.
    QRect from = m_frame;
    m_frame = to;
    animate(from, to, seconds, true, std::move(completion));
}

void DrawerPanelWidget::animate(QRect const& from, QRect const& to, double seconds, bool fading, std::function<void()> completion)
{
    stopAnimation();
    auto* animation = new QVariantAnimation(this);
    animation->setStartValue(0.0);
    animation->setEndValue(1.0);
    animation->setDuration(static_cast<int>(seconds * 1000));
    // Sliding in slows towards its end; sliding out gathers speed.
    animation->setEasingCurve(fading ? QEasingCurve::InCubic : QEasingCurve::OutCubic);
    connect(animation, &QVariantAnimation::valueChanged, this, [this, from, to, fading](QVariant const& value) {
        double t = value.toDouble();
        placeVisiblePart(interpolated(from, to, t));
        if (fading)
            setWindowOpacity(1.0 - t);
    });
    connect(animation, &QVariantAnimation::finished, this, [this, animation, completion = std::move(completion)] {
        // Only this slide's own pointer is cleared. The animation is still emitting its signal,
        // hence deleteLater(), and the completion comes last so that it can start another slide.
        if (m_animation == animation)
            m_animation = nullptr;
        animation->deleteLater();
        WindowPictures::setMoving(*this, false);
        if (completion)
            completion();
    });
    m_animation = animation;
    WindowPictures::setMoving(*this, true);
    // Placed before starting, so an attached drawer first appears at the slide's beginning.
    placeVisiblePart(from);
    animation->start();
}

QPoint DrawerPanelWidget::pointerLocation() const
{
    return QCursor::pos();
}

bool DrawerPanelWidget::isMenuOrPopoverActive() const
{
    // Counts popups and modal windows of the whole application, not just the drawer's.
    return QApplication::activePopupWidget() || QApplication::activeModalWidget();
}

void DrawerPanelWidget::paintEvent(QPaintEvent* event)
{
    QWidget::paintEvent(event);
    QPainter painter(this);
    QColor separator = palette().color(QPalette::Mid);
    separator.setAlphaF(0.45);
    QPen pen(separator, 8);
    painter.setPen(pen);
    painter.setRenderHint(QPainter::Antialiasing);
    // The 8-wide stroke is centred on its path, so an inset of 4 brings its outer side to the
    // window's edge.
    painter.drawRoundedRect(QRectF(rect()).adjusted(4, 4, -4, -4), 5, 5);
}
