/*
 * Builds the English texts of the offer to move the app and runs the alerts that carry them. The
 * offer leads to the move, to an alert with the reasons, or to nothing; the reasons can lead to
 * the move as well, and a failed move ends in the failure alert. Alerts, settings and the move
 * itself are reached through the Platform passed in, while the static text functions need none of
 * it.
 */
#include "move-to-applications/ApplicationsInstallPrompt.h"

#include "platform/Alerts.h"
#include "platform/UserDefaults.h"

#include <QStringList>

namespace {

bool forExtensions(ApplicationsInstallConfiguration const& configuration)
{
    return configuration.strictness == ApplicationsInstallStrictness::requiredForExtensions;
}

QString const moveButton = QStringLiteral("Move to Applications");
// Shared by the offer and the reasons alert, so that declining reads the same in both.
QString const continueButton = QStringLiteral("Don't move — continue");

}

// The mover reads this same key before it offers anything. The identifier at the end keeps the
// answer separate for each app; a changed prefix would lose the answers stored so far.
QString ApplicationsInstallPrompt::skipPromptKey(QString const& bundleIdentifier)
{
    return QStringLiteral("moveNewAppToAppFolder.skipPrompt.") + bundleIdentifier;
}

QString ApplicationsInstallPrompt::title(ApplicationsInstallConfiguration const& configuration)
{
    auto const& name = configuration.displayName;
    return forExtensions(configuration) ? name + QStringLiteral(" works best from Applications")
                                        : QStringLiteral("Move ") + name + QStringLiteral(" to Applications?");
}

QString ApplicationsInstallPrompt::message(ApplicationsInstallConfiguration const& configuration, QString const& file)
{
    auto first = forExtensions(configuration)
        ? QStringLiteral("File manager actions and app extensions need the main app in ~/Applications.")
        : QStringLiteral("Most AppImage apps are best organized in the Applications folder and avoid certain issues there.");
    auto text = first + QStringLiteral("\n\nWould you like us to move ") + configuration.displayName + QStringLiteral(" there for you?");
    // The user sees which file would be copied and started from there.
    if (!file.isEmpty())
        text += QStringLiteral("\n\nFile to move: ") + file;
    return text;
}

QString ApplicationsInstallPrompt::reasons(ApplicationsInstallConfiguration const& configuration)
{
    // Five lines for recommended, six when extensions need the move.
    QStringList lines;
    lines << QStringLiteral("• Updates — update tools find and replace the app reliably in ~/Applications; running it from Downloads or the Desktop can block or confuse installing an update.");
    if (forExtensions(configuration))
        lines << QStringLiteral("• File manager actions — extensions look for the host app in ~/Applications.");
    lines << QStringLiteral("• Fewer duplicate copies — avoids confusion about which copy your desktop is running.")
          << QStringLiteral("• Launchers and desktop integration — the desktop opens and indexes the app from the expected place.")
          << QStringLiteral("• Not from a download — apps should not keep running from a removable drive or a marked download folder.")
          << QStringLiteral("• Backups and search — ~/Applications is where users and backup tools expect apps to live.");
    return lines.join(QLatin1Char('\n'));
}

void ApplicationsInstallPrompt::show(ApplicationsInstallConfiguration const& configuration, QString const& file)
{
    if (m_platform.activateIgnoringOtherApps)
        m_platform.activateIgnoringOtherApps();
    // Continuing without a move, which the check box may make the answer for good.
    Alerts::Alert alert {.cancelButton = 2};
    alert.messageText = title(configuration);
    alert.informativeText = message(configuration, file);
    // The order carries the meaning: the answer comes back as an index, 0 to move, 1 for the
    // reasons, 2 to continue, and cancelButton above must name the last of them.
    alert.buttons = {QStringLiteral("Yes, move to Applications"), QStringLiteral("Tell me why it's a good idea"), continueButton};
    alert.suppressionButtonTitle = QStringLiteral("Don't ask again");
    auto answer = m_platform.alerts.runModalWithSuppression(alert);
    // The check box counts only together with the continue button. Ticked with button 1, say, it
    // is dropped and the reasons are shown.
    if (answer.button == 0)
        move(configuration);
    else if (answer.button == 1)
        showWhy(configuration);
    else if (answer.suppressed)
        m_platform.defaults.setBool(true, skipPromptKey(configuration.bundleIdentifier));
}

void ApplicationsInstallPrompt::showWhy(ApplicationsInstallConfiguration const& configuration)
{
    // Continuing without a move.
    Alerts::Alert alert {.cancelButton = 1};
    alert.messageText = QStringLiteral("Why Applications folder?");
    alert.informativeText = reasons(configuration);
    // There is no check box here, so continuing from this alert stores nothing and a later launch
    // can offer again.
    alert.buttons = {moveButton, continueButton};
    if (m_platform.alerts.runModal(alert) == 0)
        move(configuration);
}

void ApplicationsInstallPrompt::showFailure(ApplicationsInstallConfiguration const& configuration)
{
    Alerts::Alert alert {.cancelButton = 0};
    alert.messageText = QStringLiteral("Could not move to Applications");
    alert.informativeText = QStringLiteral("Linux would not copy ") + configuration.displayName
        + QStringLiteral(" into ~/Applications. Drag the app to Applications yourself, then open it from there.");
    alert.buttons = {QStringLiteral("OK")};
    m_platform.alerts.runModal(alert);
}

// Both alerts come through here. On success moveAndRelaunch may already have asked the app to
// quit, so only a false result leads to more work.
void ApplicationsInstallPrompt::move(ApplicationsInstallConfiguration const& configuration)
{
    if (!m_platform.moveAndRelaunch(configuration))
        showFailure(configuration);
}
