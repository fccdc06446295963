/*
 * Decides at startup whether the saved clips may be opened, after a backup of them has been made.
 * Both gates let StartupHistoryBackup::prepare do the copying, ask the user where needed, and on a
 * yes move the result into startupInput and return true. A failure or a Quit returns false and
 * leaves startupInput alone. pruneOldBackups works from the receipt in startupInput, so it does
 * nothing until a gate has passed with one.
 */
#include "app/AppDelegate.h"

#include "model/FormatHelpers.h"
#include "model/PreferencesManager.h"
#include "platform/Bundle.h"
#include "platform/StringCatalog.h"
#include "platform/Workspace.h"
#include "store/ClipboardStore.h"
#include "store/ManagedBackupCatalog.h"

#include <QDir>
#include <QFileInfo>

#include <cstdio>
#include <stdexcept>

namespace {

// These are positions in the alerts' button lists, where 0 is Quit. A change in the order of the
// buttons must be made here too.
constexpr int confirmOpen = 1;
constexpr int confirmShowBackup = 2;

QString backupsFolder(ClipboardStore const& store)
{
    return store.applicationSupportFolder() + QStringLiteral("/BrimvaleOrlune Verified Backups");
}

// The release build's Flatpak data folder, where its saved clips live: the one place a
// private-testing build may start.
bool runsInReleaseContainer(QString const& applicationSupport, QString const& releaseIdentifier)
{
    // cleanPath drops a trailing slash and resolves "..", so the ending can be compared as text.
    // For the identifier org.example.App the folder must end in /.var/app/org.example.App/data.
    return QDir::cleanPath(applicationSupport).endsWith(QStringLiteral("/.var/app/") + releaseIdentifier + QStringLiteral("/data"));
}

// savingOn must be the value that also picks the button caption, because the text names that
// button.
QString confirmationText(StartupHistoryBackup::Receipt const& receipt, bool savingOn)
{
    return QStringLiteral("A byte-for-byte copy of ") + QString::number(receipt.manifest.entries.size())
        + QStringLiteral(" saved data files has been read back and checked.\n\nOriginal: ") + receipt.manifest.sourcePath
        + QStringLiteral("\n\nBackup: ") + receipt.directory + QStringLiteral("\n\n")
        + (savingOn ? QStringLiteral("Open Orlune to use your existing clips.")
                    : QStringLiteral("Save Clips when quitting is off. Choose Keep Saved Clips and Open to enable saving and load the existing clips safely. Quit leaves the original data unchanged."));
}

} // namespace

// The stricter gate: the bundle identifier, the data folder and the presence of saved files must
// all be right. Each failure is thrown, so that one handler reports them all.
bool AppDelegate::runPrivateTestingStartupGate()
{
    auto applicationSupport = clipboardStore.applicationSupportFolder();
    auto const& bundle = m_platform.bundle;
    auto releaseIdentifier = bundle.stringInfo(QStringLiteral("BVReleaseBundleIdentifier"));
    StartupHistoryBackup::Input input;
    try {
        // An empty release identifier is refused by itself, or it would match a bundle whose own
        // identifier is empty.
        if (releaseIdentifier.isEmpty() || bundle.identifier() != releaseIdentifier)
            throw concerning(StartupHistoryBackup::Failure(StartupHistoryBackup::Failure::unsupportedPath), bundle.identifier());
        if (!runsInReleaseContainer(applicationSupport, releaseIdentifier))
            throw concerning(StartupHistoryBackup::Failure(StartupHistoryBackup::Failure::unsupportedPath), applicationSupport);
        input = StartupHistoryBackup::prepare(clipboardStore.storeFolderURL(), backupsFolder(clipboardStore), clipboardStore.fileSystem(),
            [this](QString const& line) { reportBackupProblem(line); });
        // No receipt means there were no saved files to back up. Here that stops the start, while
        // the beta gate goes on with an empty history.
        if (!input.receipt)
            throw std::runtime_error((QStringLiteral("No saved files were found in the expected original container: ") + clipboardStore.storeFolderURL()
                + QStringLiteral(". This private candidate will not start an empty replacement session."))
                                         .toStdString());
    } catch (...) {
        showSavedClipsLoadFailureAlert(std::current_exception(),
            QStringLiteral("The safety backup could not be verified. Your saved history has not been loaded, cleared, or replaced.\n\n"));
        return false;
    }
    bool savingOn = m_prefs.saveClipsOnQuit();
    // Quit, as every answer but Open does.
    Alerts::Alert alert {.cancelButton = 0};
    alert.style = Alerts::Style::informational;
    alert.messageText = QStringLiteral("Saved clips backed up and verified");
    alert.informativeText = confirmationText(*input.receipt, savingOn);
    alert.buttons = {QStringLiteral("Quit"), savingOn ? QStringLiteral("Open Orlune") : QStringLiteral("Keep Saved Clips and Open"),
        QStringLiteral("Show Backup")};
    m_platform.host.activateIgnoringOtherApps();
    // Show Backup opens the folder and asks again; only Open leaves with true, and any other
    // answer ends in terminate.
    for (;;) {
        auto answer = m_platform.alerts.runModal(alert);
        if (answer == confirmShowBackup) {
            m_platform.workspace.revealInFileManager(input.receipt->directory);
            continue;
        }
        if (answer != confirmOpen)
            break;
        keepSavedClipsOnStartup = !savingOn;
        // The receipt moves along with the input, so input must not be read after this.
        startupInput = std::move(input);
        return true;
    }
    terminate();
    return false;
}

