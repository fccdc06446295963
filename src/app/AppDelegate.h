#pragma once

#include "app/ApplicationHost.h"
#include "app/ArchiveHotkeyPasteCoordinator.h"
#include "app/ClipBarCommandReleaseMonitor.h"
#include "app/CommandVMonitor.h"
#include "app/HotkeyManager.h"
#include "app/MouseTriggerMonitor.h"
#include "app/StatusBarDelegate.h"
#include "app/StatusItem.h"
#include "browsers/BrowserAppHooks.h"
#include "browsers/BrowserWindow.h"
#include "browsers/DeferredRelease.h"
#include "palettes/AnimatedClipBrowserPanel.h"
#include "palettes/ClipBarPanel.h"
#include "palettes/TriggerIconPanel.h"
#include "platform/Alerts.h"
#include "platform/Published.h"
#include "store/StartupHistoryBackup.h"

#include <QString>

#include <array>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class Accessibility;
struct ApplicationsInstallConfiguration;
class Bundle;
class ClipboardItem;
class ClipboardMonitor;
class ClipboardStore;
class EventMonitors;
class HotkeyCenter;
class KeyEvents;
class OtherInstanceLock;
class Pasteboard;
class PasteEngine;
class PasteServices;
class PreferencesManager;
class Scheduler;
class Screens;
class Sounds;
class StatusBarController;
class Workspace;

