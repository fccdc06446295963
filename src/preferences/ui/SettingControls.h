#pragma once

#include "preferences/SettingBindings.h"

#include <QColor>
#include <QWidget>

#include <functional>
#include <vector>

class QBoxLayout;
class QCheckBox;
class QLabel;
class QSlider;
class QToolButton;

// The controls every tab is made of. Each keeps a sync step that redraws it from the
// settings with its signals blocked, so that showing or syncing writes nothing.
class SettingControls {
public:
    explicit SettingControls(PreferencesManager& prefs) : m_prefs(prefs) {}

    QCheckBox* checkbox(CheckboxBinding const& binding);
    // Label, slider of the given width, the text `afterSlider` (when given) and, when the
    // binding has one, its value text.
    QWidget* sliderRow(SliderBinding const& binding, int labelWidth, int sliderWidth, bool labelled = true,
        QString const& afterSlider = {});
    QWidget* radioGroup(RadioBinding const& binding);
    QWidget* radioGroup(char const* const* keys, int count, std::function<int()> read, std::function<void(int)> write);
    // A swatch that opens the colour dialog with opacity.
    QToolButton* colorWell(std::function<QColor()> read, std::function<void(QColor const&)> pick);
    static QLabel* footer();

    void add(std::function<void()> sync) { m_syncs.push_back(std::move(sync)); }
    void syncAll();

private:
    PreferencesManager& m_prefs;
    std::vector<std::function<void()>> m_syncs;
};

// A tab: its layout, the controls' sync steps and the footer last.
class SettingsTab : public QWidget {
public:
    explicit SettingsTab(PreferencesManager& prefs);
    void sync() { controls.syncAll(); }

protected:
    void showEvent(QShowEvent* event) override;
    // Ends the tab with a flexible gap and the version footer.
    void finish();

    SettingControls controls;
    QBoxLayout* column;
};
