#pragma once

#include <QEventLoop>
#include <QTimer>

#include <functional>

// Runs the step from inside an event loop of its own and returns once it is done. Called from
// a step run this way, it stands for a modal alert, whose loop runs inside the handler that
// opened it.
inline void runInEventLoop(std::function<void()> const& step)
{
    QEventLoop loop;
    QTimer::singleShot(0, &loop, [&] {
        step();
        loop.quit();
    });
    loop.exec();
}
