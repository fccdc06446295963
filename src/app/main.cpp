#include "model/PreferencesManager.h"
#include "platform/MainBundle.h"
#include "platform/qt/QtScheduler.h"
#include "platform/x11/X11Pasteboard.h"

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
    QtScheduler scheduler;
    PreferencesManager::shared();
    auto generalPasteboard = X11Pasteboard::create(X11Pasteboard::generalSelection);
    auto dragPasteboard = X11Pasteboard::create(X11Pasteboard::dragSelection);
    if (!generalPasteboard || !dragPasteboard) {
        std::printf("Orlune cannot watch the clipboard: the X11 display lacks the XFixes extension.\n");
        return 1;
    }
    std::printf("%s %s started\n", qPrintable(bundle.displayName()), qPrintable(bundle.shortVersion()));
    std::fflush(stdout);
    return app.exec();
}
