/*
 * Wires the program together around one delegate and owns the way it starts and ends. The
 * constructor builds the clipboard store first, then the delegate on top of it, then hangs window
 * factories, clip tools and preferences onto the delegate, and last connects signals, session end,
 * screens and theme changes. run() launches the delegate and enters the event loop; quit() and the
 * loop's own end both lead to runQuitSteps(), which m_running and m_quitStepsDone hold to a single
 * pass. The destructor takes things down so that users go before what they use.
 */
#include "app/ui/ApplicationShell.h"

#include "app/AppControlPermissionController.h"
#include "app/AboutContent.h"
#include "app/AppDelegate.h"
#include "app/OtherInstanceLock.h"
#include "app/PasteEngine.h"
#include "app/ui/AboutWindow.h"
#include "app/ui/AppControlPermissionWindow.h"
#include "app/ui/NoTrayWindow.h"
#include "platform/qt/QSettingsUserDefaults.h"
#include "preferences/PreferencesNavigation.h"
#include "preferences/ui/PreferencesPresenter.h"
#include "preferences/ui/PreferencesWindow.h"
#include "app/ui/StatusBarMenu.h"
#include "app/ui/StatusBarTextFieldAlert.h"
#include "app/ui/TaskbarPresence.h"
#include "browsers/ui/BrowserWindowFactory.h"
#include "browsers/ui/BrowserWindowWidget.h"
#include "model/PreferencesManager.h"
#include "move-to-applications/ApplicationsMover.h"
#include "move-to-applications/RelaunchAfterExit.h"
#include "palettes/ui/AnimatedClipBrowserPanelWindow.h"
#include "palettes/ui/AnimatedClipStripMaker.h"
#include "palettes/ui/ClipBarPanelWindow.h"
#include "palettes/ui/TriggerIconView.h"
#include "platform/Bundle.h"
#include "platform/FileSystem.h"
#include "platform/PrivateFolder.h"
#include "platform/qt/MainLoop.h"
#include "platform/ui/ApplicationHiding.h"
#include "platform/ui/QtAlerts.h"
#include "platform/ui/QtSavePanel.h"
#include "store/ClipboardStore.h"
#include "tools/ClipTools.h"

#include <QApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScreen>
#include <QSessionManager>
#include <QSocketNotifier>
#include <QTextEdit>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace {

// The write end is used from the signal handler, so it is a plain file descriptor.
int signalPipe[2] = {-1, -1};

// Runs inside the signal handler, so it does no more than write one byte, which wakes the notifier
// in the event loop. errno is put back because the interrupted code may be about to read it. If
// the pipe is full the byte is dropped, but the bytes already waiting wake the loop just as well.
void forwardSignal(int)
{
    int saved = errno;
    char byte = 1;
    [[maybe_unused]] auto written = ::write(signalPipe[1], &byte, 1);
    errno = saved;
}

// Uses dynamic_cast because not every window kind listed here has Q_OBJECT, which qobject_cast
// demands.
template<typename... Kinds>
bool isOneOf(QWidget* widget)
{
    return (dynamic_cast<Kinds*>(widget) || ...);
}

// Orlune's own windows: what stepping aside takes away, and what coming to the front may
// give the focus to. Not the tray icon, the trigger icons or the clip bar (the way back,
// and never in front), not a browser's drawer (it goes and comes with its browser), and not
// an alert, sheet or panel.
std::vector<QWidget*> ownWindows()
{
    // Hidden windows are in this list too; a caller that wants a shown one must test for it.
    std::vector<QWidget*> windows;
    for (auto* widget : QApplication::topLevelWidgets())
        if (isOneOf<BrowserWindowWidget, PreferencesWindow, AboutWindow, AppControlPermissionWindow, NoTrayWindow,
                AnimatedClipBrowserPanelWindow>(widget))
            windows.push_back(widget);
    return windows;
}

// Pastes if the widget is a writable field of this kind. A null widget, another kind or a
// read-only field gives false, so the caller can go on to the next kind.
template<typename Field>
bool pasteIfEditable(QWidget* widget)
{
    auto* field = qobject_cast<Field*>(widget);
    if (!field || field->isReadOnly())
        return false;
    field->paste();
    return true;
}

}

