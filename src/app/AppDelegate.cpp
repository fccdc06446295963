/*
 * Brings the application up, connects its parts and saves on the way out. Launch runs in a fixed
 * order: instance lock, start-up gates, the offer to move, loading the clips, and then the
 * monitors, hotkeys and windows that work on them. A step that fails before that point ends the
 * launch early through terminate. Later changes of settings arrive as posted steps, which are
 * skipped once the delegate is gone. Quitting writes the clips only if they were loaded.
 */
#include "app/AppDelegate.h"

#include "app/AppControlPermissionController.h"
#include "app/ClipboardMonitor.h"
#include "app/OtherInstanceLock.h"
#include "app/PasteEngine.h"
#include "app/StatusBarController.h"
#include "model/PreferencesManager.h"
#include "move-to-applications/ApplicationsInstallConfiguration.h"
#include "palettes/ClipSnapshotCache.h"
#include "platform/Accessibility.h"
#include "platform/Alerts.h"
#include "platform/Bundle.h"
#include "platform/Scheduler.h"
#include "platform/Sounds.h"
#include "platform/StringCatalog.h"
#include "store/ClipboardStore.h"

#include <cstdio>

namespace {

// Holds a plain pointer and owns nothing: launch sets it and the destructor clears it.
AppDelegate*& sharedDelegate()
{
    static AppDelegate* delegate = nullptr;
    return delegate;
}

void printLine(QString const& line)
{
    std::puts(line.toUtf8().constData());
    // Standard output is buffered in blocks when it goes to a pipe or a file, so without the flush
    // a line could appear much later.
    std::fflush(stdout);
}

constexpr int savedClipsFailureExitCode = 1;

}

AppDelegate::AppDelegate(Platform platform, PreferencesManager& prefs, ClipboardStore& store)
    : clipboardStore(store)
    , m_platform(std::move(platform))
    , m_prefs(prefs)
    , m_clipBarCommandReleaseMonitor(m_platform.eventMonitors, m_platform.scheduler)
    , m_archiveHotkeyPasteCoordinator(store, m_platform.scheduler, m_platform.sounds, nullptr, nullptr)
{
    // The paste engine is made here, ahead of the clipboard monitor and the hotkey manager. It is
    // handed those two during launch, by startClipboardMonitor and startHotkeys.
    m_pasteEngine = std::make_unique<PasteEngine>(
        PasteEngine::Platform {m_platform.general, m_platform.selection, m_platform.workspace, m_platform.keyEvents,
            m_platform.accessibility, m_platform.sounds, m_platform.scheduler},
        prefs, PasteEngine::OwnApplication {m_platform.processIdentifier, m_platform.bundle.identifier()});
    // The monitor is looked up at the time of the call because it is made late in the launch; a
    // request before that has no effect.
    m_pasteEngine->setShouldIgnoreNextCommandV = [this](bool value) {
        if (m_commandVMonitor)
            m_commandVMonitor->shouldIgnoreNextCommandV = value;
    };
    // The shared controller is fetched when guidance is needed, not here, so its maker may be
    // installed after this constructor has run.
    m_pasteEngine->onPresentAccessibilityGuidance = [] { AppControlPermissionController::shared().present(); };
    m_pasteEngine->hideOwnApplication = m_platform.hideOwnApplication;
    m_pasteEngine->canHideOwnApplication = m_platform.canHideOwnApplication;
}

AppDelegate::~AppDelegate()
{
    *m_alive = false;
    // Another delegate may have taken the place since; its pointer must stay.
    if (sharedDelegate() == this)
        sharedDelegate() = nullptr;
    // The objects that call back into this delegate go first, while the members they may still use
    // exist. The callbacks and plain pointers held by the remaining parts are cleared after that.
    m_mouseTriggerMonitor.reset();
    m_statusBarController.reset();
    m_clipBarPanel.reset();
    animatedBrowserPanel.reset();
    clipboardStore.onPersistenceStopped = nullptr;
    // This callback and onPasteString capture a bare this with no check that it is alive, so they
    // must not stay behind in the store.
    clipboardStore.onBeep = nullptr;
    clipboardStore.onPasteString = nullptr;
    m_archiveHotkeyPasteCoordinator.setDelegate(nullptr);
    m_archiveHotkeyPasteCoordinator.setHotkeyManager(nullptr);
    m_archiveHotkeyPasteCoordinator.stopListening();
    m_clipBarCommandReleaseMonitor.setDelegate(nullptr);
    m_clipBarCommandReleaseMonitor.stop();
    if (m_commandVMonitor)
        m_commandVMonitor->setDelegate(nullptr);
    if (m_hotkeyManager)
        m_hotkeyManager->setDelegate(nullptr);
    m_pasteEngine->setClipboardMonitor(nullptr);
    m_pasteEngine->setHotkeyManager(nullptr);
}

