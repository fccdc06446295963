#pragma once

#include "preferences/SettingBindings.h"

#include <QColor>
#include <QString>

#include <span>

class PreferencesManager;

// Ways into the browsers, browser behaviour and the trigger icons' look.
class ClipPalettesTabModel {
public:
    enum class Well { archiveLetter, historyLetter, background };

    explicit ClipPalettesTabModel(PreferencesManager& prefs);

    static std::span<CheckboxBinding const> leftSwitches();
    static std::span<CheckboxBinding const> rightSwitches();
    static std::span<CheckboxBinding const> behaviourSwitches();
    static RadioBinding const doubleClickRadio;
    static RadioBinding const iconStyleRadio;
    static SliderBinding const sizeSlider;
    static SliderBinding const opacitySlider;
    static char const* const drawerOptionKeys[2];

    PreferencesManager& prefs() const { return m_prefs; }

    int drawerOption() const;
    void chooseDrawerOption(int option);

    QString fontSizeText() const;
    // On Return or leaving the field; the settings clamp to 9...24.
    void commitFontSize(QString const& text);

    // The background well exists only for the circle icon.
    bool showsBackgroundWell() const;

    QColor color(Well well) const;
    // A colour picked in a well: stored without its opacity.
    void pickColor(Well well, QColor const& color);
    // Reads the wells' colours from the settings again (after a reset).
    void reloadColors();

private:
    PreferencesManager& m_prefs;
    QColor m_archiveLetter;
    QColor m_historyLetter;
    QColor m_background;
};
