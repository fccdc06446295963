#pragma once

#include "app/ApplicationHost.h"

#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QWidget>

#include <cstdint>

#include <functional>
#include <memory>

class Accessibility;
class AboutWindow;
class AppDelegate;
class ApplicationHiding;
class ApplicationsMover;
class Bundle;
class EventMonitors;
class HotkeyCenter;
class KeyEvents;
class Pasteboard;
class PosixFileSystem;
class PreferencesPresenter;
class QSocketNotifier;
class QtAlerts;
class QtSavePanel;
class Scheduler;
class Screens;
class Sounds;
class TaskbarPresence;
class Workspace;

// The application object around the delegate: makes the store and the delegate over the
// desktop it is given, runs start-up, the event loop and the one quit that every ending
// goes through (quit command, SIGTERM, SIGINT, SIGHUP, the session's shutdown).
class ApplicationShell final : public QObject, public ApplicationHost {
    Q_OBJECT
public:
    struct Desktop {
        Pasteboard& general;
        Pasteboard& drag;
        Pasteboard& selection;
        Workspace& workspace;
        KeyEvents& keyEvents;
        HotkeyCenter& hotkeyCenter;
        Accessibility& accessibility;
        Sounds& sounds;
        EventMonitors& eventMonitors;
        std::function<bool(std::function<void()>)> watchClipboardOwner;
        Screens* screens = nullptr;
        // Shows a window of ours on every desktop, out of the taskbar and the pager.
        std::function<void(std::uint64_t)> keepOnEveryDesktop = {};
        // Whether a compositor runs now; absent means never.
        std::function<bool()> compositorRunning = {};
        // Lists a window of ours in the taskbar or keeps it out (before the window maps).
        std::function<void(std::uint64_t, bool listed)> listInTaskbar = {};
        // Tells the handler whenever a system tray starts; absent where the desktop cannot tell.
        std::function<bool(std::function<void()>)> watchTrayOwner = {};
        // Moves a shown window of ours through the window manager, whatever Qt last heard of its place.
        std::function<void(std::uint64_t, QPoint)> moveWindow = {};
    };

    // Needs the QApplication; the desktop, scheduler and bundle must outlive the shell.
    ApplicationShell(Desktop desktop, Scheduler& scheduler, Bundle const& bundle);
    ~ApplicationShell() override;

    // Starts up, then runs the event loop unless start-up ended early; answers the
    // process's exit code.
    int run();

    void activateIgnoringOtherApps() override;
    void setActivationPolicy(ActivationPolicy policy) override;
    void terminate() override;
    bool pasteIntoFocusedTextField() override;
    void orderFrontStandardAboutPanel() override;

    ActivationPolicy activationPolicy() const { return m_activationPolicy; }

private:
    void installPreferences(Workspace& workspace, Scheduler& scheduler);
    void installSignalHandlers();
    void readSignal();
    void observeScreens();
    bool eventFilter(QObject* watched, QEvent* event) override;
    void quit();
    void runQuitSteps();

    Bundle const& m_bundle;
    std::unique_ptr<PosixFileSystem> m_fileSystem;
    std::unique_ptr<QtAlerts> m_alerts;
    std::unique_ptr<QtSavePanel> m_savePanel;
    std::unique_ptr<AppDelegate> m_delegate;
    std::unique_ptr<ApplicationsMover> m_applicationsMover;
    std::unique_ptr<QSocketNotifier> m_signalNotifier;
    std::unique_ptr<AboutWindow> m_aboutWindow;
    std::unique_ptr<PreferencesPresenter> m_preferences;
    std::unique_ptr<TaskbarPresence> m_taskbar;
    // What the last hide took away, brought back by the next activation.
    std::unique_ptr<ApplicationHiding> m_hiding;
    // The window that had the focus last, which coming to the front gives it back.
    QPointer<QWidget> m_lastActiveWindow;
    ActivationPolicy m_activationPolicy = ActivationPolicy::regular;
    bool m_running = false;
    bool m_quitStepsDone = false;
};