AppDelegate* AppDelegate::shared() { return sharedDelegate(); }

// The scheduler may run the function after this delegate has been destroyed. The handle made from
// m_alive does not keep the delegate alive; its lock then yields nothing, and the step is dropped
// before this is touched.
void AppDelegate::after(double seconds, std::function<void(AppDelegate&)> step)
{
    m_platform.scheduler.postAfter(seconds, [this, alive = Alive(m_alive), step = std::move(step)] {
        if (alive.lock())
            step(*this);
    });
}

// The same guard without a delay: the step runs from the scheduler and not inside the caller,
// which suits work that must wait until the current call has returned.
void AppDelegate::onMain(std::function<void(AppDelegate&)> step)
{
    m_platform.scheduler.post([this, alive = Alive(m_alive), step = std::move(step)] {
        if (alive.lock())
            step(*this);
    });
}

// Start-up

AppDelegate::Launch AppDelegate::applicationDidFinishLaunching()
{
    // While this is set, terminate just notes the wish to quit. Each return below therefore goes
    // through finish, which clears the flag and reports what was noted.
    m_launching = true;
    m_endedEarly = false;
    auto finish = [this] {
        m_launching = false;
        return m_endedEarly ? Launch::endedEarly : Launch::running;
    };
    // Set ahead of the gates, so code they run can already reach the delegate through shared.
    sharedDelegate() = this;
    // Sudden termination does not exist here: every quit goes through terminate.
    if (!terminateIfAnotherInstanceRuns())
        return finish();
    // Only while no other instance can be writing are unfinished saves surely abandoned.
    if (m_instanceLock)
        clipboardStore.removeStaleTemporaries();
    if (!runStartupGates())
        return finish();
    // Comes before the clips are opened, so the offer is answered before this process has loaded
    // any history.
    offerMoveToApplicationsFolder();
    if (!openSavedClips())
        return finish();
    // From here on saveOnQuit may write. A launch that ended earlier has no loaded history and
    // must not save an empty one over the files.
    m_historyWasLoaded = true;
    clipboardStore.onPersistenceStopped = [this, alive = Alive(m_alive)](std::exception_ptr error) {
        if (alive.lock())
            handlePersistenceStopped(error);
    };
    pruneOldBackups();
    startupInput.reset();
    createStatusBarController();
    // Applied directly so that the icon is right at once; the subscription on the next line
    // repeats it a little later and then follows changes.
    applyDockIconPreference(m_prefs.showIconInDock());
    follow<bool>(m_prefs.showIconInDock, [](AppDelegate& self, bool value) { self.applyDockIconPreference(value); });
    startClipboardMonitor();
    startHotkeys();
    m_archiveHotkeyPasteCoordinator.setDelegate(this);
    // Needs startHotkeys to have run, since the manager does not exist before it.
    m_archiveHotkeyPasteCoordinator.setHotkeyManager(m_hotkeyManager.get());
    m_commandVMonitor = std::make_unique<CommandVMonitor>(m_platform.eventMonitors, m_platform.accessibility,
        m_platform.keyEvents, m_platform.scheduler, m_prefs, this);
    subscribeToSettings();
    m_clipBarCommandReleaseMonitor.setDelegate(this);
    createClipBarPanel();
    // There is no self-update framework on Linux: distributions update packages.
    presentPermissionWindowWhenUntrusted();
    createTriggerIconsAtLaunch();
    setUpMouseTriggerMonitor();
    return finish();
}

// During launch the request is recorded with its exit code, and applicationDidFinishLaunching
// answers endedEarly for its caller to act on. Afterwards the host is asked to quit straight away.
// If several requests come, the last exit code stands.
void AppDelegate::terminate(int exitCode)
{
    if (m_launching) {
        m_endedEarly = true;
        m_exitCode = exitCode;
        return;
    }
    m_exitCode = exitCode;
    m_platform.host.terminate();
}

