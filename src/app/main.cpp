/*
 * Starts the program in a fixed order: display check, Qt application, private runtime folder,
 * bundle and scheduler, desktop connection, then the shell, whose result becomes the exit code.
 * Each of the three checks that can fail prints its reason to standard output and returns 1. The
 * long-lived objects are locals, destroyed in reverse order, so the shell goes before the desktop,
 * scheduler and bundle it was handed, and the QApplication outlives them.
 */
#include "app/ui/ApplicationShell.h"
#include "platform/MainBundle.h"
#include "platform/PrivateFolder.h"
#include "platform/qt/QtScheduler.h"
#include "platform/x11/X11Desktop.h"
#include "platform/x11/X11Pasteboard.h"
#include "platform/x11/X11Screens.h"

#include <QApplication>

#include <cstdio>

int main(int argc, char** argv)
{
    // Qt's own X11 platform aborts without a display; say why before it starts.
    if (!X11Pasteboard::displayReachable()) {
        std::printf("Orlune needs an X11 display, and none could be opened (DISPLAY=\"%s\").\n",
            qgetenv("DISPLAY").constData());
        return 1;
    }
    QApplication app(argc, argv);
    // The single-instance lock and the texts for the editor live there; never at the root.
    QString runtimeError;
    if (standardRuntimeFolder(&runtimeError).isEmpty()) {
        std::printf("Orlune has no private runtime folder for its single-instance lock: XDG_RUNTIME_DIR is not usable. %s.\n",
            qPrintable(runtimeError));
        return 1;
    }
    // Without this, closing the last open window would end the event loop, and the program with
    // it.
    QApplication::setQuitOnLastWindowClosed(false);
    // No application display name: Qt would append it to every window's title.
    MainBundle bundle;
    QtScheduler scheduler;
    QString error;
    // A null result means failure, with the reason left in `error`.
    auto desktop = X11Desktop::open(scheduler, &error);
    if (!desktop) {
        std::printf("Orlune cannot watch the clipboard: %s.\n", qPrintable(error));
        return 1;
    }
    // The callbacks hold `desktop` by reference, so it must stay declared before the shell.
    ApplicationShell shell({desktop->general(), desktop->drag(), desktop->selection(), desktop->workspace(),
                               desktop->keyEvents(), desktop->hotkeyCenter(), desktop->accessibility(), desktop->sounds(),
                               desktop->eventMonitors(),
                               [&desktop](std::function<void()> handler) { return desktop->watchClipboardOwner(std::move(handler)); },
                               &desktop->screens(), [&desktop](std::uint64_t window) { desktop->screens().keepOnEveryDesktop(window); },
                               [&desktop] { return desktop->screens().compositorRunning(); },
                               [&desktop](std::uint64_t window, bool listed) { desktop->screens().listInTaskbar(window, listed); },
                               [&desktop](std::function<void()> handler) { return desktop->watchTrayOwner(std::move(handler)); },
                               [&desktop](std::uint64_t window, QPoint at) { desktop->screens().moveWindow(window, at); }},
        scheduler, bundle);
    return shell.run();
}
