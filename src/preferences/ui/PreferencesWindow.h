/*
 * Declares the preferences window and the bundle of services it is built from. The window takes
 * the bundle by value and passes its parts on to the tabs, while the subscriptions it keeps as
 * members carry later changes in settings and navigation to them.
 */
#pragma once

#include "platform/Published.h"
#include "preferences/ExclusionListTabModel.h"
#include "preferences/SystemTabModel.h"

#include <QWidget>

#include <array>

class PreferencesManager;
class PreferencesNavigation;
class QTabWidget;
class Scheduler;
class SettingsTab;
class ClipPalettesTabView;

// The preferences: five tabs in a fixed 700 × 600 window, kept once made.
class PreferencesWindow final : public QWidget {
public:
    struct Services {
        PreferencesManager& prefs;
        PreferencesNavigation& navigation;
        Scheduler& scheduler;
        SystemTabModel::Environment system;
        ExclusionListTabModel::Scan scan = ExclusionListTabModel::standardScan();
        ExclusionListTabModel::Background background = ExclusionListTabModel::threadPool();
    };

    explicit PreferencesWindow(Services services);

    QTabWidget* tabs() const { return m_tabs; }
    // The index is the tab's position, 0 to 4, and is not checked.
    SettingsTab* tab(int index) const { return m_views[std::size_t(index)]; }
    void syncTabs();

private:
    QTabWidget* m_tabs;
    std::array<SettingsTab*, 5> m_views {};
    ClipPalettesTabView* m_palettes = nullptr;
    Cancellable m_changes;
    Cancellable m_reset;
    Cancellable m_selection;
};