// There are three outcomes. With the lock obtained, or with no way to tell, launch goes on; when
// another instance holds it, the user is told and the launch ends with false.
bool AppDelegate::terminateIfAnotherInstanceRuns()
{
    auto result = OtherInstanceLock::acquire(m_platform.instanceLockPath);
    if (result.lock) {
        m_instanceLock = std::move(result.lock);
        return true;
    }
    if (!result.heldByAnother) {
        // Without a usable runtime folder there is no telling; the saved files still guard
        // themselves against another writer by their digests.
        printLine(QStringLiteral("⚠️ Cannot check for another running Orlune: ") + result.error);
        // m_instanceLock stays empty on this path, so launch leaves temporary files alone: they
        // might belong to an instance that could not be detected.
        return true;
    }
    Alerts::Alert alert {.cancelButton = 0};
    alert.style = Alerts::Style::informational;
    alert.messageText = localizedString(QStringLiteral("alert.otherInstance.title"));
    alert.informativeText = localizedString(QStringLiteral("alert.otherInstance.message"));
    alert.buttons = {localizedString(QStringLiteral("common.ok"))};
    m_platform.host.activateIgnoringOtherApps();
    m_platform.alerts.runModal(alert);
    terminate();
    return false;
}

// A bundle that is both private testing and beta has to pass both gates, the private one first. A
// bundle that is neither passes without being asked.
bool AppDelegate::runStartupGates()
{
    auto const& bundle = m_platform.bundle;
    if (bundle.isPrivateTesting() && !runPrivateTestingStartupGate())
        return false;
    return !bundle.isBetaRelease() || runBetaStartupGate();
}

// Gives no configuration for private testing, so no move is offered there. Beta and ordinary
// releases get different file names, "Brimvale Orlune Beta.AppImage" and
// "BrimvaleOrlune.AppImage", so that one does not take the other's place.
std::optional<ApplicationsInstallConfiguration> AppDelegate::moveOfferConfiguration(Bundle const& bundle)
{
    if (bundle.isPrivateTesting())
        return std::nullopt;
    auto name = bundle.isBetaRelease() ? QStringLiteral("Brimvale Orlune Beta") : QStringLiteral("BrimvaleOrlune");
    return ApplicationsInstallConfiguration::make(name, name + QStringLiteral(".AppImage"), std::nullopt,
        ApplicationsInstallStrictness::recommended, nullptr, bundle);
}

void AppDelegate::offerMoveToApplicationsFolder()
{
    auto configuration = moveOfferConfiguration(m_platform.bundle);
    if (configuration && m_platform.offerMoveToApplications)
        m_platform.offerMoveToApplications(*configuration);
}

bool AppDelegate::openSavedClips()
{
    try {
        // Whatever is thrown ends the launch before m_historyWasLoaded is set, so quitting
        // afterwards leaves the saved files as they are.
        clipboardStore.loadSavedClips(startupInput, keepSavedClipsOnStartup);
    } catch (...) {
        showSavedClipsLoadFailureAlert(std::current_exception());
        return false;
    }
    return true;
}

void AppDelegate::showSavedClipsLoadFailureAlert(std::exception_ptr error, QString const& lead)
{
    ClipboardStore::printReason(QStringLiteral("Orlune has not opened your saved clips"), error);
    Alerts::Alert alert {.cancelButton = 0};
    alert.style = Alerts::Style::warning;
    alert.messageText = QStringLiteral("Orlune has not opened your saved clips");
    // A lead given by the caller replaces the standard opening; the description of the error
    // follows in both cases.
    alert.informativeText = (lead.isEmpty() ? QStringLiteral("Your saved files could not be backed up or loaded safely. They have not been replaced with an empty history.\n\n") : lead)
        + ClipboardStore::localizedDescription(error);
    alert.buttons = {QStringLiteral("Quit")};
    m_platform.host.activateIgnoringOtherApps();
    m_platform.alerts.runModal(alert);
    // When this happens during launch, exit code 1 is recorded and the quit itself is left to the
    // caller of the launch.
    terminate(savedClipsFailureExitCode);
}

void AppDelegate::handlePersistenceStopped(std::exception_ptr error)
{
    // The alert is modal and would hold up the store inside its own callback, so it is shown from
    // a posted step instead.
    onMain([error](AppDelegate& self) { self.showSavingPausedAlert(error); });
}

void AppDelegate::showSavingPausedAlert(std::exception_ptr error)
{
    // Saving stays stopped until the next launch; one alert says so.
    if (m_savingPausedAlertShown)
        return;
    // Set before the alert runs: a second report that arrives while it is still open then finds
    // the flag and returns.
    m_savingPausedAlertShown = true;
    Alerts::Alert alert {.cancelButton = 0};
    alert.style = Alerts::Style::warning;
    alert.messageText = QStringLiteral("Saving clips is paused");
    alert.informativeText = QStringLiteral("Restart Orlune to reload your saved clips.\n\n") + ClipboardStore::localizedDescription(error);
    m_platform.alerts.runModal(alert);
}