// Asks only if saved files exist and saving is off. With no files, or with saving already on, it
// passes without a question.
bool AppDelegate::runBetaStartupGate()
{
    StartupHistoryBackup::Input input;
    try {
        input = StartupHistoryBackup::prepare(clipboardStore.storeFolderURL(), backupsFolder(clipboardStore), clipboardStore.fileSystem(),
            [this](QString const& line) { reportBackupProblem(line); });
    } catch (...) {
        showSavedClipsLoadFailureAlert(std::current_exception());
        return false;
    }
    if (!input.receipt || m_prefs.saveClipsOnQuit()) {
        startupInput = std::move(input);
        return true;
    }
    // Quit, which leaves the saved clips as they are.
    Alerts::Alert alert {.cancelButton = 0};
    alert.style = Alerts::Style::informational;
    alert.messageText = QStringLiteral("Keep your saved clips?");
    alert.informativeText = QStringLiteral("Saving clips was off. Your saved files have been backed up and verified at ") + input.receipt->directory
        + QStringLiteral(". Keep Saved Clips enables saving and opens them; Quit leaves them unchanged.");
    alert.buttons = {QStringLiteral("Quit"), QStringLiteral("Keep Saved Clips")};
    m_platform.host.activateIgnoringOtherApps();
    if (m_platform.alerts.runModal(alert) != confirmOpen) {
        terminate();
        return false;
    }
    keepSavedClipsOnStartup = true;
    startupInput = std::move(input);
    return true;
}

void AppDelegate::pruneOldBackups()
{
    if (!startupInput || !startupInput->receipt)
        return;
    auto const& receipt = *startupInput->receipt;
    // The catalog works on the folder that holds the backups, the parent of the one just made: for
    // Backups/A it is Backups.
    ManagedBackupCatalog catalog(QFileInfo(receipt.directory).path(), clipboardStore.fileSystem(),
        [this](QString const& line) { reportBackupProblem(line); });
    catalog.prune(receipt);
}

// Prints every problem, but shows an alert for the first one only, and only in private-testing and
// beta builds.
void AppDelegate::reportBackupProblem(QString const& line)
{
    std::printf("⚠️ %s\n", line.toUtf8().constData());
    std::fflush(stdout);
    auto const& bundle = m_platform.bundle;
    if (m_backupProblemAlertShown || !(bundle.isPrivateTesting() || bundle.isBetaRelease()))
        return;
    // Set before the alert runs, so that a problem reported while it is up cannot open a second
    // one.
    m_backupProblemAlertShown = true;
    Alerts::Alert alert {.cancelButton = 0};
    alert.style = Alerts::Style::warning;
    alert.messageText = localizedString(QStringLiteral("alert.backupProblem.title"));
    alert.informativeText = formatWithValue(localizedString(QStringLiteral("alert.backupProblem.message")), line);
    m_platform.alerts.runModal(alert);
}
