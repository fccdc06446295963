#pragma once

#include "platform/Scheduler.h"

#include <QElapsedTimer>
#include <QObject>

// The main queue of the Qt event loop.
class QtScheduler final : public Scheduler {
public:
    QtScheduler();

    void post(std::function<void()> task) override;
    void postAfter(double seconds, std::function<void()> task) override;
    std::unique_ptr<Timer> startTimer(double seconds, bool repeats, std::function<void()> task) override;
    double now() const override;

    // Qt timers count in int milliseconds; longer delays wait for the largest one.
    static int clampedMilliseconds(double seconds);

private:
    QObject m_context;
    QElapsedTimer m_clock;
};
