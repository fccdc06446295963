#include "platform/MainBundle.h"
#include "platform/qt/QtScheduler.h"

#include <QApplication>

#include <cstdio>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    MainBundle bundle;
    QtScheduler scheduler;
    std::printf("%s %s started\n", qPrintable(bundle.displayName()), qPrintable(bundle.shortVersion()));
    std::fflush(stdout);
    return app.exec();
}
