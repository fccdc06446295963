/*
 * Binds the clip bar's settings to controls and keeps a cached colour for each of its two wells.
 * Checkboxes, sliders and the radio group are static tables of member pointers into
 * PreferencesManager, so they hold no values themselves. Colours take another path: they are read
 * from the defaults one component at a time, cached here, and written through the
 * PreferencesManager setters. tabShown brings the cache back in line with the defaults.
 */
#include "preferences/ClipBrowserTabModel.h"

#include "model/FormatHelpers.h"
#include "palettes/ClipBarViewModel.h"
#include "platform/StringCatalog.h"
#include "platform/UserDefaults.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr CheckboxBinding switches[] = {
    { catalogKey("prefs.clipBrowser.openOnCommandEdge"), &PreferencesManager::browserOpenOnMouse },
    { catalogKey("prefs.clipBrowser.flipAnimation"), &PreferencesManager::flipAnimation },
};
char const* const openModeKeys[] = { catalogKey("prefs.clipBrowser.openCommandVHold"), catalogKey("prefs.clipBrowser.openCommandVV"),
    catalogKey("prefs.clipBrowser.openNoHotkey") };

SliderBinding const timing[] = {
    { catalogKey("prefs.clipBrowser.fadeInDelay"), &PreferencesManager::fadeInDelay, 0.1, 3.0, localizedCommonFadeSecondsFormat },
    { catalogKey("prefs.clipBrowser.fadeInDuration"), &PreferencesManager::fadeInDuration, 0.1, 3.0,
        localizedCommonFadeSecondsFormat },
    { catalogKey("common.opacity"), &PreferencesManager::clipBarAlpha, 0.0, 1.0, localizedCommonOpacityRangeFormat },
};
// The second row shows magnifiedSide instead of its own setting, because the stored value may be a
// factor while the knob's range is in points.
SliderBinding const sizes[] = {
    { catalogKey("prefs.clipBrowser.baseSizeClips"), &PreferencesManager::clipSize, 80, 150, &ClipBrowserTabModel::pointsText },
    { catalogKey("prefs.clipBrowser.magnificationClips"), &PreferencesManager::clipMagnification, 100, 185,
        &ClipBrowserTabModel::pointsText, &ClipBrowserTabModel::magnifiedSide },
};

// Builds a colour from three keys, the prefix followed by R, G or B. Alpha is not read and stays
// at full.
QColor opaque(UserDefaults const& defaults, QString const& prefix)
{
    auto component = [&](char c) {
        auto v = defaults.doubleForKey(prefix + QLatin1Char(c));
        // A stored 1.7 becomes 1.0 and -0.2 becomes 0.0. NaN and infinity become 0, since clamping
        // would let NaN through.
        return std::isfinite(v) ? float(std::clamp(v, 0.0, 1.0)) : 0.0f;
    };
    return QColor::fromRgbF(component('R'), component('G'), component('B'));
}

}

RadioBinding const ClipBrowserTabModel::openModeRadio { &PreferencesManager::clipBrowserOpenMode, openModeKeys, 3 };

std::span<CheckboxBinding const> ClipBrowserTabModel::checkboxes() { return switches; }
std::span<SliderBinding const> ClipBrowserTabModel::timingSliders() { return timing; }
std::span<SliderBinding const> ClipBrowserTabModel::sizeSliders() { return sizes; }

double ClipBrowserTabModel::magnifiedSide(PreferencesManager const& prefs)
{
    return ClipBarViewModel::magnifiedSideFor(ClipBarViewModel::clipSizeSetting(prefs.clipSize()),
        ClipBarViewModel::clipMagnificationSetting(prefs.clipMagnification()));
}

QString ClipBrowserTabModel::pointsText(double points)
{
    return formatWithValue(localizedString(QStringLiteral("prefs.clipBrowser.points")), std::int64_t(std::lround(points)));
}

// storedColor reads m_prefs, so m_prefs has to stay declared before the two colours.
ClipBrowserTabModel::ClipBrowserTabModel(PreferencesManager& prefs)
    : m_prefs(prefs)
    , m_background(storedColor(Well::background))
    , m_focus(storedColor(Well::focus))
{
}

QColor ClipBrowserTabModel::storedColor(Well well) const
{
    return opaque(m_prefs.defaults(), well == Well::background ? QStringLiteral("ClipBarColor") : QStringLiteral("FocusColor"));
}

void ClipBrowserTabModel::pickColor(Well well, QColor const& color)
{
    // An invalid colour or the one already shown causes no write.
    if (color.isValid() && color != this->color(well))
        store(well, color);
}

// Cache and setting change together here; setting only one of them would make the next tabShown
// see a difference.
void ClipBrowserTabModel::store(Well well, QColor const& color)
{
    if (well == Well::background) {
        m_background = color;
        m_prefs.setClipBarColor(color);
    } else {
        m_focus = color;
        m_prefs.setFocusColor(color);
    }
}

// The first showing only fills the cache. Later ones compare the defaults with the cache and touch
// just the wells that differ.
void ClipBrowserTabModel::tabShown()
{
    for (auto well : { Well::background, Well::focus }) {
        auto stored = storedColor(well);
        if (!m_shownBefore) {
            (well == Well::background ? m_background : m_focus) = stored;
        } else if (stored != color(well)) {
            // Passes the colour as read, so components out of range reach the setter already
            // clamped.
            store(well, stored);
        }
    }
    m_shownBefore = true;
}
