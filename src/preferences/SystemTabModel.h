#pragma once

#include "preferences/SettingBindings.h"

#include <QString>

#include <functional>

class Alerts;
class PreferencesManager;
class Workspace;

// Login item, tray-icon setting, permission guidance, the folders behind the settings
// and the reset of every setting.
class SystemTabModel {
public:
    struct Environment {
        Alerts& alerts;
        Workspace& workspace;
        // The folder that holds one file per archive.
        QString archiveFolder;
        // The file the settings live in.
        QString settingsFile;
        std::function<void()> presentPermissionGuidance;
    };

    SystemTabModel(PreferencesManager& prefs, Environment environment);

    PreferencesManager& prefs() const { return m_prefs; }

    // A login item that cannot follow puts the switch back and says why.
    void setLaunchAtLogin(bool on);
    void setShowIconInDock(bool on);
    // No updater runs here: the distribution updates the package. The weekly update-check
    // switch therefore stands off and disabled, with this reason beside it.
    static constexpr bool canCheckForUpdatesAutomatically = false;
    static QString automaticUpdatesReason();

    void presentPermissionGuidance();
    void showArchiveFolder();
    void showSettingsFile();
    void checkForUpdatesNow();
    // Asks first; on yes every stored value goes and the defaults reach every subscriber.
    void resetToDefaults();

private:
    PreferencesManager& m_prefs;
    Environment m_environment;
};
