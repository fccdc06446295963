/*
 * Declares the preference tabs as widgets, each holding the view-model it draws as a member, so a
 * model lives as long as its tab. A constructor builds the whole page; later updates come through
 * the inherited sync. Tabs whose model has work to do when the page appears override showEvent.
 */
#pragma once

#include "preferences/ClipBrowserTabModel.h"
#include "preferences/ClipPalettesTabModel.h"
#include "preferences/ExclusionListTabModel.h"
#include "preferences/GeneralTabModel.h"
#include "preferences/SystemTabModel.h"
#include "preferences/ui/SettingControls.h"

#include <QHash>
#include <QIcon>

class QCheckBox;
class QLineEdit;
class QListWidget;

// The five tabs, each drawing its view-model.
class SystemTabView final : public SettingsTab {
public:
    SystemTabView(PreferencesManager& prefs, SystemTabModel::Environment environment);
    SystemTabModel model;
};

class GeneralTabView final : public SettingsTab {
public:
    GeneralTabView(PreferencesManager& prefs, Alerts& alerts);
    GeneralTabModel model;

private:
    QCheckBox* savingSwitch(CheckboxBinding const& binding);
};

class ClipPalettesTabView final : public SettingsTab {
public:
    explicit ClipPalettesTabView(PreferencesManager& prefs);
    ClipPalettesTabModel model;
};

class ClipBrowserTabView final : public SettingsTab {
public:
    explicit ClipBrowserTabView(PreferencesManager& prefs);
    ClipBrowserTabModel model;

protected:
    void showEvent(QShowEvent* event) override;
};

class ExclusionListTabView final : public SettingsTab {
public:
    ExclusionListTabView(PreferencesManager& prefs, Scheduler& scheduler, ExclusionListTabModel::Scan scan,
        ExclusionListTabModel::Background background);
    ExclusionListTabModel model;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void fill();
    QIcon iconFor(QString const& name);
    QIcon placeholderIcon() const;
    // In bytes: 4 × 1,048,576 = 4,194,304. A file of exactly this size is still accepted.
    static constexpr qint64 largestIconFile = 4 << 20;
    QListWidget* m_list;
    // Keyed by the name asked for, not by the icon found, so several names can hold the same
    // fallback.
    QHash<QString, QIcon> m_icons;
    Cancellable m_listChanged;
};
