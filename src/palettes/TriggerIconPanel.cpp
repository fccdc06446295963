/*
 * Keeps a trigger icon's place and decides what a press on it means. The frame held here is the
 * authority and the window, when there is one, is told of each change. A press starts as a click,
 * the first drag event turns it into a drag, and the release either stores the new origin or
 * toggles the browser.
 */
#include "palettes/TriggerIconPanel.h"

#include "model/PreferencesManager.h"
#include "platform/Screens.h"
#include "platform/UserDefaults.h"

#include <QVariantList>

#include <algorithm>
#include <cmath>

namespace {

constexpr double smallestScaling = 0.5;
constexpr double largestScaling = 4.0;

std::optional<double> finiteNumber(QVariant const& value)
{
    bool ok = false;
    double number = value.toDouble(&ok);
    if (!ok || !std::isfinite(number))
        return std::nullopt;
    return number;
}

}

TriggerIconPanel::TriggerIconPanel(IconType type, Context context)
    : iconType(type)
    , m_context(std::move(context))
{
    double s = side(m_context.prefs.triggerScaling());
    m_frame = QRectF(savedOrigin(type, m_context.prefs.defaults(), m_context.screens), QSizeF(s, s));
}

TriggerIconPanel::~TriggerIconPanel() = default;

QString TriggerIconPanel::letter(IconType type) { return type == IconType::history ? QStringLiteral("H") : QStringLiteral("A"); }

QString TriggerIconPanel::positionKey(IconType type)
{
    return QStringLiteral("triggerPoint_") + (type == IconType::history ? QStringLiteral("BrimvaleHistory.icns") : QStringLiteral("BrimvaleArchive.icns"));
}

QPointF TriggerIconPanel::savedOrigin(IconType type, UserDefaults const& defaults, Screens const& screens)
{
    auto stored = defaults.objectForKey(positionKey(type)).toList();
    if (stored.size() == 2) {
        auto x = finiteNumber(stored[0]);
        auto y = finiteNumber(stored[1]);
        if (x && y)
            return {*x, *y};
    }
    auto screen = screens.mainScreen();
    if (!screen)
        return {500, 500};
    auto v = screen->visibleFrame;
    // With y growing upward, bottom() is the top edge; the archive icon starts 40 below the
    // history icon.
    return {v.right() - 60, v.bottom() - (type == IconType::history ? 60 : 100)};
}

double TriggerIconPanel::usableScaling(double triggerScaling)
{
    // The negated comparison also catches NaN. Of usable values, 0.2 becomes 0.5 and 9 becomes 4.
    if (!(triggerScaling > 0) || !std::isfinite(triggerScaling))
        return 1.0;
    return std::clamp(triggerScaling, smallestScaling, largestScaling);
}

void TriggerIconPanel::setWindow(std::unique_ptr<Window> window)
{
    m_window = std::move(window);
    if (m_window)
        m_window->setFrame(m_frame);
}

void TriggerIconPanel::orderFront()
{
    m_visible = true;
    if (m_window)
        m_window->orderFront();
}

void TriggerIconPanel::orderOut()
{
    m_visible = false;
    if (m_window)
        m_window->orderOut();
}

void TriggerIconPanel::mouseDown() { isDragging = false; }

void TriggerIconPanel::mouseDragged(QPointF const& pointer) { dragToMouse(pointer); }

void TriggerIconPanel::mouseUp()
{
    // There is no distance threshold: a single drag event is enough to make this release save
    // instead of click.
    if (isDragging) {
        savePosition();
        isDragging = false;
        return;
    }
    if (m_context.prefs.mouseClickToOpen() || m_context.prefs.mouseClickToClose())
        performClickAction();
}

void TriggerIconPanel::dragToMouse(QPointF const& p)
{
    isDragging = true;
    double x = p.x() - m_frame.width() * 0.5;
    double y = p.y() - m_frame.height() * 0.5;
    if (auto screen = m_context.screens.mainScreen()) {
        auto v = screen->visibleFrame;
        // The lower bound is applied last, so an icon larger than the screen area keeps to its
        // left edge. With a width of 30 and a right edge of 1920, x stops at 1890.
        x = std::max(v.left(), std::min(x, v.right() - m_frame.width()));
        y = std::max(v.top(), std::min(y, v.bottom() - m_frame.height()));
    }
    setFrame(QRectF(x, y, m_frame.width(), m_frame.height()));
}

void TriggerIconPanel::setFrame(QRectF const& frame)
{
    m_frame = frame;
    if (m_window)
        m_window->setFrame(frame);
}

void TriggerIconPanel::savePosition()
{
    m_context.prefs.defaults().setObject(QVariantList {m_frame.x(), m_frame.y()}, positionKey(iconType));
}

void TriggerIconPanel::performClickAction()
{
    auto toggle = m_context.toggleBrowser ? m_context.toggleBrowser() : nullptr;
    if (!toggle)
        return;
    if (!m_context.prefs.mouseClickToOpen() && !m_context.prefs.mouseClickToClose())
        return;
    // Set before the call, so that whatever the toggle runs already finds hovering on hold.
    m_hoverWaitsForExit = true;
    toggle(iconType);
}
