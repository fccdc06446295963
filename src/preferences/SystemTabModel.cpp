/*
 * Carries out the system preferences, using the alerts, workspace, paths and callback handed over
 * in the environment. Most methods pass a request straight on. The login item is undone when it
 * reports an error, and a reset runs only after a confirmation.
 */
#include "preferences/SystemTabModel.h"

#include "model/PreferencesManager.h"
#include "platform/Alerts.h"
#include "platform/StringCatalog.h"
#include "platform/Workspace.h"

#include <QDir>
#include <QFileInfo>
#include <QUrl>

SystemTabModel::SystemTabModel(PreferencesManager& prefs, Environment environment)
    : m_prefs(prefs)
    , m_environment(std::move(environment))
{
}

void SystemTabModel::setLaunchAtLogin(bool on)
{
    m_prefs.launchAtLogin = on;
    // Has to be read after the write above, as it tells whether that write succeeded.
    auto error = m_prefs.loginItemError();
    if (!error)
        return;
    // Put back before the alert, so the setting is already right while the modal message is open.
    // The error was fetched earlier and is the one from the attempted change.
    m_prefs.launchAtLogin = !on;
    m_environment.alerts.runModal({ localizedString(QStringLiteral("prefs.system.loginItemFailed")), *error, {}, 0, Alerts::Style::warning });
}

void SystemTabModel::setShowIconInDock(bool on) { m_prefs.showIconInDock = on; }

void SystemTabModel::presentPermissionGuidance()
{
    // The callback is optional, and calling an empty std::function would throw.
    if (m_environment.presentPermissionGuidance)
        m_environment.presentPermissionGuidance();
}

void SystemTabModel::showArchiveFolder()
{
    // A folder that cannot be made is still asked for: the file manager says what is wrong.
    QDir().mkpath(m_environment.archiveFolder);
    m_environment.workspace.openURL(QUrl::fromLocalFile(m_environment.archiveFolder));
}

// With no settings file yet there is nothing to select, so the folder meant to hold it is opened
// instead.
void SystemTabModel::showSettingsFile()
{
    QFileInfo file(m_environment.settingsFile);
    if (file.exists())
        m_environment.workspace.revealInFileManager(file.absoluteFilePath());
    else
        m_environment.workspace.openURL(QUrl::fromLocalFile(file.absolutePath()));
}

QString SystemTabModel::automaticUpdatesReason() { return localizedString(QStringLiteral("prefs.system.checkUpdatesWeeklyReason")); }

void SystemTabModel::checkForUpdatesNow()
{
    m_environment.alerts.runModal({ localizedString(QStringLiteral("prefs.system.updatesTitle")), localizedString(QStringLiteral("prefs.system.updatesMessage")), {}, 0,
        Alerts::Style::informational });
}

void SystemTabModel::resetToDefaults()
{
    // Cancel resets nothing.
    Alerts::Alert confirm { localizedString(QStringLiteral("prefs.system.resetDefaultsTitle")), localizedString(QStringLiteral("prefs.system.resetDefaultsMessage")),
        { localizedString(QStringLiteral("common.reset")), localizedString(QStringLiteral("common.cancel")) }, 1, Alerts::Style::warning };
    // Reset is button 0 here and Cancel is button 1, the reverse of the order in GeneralTabModel's
    // question about saving. Swapping the labels means changing this test and the index in the
    // alert too.
    if (m_environment.alerts.runModal(confirm) == 0)
        m_prefs.resetToDefaults();
}