ApplicationShell::ApplicationShell(Desktop desktop, Scheduler& scheduler, Bundle const& bundle)
    : m_bundle(bundle)
    , m_fileSystem(std::make_unique<PosixFileSystem>())
    , m_alerts(std::make_unique<QtAlerts>(bundle.displayName()))
    , m_savePanel(std::make_unique<QtSavePanel>())
    , m_taskbar(std::make_unique<TaskbarPresence>([list = desktop.listInTaskbar](WId window, bool listed) {
        // The desktop may leave this function empty; listing a window then does nothing.
        if (list)
            list(static_cast<std::uint64_t>(window), listed);
    }))
    , m_hiding(std::make_unique<ApplicationHiding>(ownWindows))
{
    auto& prefs = PreferencesManager::shared();
    // The store must be in place before the delegate and the browser factory, which take
    // references to it below.
    ClipboardStore::installShared(std::make_unique<ClipboardStore>(prefs, *m_fileSystem, *m_alerts));
    ClipboardStore::shared().saveInBackground([&scheduler](std::function<void()> task) { scheduler.post(std::move(task)); });
    AppControlPermissionWindow::installShared(desktop.accessibility, scheduler, bundle);
    auto runtimeFolder = standardRuntimeFolder();
    // Filled by position. The three pasteboards share one type, so swapping them would still
    // compile and send clips to the wrong place.
    AppDelegate::Platform platform {desktop.general, desktop.drag, desktop.selection, desktop.workspace,
        desktop.keyEvents, desktop.hotkeyCenter, desktop.accessibility, desktop.sounds, desktop.eventMonitors,
        scheduler, *m_alerts, bundle, *this, OtherInstanceLock::standardPath(runtimeFolder, bundle.identifier()),
        QCoreApplication::applicationPid(), std::move(desktop.watchClipboardOwner),
        [watchTray = desktop.watchTrayOwner] {
            // Worked out when the status item is made, not here, so the notice follows the open
            // mode set at that time.
            auto notice = NoTrayNotice::content(PreferencesManager::shared().clipBrowserOpenMode());
            return std::unique_ptr<StatusItem>(std::make_unique<StatusBarMenu>(std::move(notice), watchTray));
        },
        runTextFieldAlert,
        [compositor = desktop.compositorRunning](ClipBarPanel& panel) {
            return std::unique_ptr<ClipBarWindow>(std::make_unique<ClipBarPanelWindow>(panel, compositor));
        },
        desktop.screens, [] { return QApplication::activePopupWidget() != nullptr; }};
    // m_delegate is still null here. The mover's terminate callback reads it through this when
    // called, so it must not be called before the delegate is made.
    m_applicationsMover = std::make_unique<ApplicationsMover>(
        ApplicationsMover::Platform {prefs.defaults(), *m_alerts, scheduler, *m_fileSystem, [this] { activateIgnoringOtherApps(); },
            [this] { m_delegate->terminate(); }, RelaunchAfterExit::start},
        ApplicationsMover::Environment::current());
    // These hooks have to be set before the platform is moved into the delegate below.
    platform.offerMoveToApplications = [this](ApplicationsInstallConfiguration const& configuration) {
        m_applicationsMover->offerMoveIfNeeded(configuration);
    };
    platform.hideOwnApplication = [this] { return m_hiding->hide(); };
    platform.canHideOwnApplication = [this] { return m_hiding->canHide(); };
    m_delegate = std::make_unique<AppDelegate>(std::move(platform), prefs, ClipboardStore::shared());
    m_delegate->makeBrowserWindow = BrowserWindowFactory {{scheduler, desktop.sounds, desktop.eventMonitors, desktop.keyEvents},
        ClipboardStore::shared(), prefs, desktop.workspace, runtimeFolder, desktop.general, *m_alerts,
        AppDelegate::browserAppHooks(bundle)}
                                        .make();
    // The tools keep a plain pointer to the delegate's paste engine, so they are installed after
    // the delegate and removed before it in the destructor.
    ClipboardStore::shared().installClipTools(std::make_shared<ClipTools>(ClipTools::Platform {desktop.general, desktop.workspace,
        *m_alerts, scheduler, *m_savePanel, &m_delegate->pasteEngine()}));
    m_delegate->makeTriggerIconWindow = [&prefs, keep = desktop.keepOnEveryDesktop, move = desktop.moveWindow,
                                            compositing = desktop.compositorRunning](
                                            TriggerIconPanel& panel) -> std::unique_ptr<TriggerIconPanel::Window> {
        // The compositor is asked anew for each trigger icon window, and a missing function counts
        // as no compositor. A missing move function is handed on as an empty one, so the view can
        // tell that it has none.
        TriggerIconView::Desktop hints {[keep](WId window) {
                                            if (keep)
                                                keep(window);
                                        },
            compositing && compositing(),
            move ? std::function<void(WId, QPoint)>([move](WId window, QPoint at) { move(window, at); }) : nullptr};
        return std::make_unique<TriggerIconView>(panel, prefs, std::move(hints));
    };
    m_delegate->makeAnimatedBrowserPanel = animatedClipStripMaker({ClipboardStore::shared(), prefs, scheduler, desktop.keyEvents,
        desktop.workspace, desktop.compositorRunning, runtimeFolder, &AppDelegate::pasteThroughRunningDelegate,
        &AppDelegate::runningPasteEngine});
    installPreferences(desktop.workspace, scheduler);
    installSignalHandlers();
    // When another application takes the focus there is no active window, and the last one of ours
    // stays remembered.
    connect(qApp, &QGuiApplication::focusWindowChanged, this, [this] {
        if (auto* active = QApplication::activeWindow())
            m_lastActiveWindow = active;
    });
    connect(qApp, &QGuiApplication::commitDataRequest, this, [this](QSessionManager&) { quit(); });
    // Catches a loop that ends without quit(); after quit() the steps are already done and this
    // does nothing.
    connect(qApp, &QCoreApplication::aboutToQuit, this, [this] { runQuitSteps(); });
    observeScreens();
    // A filter on the application object sees the events of other objects as well, hence the check
    // of the watched object in eventFilter().
    qApp->installEventFilter(this);
}