void AppDelegate::createStatusBarController()
{
    // Both callbacks are set before the tray is considered, because the store needs them on
    // desktops without one too.
    clipboardStore.onBeep = [this] { m_platform.sounds.beep(); };
    clipboardStore.onPasteString = [this](QString const& text) { m_pasteEngine->pasteString(text); };
    if (!m_platform.makeStatusItem) {
        printLine(QStringLiteral("ℹ️ There is no tray on this desktop."));
        return;
    }
    m_statusBarController = std::make_unique<StatusBarController>(clipboardStore, this,
        StatusBarController::Platform {m_platform.scheduler, m_platform.keyEvents, m_platform.alerts, m_platform.sounds,
            m_platform.general, m_platform.bundle, m_platform.host, m_platform.makeStatusItem, m_platform.runTextFieldAlert});
}

void AppDelegate::applyDockIconPreference(bool value)
{
    m_platform.host.setActivationPolicy(value ? ApplicationHost::ActivationPolicy::regular : ApplicationHost::ActivationPolicy::accessory);
}

void AppDelegate::startClipboardMonitor()
{
    m_clipboardMonitor = std::make_unique<ClipboardMonitor>(
        ClipboardMonitor::Platform {m_platform.general, m_platform.drag, m_platform.workspace, m_platform.keyEvents,
            m_platform.sounds, m_platform.scheduler},
        m_prefs, ClipboardMonitor::Store::of(clipboardStore));
    // Asked afresh at each call, as the clip bar panel is created later in the launch.
    m_clipboardMonitor->isClipBarVisible = [this] { return clipBarVisible(); };
    m_pasteEngine->setClipboardMonitor(m_clipboardMonitor.get());
    bool announced = false;
    if (m_platform.watchClipboardOwner) {
        announced = m_platform.watchClipboardOwner([this, alive = Alive(m_alive)] {
            // A notice can arrive when the delegate is gone or its monitor has been dropped, so
            // both are checked.
            if (alive.lock() && m_clipboardMonitor)
                m_clipboardMonitor->pasteboardDidChange();
        });
    }
    // announced is true only when a watcher exists and reported success; it tells the monitor
    // whether clipboard changes will be notified to it.
    m_clipboardMonitor->start({announced, &m_platform.eventMonitors});
}

void AppDelegate::startHotkeys()
{
    m_hotkeyManager = std::make_unique<HotkeyManager>(m_platform.hotkeyCenter, m_platform.scheduler, m_prefs, this);
    // The engine gets the manager before any hotkey is registered, so it is connected by the time
    // one can fire.
    m_pasteEngine->setHotkeyManager(m_hotkeyManager.get());
    m_hotkeyManager->registerHotkeys();
}

// Connects a setting to a reaction for as long as the subscription is kept in m_cancellables. The
// extra posted call reads the setting when it runs, not now, so a change made in between is seen
// with its newest value. The setting is captured by reference and must outlive that call.
template<typename T>
void AppDelegate::follow(Published<T>& setting, std::function<void(AppDelegate&, T const&)> reaction)
{
    m_cancellables.push_back(setting.sinkOnMain(m_platform.scheduler, [this, alive = Alive(m_alive), reaction](T const& value) {
        if (alive.lock())
            reaction(*this, value);
    }));
    // A subscription also hears the value in force once, shortly after start-up.
    onMain([&setting, reaction](AppDelegate& self) { reaction(self, setting()); });
}

void AppDelegate::subscribeToSettings()
{
    // The type is spelled out because it cannot be deduced from a lambda where a std::function is
    // expected.
    follow<bool>(m_prefs.pasteRawOnKey, [](AppDelegate& self, bool value) {
        self.applyHotkeyPreference(value, &HotkeyManager::registerPasteRawHotkey, &HotkeyManager::unregisterPasteRawHotkey);
    });
    follow<bool>(m_prefs.clipRevolver, [](AppDelegate& self, bool value) {
        self.applyHotkeyPreference(value, &HotkeyManager::registerClipRevolverHotkey, &HotkeyManager::unregisterClipRevolverHotkey);
    });
    follow<bool>(m_prefs.clipAppend, [](AppDelegate& self, bool value) {
        self.applyHotkeyPreference(value, &HotkeyManager::registerClipAppendHotkey, &HotkeyManager::unregisterClipAppendHotkey);
    });
    follow<bool>(m_prefs.hasTriggerHistoryPalette, [](AppDelegate& self, bool value) { self.setHistoryTriggerIconVisible(value); });
    follow<bool>(m_prefs.hasTriggerArchivePalette, [](AppDelegate& self, bool value) { self.setArchiveTriggerIconVisible(value); });
    follow<bool>(m_prefs.clipPaletteOnHotKey, [](AppDelegate& self, bool value) { self.applyBrowserHotkeysPreference(value); });
}