// The hub of the running program: starts it up in a fixed order, owns every long-lived
// controller, pastes the clips the user chooses, answers the global hotkeys and the
// Command+V gesture, and saves once more when the program quits.
class AppDelegate final : public HotkeyManagerDelegate,
                          public CommandVMonitorDelegate,
                          public ClipBarCommandReleaseMonitorDelegate,
                          public ArchiveHotkeyPasteDelegate,
                          public MouseTriggerDelegate,
                          public StatusBarDelegate {
public:
    struct Platform {
        Pasteboard& general;
        Pasteboard& drag;
        // The selection of the application in front (PRIMARY on X11).
        Pasteboard& selection;
        Workspace& workspace;
        KeyEvents& keyEvents;
        HotkeyCenter& hotkeyCenter;
        Accessibility& accessibility;
        Sounds& sounds;
        EventMonitors& eventMonitors;
        Scheduler& scheduler;
        Alerts& alerts;
        Bundle const& bundle;
        ApplicationHost& host;
        // The lock file that keeps a second instance out.
        QString instanceLockPath;
        std::int64_t processIdentifier = 0;
        // Tells the handler the moment another program takes the clipboard; absent where
        // the desktop cannot tell.
        std::function<bool(std::function<void()>)> watchClipboardOwner = {};
        // The tray item and the one-field prompt of the tray menu; without them there is no
        // tray menu.
        std::function<std::unique_ptr<StatusItem>()> makeStatusItem = {};
        std::function<std::optional<QString>(Alerts::Alert const&, QString const&)> runTextFieldAlert = {};
        // The clip bar's window; without it there is no clip bar.
        ClipBarPanel::MakeWindow makeClipBarWindow = {};
        // The displays and the pointer; without them there are no trigger icons and no
        // mouse triggers.
        Screens* screens = nullptr;
        // Whether one of the program's menus is open now.
        std::function<bool()> isMenuOpen = {};
        // Offers, once, to move the program where it belongs; absent offers nothing.
        std::function<void(ApplicationsInstallConfiguration const&)> offerMoveToApplications = {};
        // The application's hide: its own windows go, so that the focus passes to the next
        // application, until the host next brings the program to the front; false, with
        // nothing hidden, while a modal alert is up. Absent, a paste with no application to
        // return to hides nothing.
        std::function<bool()> hideOwnApplication = {};
        // Whether that hide would step the program aside now; absent, it would.
        std::function<bool()> canHideOwnApplication = {};
    };

    enum class Launch { running, endedEarly };

    static constexpr double commandVIgnoreWindow = 2.0;
    static constexpr double commandVRestoreDelay = 1.0;
    static constexpr double passThroughRestoreDelay = 0.08;
    static constexpr double passThroughKeyPoll = 0.02;
    static constexpr double passThroughKeyWait = 1.0;
    // How long append mode waits for the copied selection to reach the poller (two ticks).
    static constexpr double appendArmWindow = 1.0;

    AppDelegate(Platform platform, PreferencesManager& prefs, ClipboardStore& store);
    ~AppDelegate() override;
    AppDelegate(AppDelegate const&) = delete;
    AppDelegate& operator=(AppDelegate const&) = delete;

    // The running delegate; null before start-up and after it is gone.
    static AppDelegate* shared();
    // What the windows below the shell receive when they are built. Each looks up the running
    // delegate when it is used and does nothing without one; the strip's paste then answers
    // false, and the strip pastes through the engine itself.
    static BrowserAppHooks browserAppHooks(Bundle const& bundle);
    static bool pasteThroughRunningDelegate(std::shared_ptr<ClipboardItem> const& clip, bool forceRaw);
    static PasteServices* runningPasteEngine();
    // What the move offer shows for this build; none in private-testing builds, which never offer it.
    static std::optional<ApplicationsInstallConfiguration> moveOfferConfiguration(Bundle const& bundle);

    // Start-up. `endedEarly` means the program was told to terminate before it was ready
    // (another instance, a start-up gate, saved clips that cannot be opened): the event
    // loop must not run, and `exitCode` says how it ended.
    Launch applicationDidFinishLaunching();
    int exitCode() const { return m_exitCode; }
    // Quit: the should-terminate answer is always terminate-now.
    void applicationShouldTerminate();
    void applicationWillTerminate();
    // Asks the application to quit: during start-up the start-up ends; later the
    // running application goes through its normal quit.
    void terminate(int exitCode = 0);
    void screenParametersChanged();
    // The light or dark appearance changed: every clip picture is drawn again.
    void appearanceChanged();

    // Paste orchestration and input
    void paste(std::shared_ptr<ClipboardItem> clip, bool forceRaw, bool skipReorder) override;
    void handleClipBarPaste(std::shared_ptr<ClipboardItem> const& clip);
    void handleHotkeyAction(HotkeyAction action) override;
    void handleCommandReleased() override;
    void passThroughCommandV();
    void clearCommandVIgnoreFlag();
    void restoreCommandVHotkey();

    // Presenters
    void showHistoryBrowserWindow();
    void showArchiveBrowserWindow() override;
    void showSearchBrowserWindow() override;
    void toggleHistoryBrowserWindow();
    void toggleArchiveBrowserWindow();
    void showPreferencesWindow() override;
    // Shows the preferences window (made once and kept); without it none opens.
    std::function<void()> presentPreferencesWindow;
    void showClipBar(bool fromGesture);
    void showClipBarFromMouseGesture();
    void toggleClipBarPanel() override;
    // The clip strip of the history: made on first use and kept.
    void showAnimatedClipStrip() override;
    std::function<std::unique_ptr<AnimatedClipBrowserPanel>()> makeAnimatedBrowserPanel;
    std::unique_ptr<AnimatedClipBrowserPanel> animatedBrowserPanel;
    void createTriggerIconsAtLaunch();
    void setHistoryTriggerIconVisible(bool visible);
    void setArchiveTriggerIconVisible(bool visible);
    void bringBrowserWindowToFront(BrowserWindow& window);
    // Builds a browser's window; without it no browser window opens.
    std::function<std::unique_ptr<BrowserWindow>(BrowserMode)> makeBrowserWindow;
    // Builds a trigger icon's window; without it the icons exist without being drawn.
    std::function<std::unique_ptr<TriggerIconPanel::Window>(TriggerIconPanel&)> makeTriggerIconWindow;
    // The browser's window while the delegate keeps it.
    BrowserWindow* browserWindow(BrowserMode mode) const { return m_browserWindows[static_cast<std::size_t>(mode)].get(); }

    // CommandVMonitorDelegate
    void showClipBarFromCommandV() override;
    void moveClipBarFocus(int step) override;
    void beginCommandReleaseWatch() override;
    void hideClipBarFromCommandV() override;

    // ArchiveHotkeyPasteDelegate
    void archivePasteSessionDidStart() override;
    void archivePasteSessionDidEnd() override;
    void pasteArchivedClip(std::shared_ptr<ClipboardItem> const& clip) override;

    // MouseTriggerDelegate
    TriggerIconPanel* historyTriggerIcon() const override { return m_historyTriggerIcon.get(); }
    TriggerIconPanel* archiveTriggerIcon() const override { return m_archiveTriggerIcon.get(); }

    // The fields other parts of the program read.
    ClipboardStore& clipboardStore;
    PasteEngine& pasteEngine() override { return *m_pasteEngine; }
    ClipboardMonitor* clipboardMonitor() const { return m_clipboardMonitor.get(); }
    StatusBarController* statusBarController() const { return m_statusBarController.get(); }
    HotkeyManager* hotkeyManager() const { return m_hotkeyManager.get(); }
    CommandVMonitor* commandVMonitor() const { return m_commandVMonitor.get(); }
    ArchiveHotkeyPasteCoordinator& archiveHotkeyPasteCoordinator() { return m_archiveHotkeyPasteCoordinator; }
    ClipBarCommandReleaseMonitor& clipBarCommandReleaseMonitor() { return m_clipBarCommandReleaseMonitor; }
    ClipBarPanel* clipBarPanel() const { return m_clipBarPanel.get(); }
    MouseTriggerMonitor* mouseTriggerMonitor() const { return m_mouseTriggerMonitor.get(); }
    bool historyWasLoaded() const { return m_historyWasLoaded; }
    bool didPasteWhileClipBarOpen = false;
    bool keepSavedClipsOnStartup = false;
    // The verified Input a start-up gate opens the saved clips through; kept until old
    // backups are pruned with its receipt.
    std::optional<StartupHistoryBackup::Input> startupInput;

    // The start-up gates of private-testing and beta builds: true to go on, false when the
    // application has been told to terminate.
    bool runPrivateTestingStartupGate();
    bool runBetaStartupGate();

private:
    using Alive = std::weak_ptr<bool>;

    // Start-up steps
    bool terminateIfAnotherInstanceRuns();
    bool runStartupGates();
    void pruneOldBackups();
    // One console line each; in test builds also one alert per launch.
    void reportBackupProblem(QString const& line);
    void offerMoveToApplicationsFolder();
    bool openSavedClips();
    // The reason follows `lead`: by default that the saved files could not be backed up or loaded.
    void showSavedClipsLoadFailureAlert(std::exception_ptr error, QString const& lead = {});
    void handlePersistenceStopped(std::exception_ptr error);
    void showSavingPausedAlert(std::exception_ptr error);
    void createStatusBarController();
    void applyDockIconPreference(bool value);
    void startClipboardMonitor();
    void startHotkeys();
    void subscribeToSettings();
    void presentPermissionWindowWhenUntrusted();
    void setUpMouseTriggerMonitor();
    void createClipBarPanel();
    template<typename T>
    void follow(Published<T>& setting, std::function<void(AppDelegate&, T const&)> reaction);
    void applyHotkeyPreference(bool value, void (HotkeyManager::*registerHotkey)(), void (HotkeyManager::*unregisterHotkey)());
    void applyBrowserHotkeysPreference(bool value);
    void saveOnQuit();

    // Paste steps
    bool optionKeyHeld();
    bool canPaste(ClipboardItem const& clip, bool plainText);
    void pasteChecked(std::shared_ptr<ClipboardItem> const& clip, bool plainText, bool skipReorder);
    void suspendCommandVHotkey();
    void afterSuspension(double seconds, void (AppDelegate::*step)());
    void armArchivePaste();
    void postPassedThroughCommandV(std::uint64_t suspension, double deadline);
    void clipAppend();
    void copySelectionForAppend(std::uint64_t generation);
    void disarmAppendMode(std::uint64_t generation);
    void clipRevolver();
    void moveClipBarFocusFromHotkey(std::int64_t delta);
    void postClipBarFlip();

    bool clipBarVisible() const;
    void showBrowserWindow(BrowserMode mode);
    void toggleBrowserWindow(BrowserMode mode);
    void hideClipBar();
    void setTriggerIconVisible(bool visible, std::unique_ptr<TriggerIconPanel>& field, TriggerIconPanel::IconType type);
    void after(double seconds, std::function<void(AppDelegate&)> step);
    void onMain(std::function<void(AppDelegate&)> step);

    Platform m_platform;
    PreferencesManager& m_prefs;
    std::unique_ptr<PasteEngine> m_pasteEngine;
    std::unique_ptr<OtherInstanceLock> m_instanceLock;
    std::unique_ptr<ClipboardMonitor> m_clipboardMonitor;
    std::unique_ptr<StatusBarController> m_statusBarController;
    std::unique_ptr<HotkeyManager> m_hotkeyManager;
    ClipBarCommandReleaseMonitor m_clipBarCommandReleaseMonitor;
    std::unique_ptr<CommandVMonitor> m_commandVMonitor;
    ArchiveHotkeyPasteCoordinator m_archiveHotkeyPasteCoordinator;
    std::array<std::unique_ptr<BrowserWindow>, allBrowserModes.size()> m_browserWindows;
    std::unique_ptr<ClipBarPanel> m_clipBarPanel;
    std::vector<Cancellable> m_cancellables;
    bool m_historyWasLoaded = false;
    bool m_launching = false;
    bool m_endedEarly = false;
    int m_exitCode = 0;
    bool m_savingPausedAlertShown = false;
    bool m_backupProblemAlertShown = false;
    std::unique_ptr<TriggerIconPanel> m_historyTriggerIcon;
    std::unique_ptr<TriggerIconPanel> m_archiveTriggerIcon;
    // A window or icon dropped by a hotkey, a timer or a setting may be dropped from inside
    // its own handler (a modal alert's loop runs there): it is hidden at once and goes later.
    DeferredRelease m_dropped {m_platform.scheduler};
    std::unique_ptr<MouseTriggerMonitor> m_mouseTriggerMonitor;
    // Each suspension of the Command+V hotkey counts up; only the latest one's delayed
    // steps bring it back, so an earlier paste cannot re-arm it under a later one's keystroke.
    std::uint64_t m_commandVSuspension = 0;
    std::uint64_t m_appendGeneration = 0;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};
