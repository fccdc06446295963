#pragma once

#include "preferences/SettingBindings.h"

#include <QString>

#include <span>
#include <vector>

class Alerts;
class PreferencesManager;

// History limit, capture and paste switches, preview text size, clip separator and the
// link-shortening service.
class GeneralTabModel {
public:
    GeneralTabModel(PreferencesManager& prefs, Alerts& alerts) : m_prefs(prefs), m_alerts(alerts) {}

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

    // Switching saving off deletes the saved history and archives and empties both, so
    // it asks first; Cancel leaves saving on. Switching it on asks nothing.
    void setSaveClipsOnQuit(bool on);

    // The link-shortening services, each tagged with the host name the setting stores.
    struct ShortenerOption {
        QString hostName;
        QString label;
    };
    static std::vector<ShortenerOption> shortenerOptions();
    // The place of the stored service among the options; none for a value none stands for.
    int selectedShortenerOption() const;
    void chooseShortenerOption(int index);

private:
    void setHistoryLimit(std::int64_t value);

    PreferencesManager& m_prefs;
    Alerts& m_alerts;
};
