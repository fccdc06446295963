/*
 * Marks the time the application's main event loop runs, so that loops nested in it can be told
 * apart.
 */
#include "platform/qt/MainLoop.h"

#include <QCoreApplication>
#include <QThread>

MainLoop& MainLoop::shared()
{
    static MainLoop loop;
    return loop;
}

int MainLoop::exec()
{
    m_running = true;
    int code = QCoreApplication::exec();
    m_running = false;
    return code;
}

bool MainLoop::nestedLoopRunning() const { return QThread::currentThread()->loopLevel() > level(); }