// Ties the presenter and the delegate to each other, so the delegate must already exist. A request
// goes from the presenter to the delegate's showPreferencesWindow(), and the delegate shows the
// window through presentPreferencesWindow. The services keep references to the workspace and the
// scheduler.
void ApplicationShell::installPreferences(Workspace& workspace, Scheduler& scheduler)
{
    auto services = [this, &workspace, &scheduler]() -> PreferencesWindow::Services {
        SystemTabModel::Environment system { *m_alerts, workspace,
            ClipboardStore::shared().storeFolderURL() + QStringLiteral("/ClipSets"),
            QSettingsUserDefaults::standardFilePath(m_bundle),
            [] { AppControlPermissionController::shared().present(); } };
        return { PreferencesManager::shared(), PreferencesNavigation::shared(), scheduler, std::move(system) };
    };
    m_preferences = std::make_unique<PreferencesPresenter>(services, [this] { m_delegate->showPreferencesWindow(); });
    m_delegate->presentPreferencesWindow = [this] { m_preferences->present(); };
}

ApplicationShell::~ApplicationShell()
{
    // The windows go first, while the delegate and the store they work with still exist.
    m_aboutWindow.reset();
    m_preferences.reset();
    // Takes the editor's temporary files with it.
    ClipboardStore::shared().installClipTools(nullptr);
    m_delegate.reset();
    AppControlPermissionController::resetShared();
    // The store was built on m_fileSystem and m_alerts, so it goes here, before those members are
    // destroyed.
    ClipboardStore::installShared(nullptr);
    // The notifier watches the pipe's read end and must be gone before that descriptor is closed.
    m_signalNotifier.reset();
    for (int& fd : signalPipe) {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
}

int ApplicationShell::run()
{
    // An early end returns without the event loop and without the quit steps, since m_running is
    // still false.
    if (m_delegate->applicationDidFinishLaunching() == AppDelegate::Launch::endedEarly)
        return m_delegate->exitCode();
    m_running = true;
    // Said from inside the event loop: from here on the program answers.
    QTimer::singleShot(0, this, [this] {
        std::printf("%s %s started\n", qPrintable(m_bundle.displayName()), qPrintable(m_bundle.shortVersion()));
        std::fflush(stdout);
    });
    int code = MainLoop::shared().exec();
    // Has to come before m_running is cleared, because runQuitSteps() does nothing once it is
    // false.
    runQuitSteps();
    m_running = false;
    return code;
}

void ApplicationShell::installSignalHandlers()
{
    // Non-blocking at both ends: the handler must not hang on a full pipe, and readSignal() reads
    // until nothing is left. Close-on-exec keeps the pipe out of programs started from here. If
    // this fails no handler is installed, and the signals keep the action they had.
    if (::pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        std::perror("Orlune cannot watch for quit signals");
        return;
    }
    m_signalNotifier = std::make_unique<QSocketNotifier>(signalPipe[0], QSocketNotifier::Read);
    connect(m_signalNotifier.get(), &QSocketNotifier::activated, this, [this] { readSignal(); });
    struct sigaction action {};
    action.sa_handler = forwardSignal;
    sigemptyset(&action.sa_mask);
    // Lets many system calls interrupted by the signal resume instead of failing with EINTR.
    action.sa_flags = SA_RESTART;
    for (int signal : {SIGTERM, SIGINT, SIGHUP})
        ::sigaction(signal, &action, nullptr);
}

// Empties the pipe before quitting, or the notifier would fire again for the bytes left. With 20
// bytes waiting, the reads give 16, then 4, then fail, and the loop ends; however many signals
// came, one quit follows.
void ApplicationShell::readSignal()
{
    std::array<char, 16> bytes {};
    while (::read(signalPipe[0], bytes.data(), bytes.size()) > 0) {
    }
    quit();
}

void ApplicationShell::observeScreens()
{
    // These connections last until the QObject base is destroyed, which is after the destructor
    // has reset the delegate, so it is tested each time.
    auto changed = [this] {
        if (m_delegate)
            m_delegate->screenParametersChanged();
    };
    auto follow = [this, changed](QScreen* screen) {
        connect(screen, &QScreen::geometryChanged, this, changed);
        connect(screen, &QScreen::availableGeometryChanged, this, changed);
    };
    for (auto* screen : QGuiApplication::screens())
        follow(screen);
    // A new screen is both followed for later changes and reported as a change itself.
    connect(qApp, &QGuiApplication::screenAdded, this, [follow, changed](QScreen* screen) {
        follow(screen);
        changed();
    });
    connect(qApp, &QGuiApplication::screenRemoved, this, changed);
    connect(qApp, &QGuiApplication::primaryScreenChanged, this, changed);
}

bool ApplicationShell::eventFilter(QObject* watched, QEvent* event)
{
    // The palette changes when the desktop's theme does (or the application sets one);
    // a bare X server without a settings daemon never sends it.
    if (watched == qApp && (event->type() == QEvent::ApplicationPaletteChange || event->type() == QEvent::ThemeChange)
        && m_delegate)
        m_delegate->appearanceChanged();
    return QObject::eventFilter(watched, event);
}

void ApplicationShell::quit()
{
    if (!m_running) {
        // Asked during start-up (a modal alert is up): let its loop end; start-up then ends
        // as that alert's answer says.
        QCoreApplication::exit(0);
        return;
    }
    // The steps come before the exit code is read, so the delegate can still settle it while they
    // run. A repeated quit skips the steps and just asks the loop to exit again.
    runQuitSteps();
    QCoreApplication::exit(m_delegate->exitCode());
}

void ApplicationShell::runQuitSteps()
{
    if (m_quitStepsDone || !m_running)
        return;
    // Set before the delegate is called, so a quit that arrives while its steps run returns at
    // once instead of starting them over.
    m_quitStepsDone = true;
    m_delegate->applicationShouldTerminate();
    m_delegate->applicationWillTerminate();
}

void ApplicationShell::terminate() { quit(); }

void ApplicationShell::activateIgnoringOtherApps()
{
    // Coming to the front ends a hide: what it took away shows again first.
    m_hiding->unhide();
    // Already in front: moving the focus to another of its windows would only make it flicker.
    if (QApplication::activeWindow())
        return;
    // A modal window comes first, since it blocks input to the others; then the window last
    // active, if still shown; then the first of our own windows found visible. With none of these,
    // nothing is opened and the call ends.
    QWidget* window = QApplication::activeModalWidget();
    if (!window && m_lastActiveWindow && m_lastActiveWindow->isVisible())
        window = m_lastActiveWindow;
    if (!window) {
        auto own = ownWindows();
        auto shown = std::ranges::find_if(own, &QWidget::isVisible);
        if (shown != own.end())
            window = *shown;
    }
    if (!window)
        return;
    window->raise();
    window->activateWindow();
}

void ApplicationShell::setActivationPolicy(ActivationPolicy policy)
{
    // Without a Dock, the accessory policy's absent Dock icon is the taskbar's absent entries.
    m_activationPolicy = policy;
    m_taskbar->setWindowsListed(policy == ActivationPolicy::regular);
}

bool ApplicationShell::pasteIntoFocusedTextField()
{
    // Without an active window the keyboard belongs to another application, and the paste is not
    // ours to make.
    if (!QApplication::activeWindow())
        return false;
    auto* focus = QApplication::focusWidget();
    return pasteIfEditable<QLineEdit>(focus) || pasteIfEditable<QTextEdit>(focus) || pasteIfEditable<QPlainTextEdit>(focus);
}

// The window is made on the first request and kept, so later requests show the same one again.
void ApplicationShell::orderFrontStandardAboutPanel()
{
    if (!m_aboutWindow)
        m_aboutWindow = std::make_unique<AboutWindow>(AboutContent::forBundle(m_bundle));
    m_aboutWindow->showInFront();
}
