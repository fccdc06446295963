#include "app/ui/ApplicationShell.h"
#include "platform/MainBundle.h"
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
    QApplication::setQuitOnLastWindowClosed(false);
    MainBundle bundle;
    QApplication::setApplicationDisplayName(bundle.displayName());
    QtScheduler scheduler;
    QString error;
    auto desktop = X11Desktop::open(scheduler, &error);
    if (!desktop) {
        std::printf("Orlune cannot watch the clipboard: %s.\n", qPrintable(error));
        return 1;
    }
    ApplicationShell shell({desktop->general(), desktop->drag(), desktop->selection(), desktop->workspace(),
                               desktop->keyEvents(), desktop->hotkeyCenter(), desktop->accessibility(), desktop->sounds(),
                               desktop->eventMonitors(),
                               [&desktop](std::function<void()> handler) { return desktop->watchClipboardOwner(std::move(handler)); },
                               &desktop->screens(), [&desktop](std::uint64_t window) { desktop->screens().keepOnEveryDesktop(window); },
                               [&desktop] { return desktop->screens().compositorRunning(); },
                               [&desktop](std::function<void()> handler) { return desktop->watchTrayOwner(std::move(handler)); }},
        scheduler, bundle);
    return shell.run();
}
