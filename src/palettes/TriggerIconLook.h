#pragma once

#include "palettes/TriggerIconPanel.h"

#include <QColor>

#include <functional>

class PreferencesManager;

// How a trigger icon is drawn now: its style, sizes and colours from the settings, and the
// hover scale, which follows the pointer on a spring.
class TriggerIconLook {
public:
    enum class Style { clipboard, circle };

    static constexpr double hoverScale = 1.1;
    static constexpr double letterAngle = 348;
    static constexpr double springResponse = 0.3;
    static constexpr double springDamping = 0.825;

    TriggerIconLook(TriggerIconPanel::IconType type, PreferencesManager const& prefs);

    TriggerIconPanel::IconType const type;

    Style style() const;
    // The settings' scaling as the drawing can use it.
    double scaling() const;
    // The picture's side: the clipboard or the circle, before the hover scale.
    double iconSide() const;
    double letterPixelSize() const;
    QColor letterColor() const;
    // The circle's fill (the background colour at the trigger opacity).
    QColor fillColor() const;
    QColor focusColor() const;

    bool isHovering() const { return m_hovering; }
    void setHovering(bool hovering);
    std::function<void(bool)> onMouseHover;

    // The current hover scale; moves towards its target with `advance`.
    double scale() const { return m_scale; }
    bool isAnimating() const;
    void advance(double seconds);

private:
    PreferencesManager const& m_prefs;
    bool m_hovering = false;
    double m_scale = 1.0;
    double m_velocity = 0.0;
};
