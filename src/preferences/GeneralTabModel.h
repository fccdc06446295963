#pragma once

#include "preferences/SettingBindings.h"

#include <QString>

#include <span>

class PreferencesManager;

// History limit, capture and paste switches, preview text size, clip separator and the
// link-shortening service.
class GeneralTabModel {
public:
    explicit GeneralTabModel(PreferencesManager& prefs) : m_prefs(prefs) {}

    static std::span<CheckboxBinding const> checkboxes();
    static SliderBinding const textSizeSlider;
    static SliderBinding const delaySlider;
    static constexpr std::int64_t minimumHistoryLimit = 2;
    static constexpr std::int64_t maximumHistoryLimit = 1000;

    PreferencesManager& prefs() const { return m_prefs; }

    QString historyLimitText() const;
    // On Return or leaving the field; text that is no whole number changes nothing.
    void commitHistoryLimit(QString const& text);
    void stepHistoryLimit(int delta);

    // textMagnification × 100, cut toward zero.
    static int textSizePercent(double magnification);

    QString separator() const;
    // Stored exactly as typed, an empty text too.
    void setSeparator(QString const& text);

    // The one service the picker offers, and whether it is the one chosen.
    static QString shortenerOption();
    bool shortenerOptionSelected() const;
    void chooseShortenerOption();

private:
    void setHistoryLimit(std::int64_t value);

    PreferencesManager& m_prefs;
};
