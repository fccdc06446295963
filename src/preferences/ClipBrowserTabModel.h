#pragma once

#include "preferences/SettingBindings.h"

#include <QColor>

#include <span>

class PreferencesManager;

// The clip bar: gesture, open mode, timing, opacity, colours and tile sizes.
class ClipBrowserTabModel {
public:
    enum class Well { background, focus };

    explicit ClipBrowserTabModel(PreferencesManager& prefs);

    static std::span<CheckboxBinding const> checkboxes();
    static RadioBinding const openModeRadio;
    static std::span<SliderBinding const> timingSliders();
    // Base size and magnified size, each with its value in points. The magnification knob
    // stands at the magnified side the clip bar uses (a stored factor turned into points);
    // moving it stores points from 100 to 185.
    static std::span<SliderBinding const> sizeSliders();
    static double magnifiedSide(PreferencesManager const& prefs);
    static QString pointsText(double points);

    PreferencesManager& prefs() const { return m_prefs; }

    QColor color(Well well) const { return well == Well::background ? m_background : m_focus; }
    void pickColor(Well well, QColor const& color);

    // Each showing reads the colour keys again; after the first showing a well whose
    // colour changed writes it back through its setter.
    void tabShown();

private:
    QColor storedColor(Well well) const;
    void store(Well well, QColor const& color);

    PreferencesManager& m_prefs;
    QColor m_background;
    QColor m_focus;
    bool m_shownBefore = false;
};
