/*
 * Turns the settings and the pointer's state into what a trigger icon is painted with. Sizes and
 * colours are read from the preferences at each call, so a changed setting shows at the next
 * paint. Only the hover scale has state of its own: `setHovering` picks its target and `advance`
 * moves it there for as long as `isAnimating` holds.
 */
#include "palettes/TriggerIconLook.h"

#include "model/ColorLuminance.h"
#include "model/PreferencesManager.h"

#include <algorithm>
#include <cmath>
#include <numbers>

TriggerIconLook::TriggerIconLook(TriggerIconPanel::IconType type, PreferencesManager const& prefs)
    : type(type)
    , m_prefs(prefs)
{
}

TriggerIconLook::Style TriggerIconLook::style() const { return m_prefs.usesClipboardIconStyle() ? Style::clipboard : Style::circle; }

double TriggerIconLook::scaling() const { return TriggerIconPanel::usableScaling(m_prefs.triggerScaling()); }

double TriggerIconLook::iconSide() const { return (style() == Style::clipboard ? 28 : 24) * scaling(); }

double TriggerIconLook::letterPixelSize() const { return (style() == Style::clipboard ? 17 : 16) * scaling(); }

QColor TriggerIconLook::focusColor() const
{
    return type == TriggerIconPanel::IconType::history ? m_prefs.historyFocusColor() : m_prefs.archiveFocusColor();
}

QColor TriggerIconLook::letterColor() const
{
    if (style() == Style::clipboard || m_prefs.floatingIconStyle() == 0)
        return focusColor();
    return perceivedLuminance(m_prefs.backgroundColor()) > 0.58 ? QColor(Qt::black) : QColor(Qt::white);
}

QColor TriggerIconLook::fillColor() const
{
    QColor fill = m_prefs.backgroundColor();
    double alpha = m_prefs.triggerAlpha();
    // std::clamp would let NaN through, so an opacity that is not finite counts as opaque.
    fill.setAlphaF(static_cast<float>(std::isfinite(alpha) ? std::clamp(alpha, 0.0, 1.0) : 1.0));
    return fill;
}

void TriggerIconLook::setHovering(bool hovering)
{
    m_hovering = hovering;
    if (onMouseHover)
        onMouseHover(hovering);
}

bool TriggerIconLook::isAnimating() const
{
    double target = m_hovering ? hoverScale : 1.0;
    // Speed counts too: the underdamped spring can pass through its target while still moving.
    return std::abs(m_scale - target) > 0.0005 || std::abs(m_velocity) > 0.005;
}

void TriggerIconLook::advance(double seconds)
{
    double target = m_hovering ? hoverScale : 1.0;
    double omega = 2 * std::numbers::pi / springResponse;
    // Small fixed steps keep the spring stable whatever the frame rate.
    constexpr double step = 1.0 / 240;
    for (double left = seconds; left > 0; left -= step) {
        double dt = std::min(step, left);
        double acceleration = -omega * omega * (m_scale - target) - 2 * springDamping * omega * m_velocity;
        m_velocity += acceleration * dt;
        m_scale += m_velocity * dt;
    }
    if (!isAnimating()) {
        // Landing exactly on the target leaves no remainder for the next hover to start from.
        m_scale = target;
        m_velocity = 0;
    }
}