// Takes the two member functions as a pair, so one body serves the three hotkey settings: true
// calls the first and false the second. Without a manager the change is ignored.
void AppDelegate::applyHotkeyPreference(bool value, void (HotkeyManager::*registerHotkey)(), void (HotkeyManager::*unregisterHotkey)())
{
    if (!m_hotkeyManager)
        return;
    ((*m_hotkeyManager).*(value ? registerHotkey : unregisterHotkey))();
}

void AppDelegate::applyBrowserHotkeysPreference(bool value)
{
    if (!m_hotkeyManager)
        return;
    // One setting governs both browsers, so their hotkeys are registered and removed together.
    if (value) {
        m_hotkeyManager->registerHistoryBrowserToggleHotkey();
        m_hotkeyManager->registerArchiveBrowserToggleHotkey();
    } else {
        m_hotkeyManager->unregisterHistoryBrowserToggleHotkey();
        m_hotkeyManager->unregisterArchiveBrowserToggleHotkey();
    }
}

void AppDelegate::presentPermissionWindowWhenUntrusted()
{
    if (!m_platform.accessibility.isProcessTrusted())
        AppControlPermissionController::shared().present();
}

void AppDelegate::setUpMouseTriggerMonitor()
{
    // Without screen information there is nothing to measure edges against, and the application
    // runs without mouse triggers.
    if (!m_platform.screens)
        return;
    m_mouseTriggerMonitor = std::make_unique<MouseTriggerMonitor>(m_platform.scheduler, *m_platform.screens, m_platform.eventMonitors, m_prefs);
    auto& monitor = *m_mouseTriggerMonitor;
    monitor.delegate = this;
    monitor.edgeThreshold = MouseTriggerMonitor::edgeThresholdFrom(m_prefs.defaults());
    // Wraps a member function in a handler that checks the delegate is alive first. The handle is
    // copied into each handler, since call itself ends with this function while the monitor keeps
    // what it returned.
    auto call = [this, alive = Alive(m_alive)](void (AppDelegate::*step)()) {
        return [this, alive, step] {
            if (alive.lock())
                (this->*step)();
        };
    };
    monitor.onShowHistoryBrowser = call(&AppDelegate::showHistoryBrowserWindow);
    monitor.onShowArchiveBrowser = call(&AppDelegate::showArchiveBrowserWindow);
    monitor.onToggleBrowsers = call(&AppDelegate::showClipBarFromMouseGesture);
    monitor.isMenuOpen = m_platform.isMenuOpen;
    monitor.stop();
    monitor.installFlagsMonitors();
    monitor.startTimer();
}

void AppDelegate::screenParametersChanged()
{
    // The panel is missing until the launch has created it, and a screen change can come before
    // that.
    if (m_clipBarPanel)
        m_clipBarPanel->placeAtTopOfScreen();
}

// Cached snapshots still show the old appearance, so all are dropped.
void AppDelegate::appearanceChanged() { ClipSnapshotCache::shared().removeAll(); }

// Quit

void AppDelegate::saveOnQuit()
{
    // Three conditions must hold: the history was loaded, the store can still save, and the user
    // wants clips kept on quitting. The first one protects the files after a launch that ended
    // early.
    if (!m_historyWasLoaded || !clipboardStore.persistenceReady || !m_prefs.saveClipsOnQuit())
        return;
    // The last state is written before quitting, after any save still in flight.
    clipboardStore.saveHistory();
    // Waits for the history to be written before the archives and metadata are saved.
    clipboardStore.finishSaving();
    clipboardStore.saveArchives();
    clipboardStore.saveMetadata();
}

// Both quit hooks save. The second run picks up what changed since the first, and covers a quit in
// which this hook was not called.
void AppDelegate::applicationShouldTerminate() { saveOnQuit(); }

void AppDelegate::applicationWillTerminate()
{
    // Saving comes before the monitor and hotkeys are shut down, either of which may be missing if
    // the launch ended early.
    saveOnQuit();
    if (m_clipboardMonitor)
        m_clipboardMonitor->stop();
    if (m_hotkeyManager)
        m_hotkeyManager->unregisterAllHotkeys();
}
