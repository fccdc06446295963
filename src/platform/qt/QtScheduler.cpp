/*
 * Runs tasks on the Qt event loop: posted and delayed ones through m_context, repeating or
 * cancellable ones through a QtTimer that the caller owns. Delays given in seconds are turned into
 * int milliseconds first.
 */
#include "platform/qt/QtScheduler.h"

#include <QTimer>

#include <climits>
#include <cmath>

namespace {

class QtTimer final : public Timer {
public:
    QtTimer(int ms, bool repeats, std::function<void()> task)
    {
        m_timer.setSingleShot(!repeats);
        m_timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&m_timer, &QTimer::timeout, [this, task = std::move(task)] {
            // A one-shot timer turns invalid before its task runs, so the task already sees
            // isValid() false.
            if (m_timer.isSingleShot())
                m_valid = false;
            task();
        });
        m_timer.start(ms);
    }

    void invalidate() override
    {
        m_valid = false;
        m_timer.stop();
    }
    bool isValid() const override { return m_valid; }

private:
    QTimer m_timer;
    bool m_valid = true;
};

}

QtScheduler::QtScheduler() { m_clock.start(); }

int QtScheduler::clampedMilliseconds(double seconds)
{
    // Written this way round so that NaN, like zero and negatives, gives 0.
    if (!(seconds > 0))
        return 0;
    // Rounds up, so a short delay does not become none: 0.0004 s gives 1 ms.
    double ms = std::ceil(seconds * 1000.0);
    return ms >= double(INT_MAX) ? INT_MAX : int(ms);
}

void QtScheduler::post(std::function<void()> task)
{
    QMetaObject::invokeMethod(&m_context, std::move(task), Qt::QueuedConnection);
}

void QtScheduler::postAfter(double seconds, std::function<void()> task)
{
    QTimer::singleShot(clampedMilliseconds(seconds), Qt::PreciseTimer, &m_context, std::move(task));
}

std::unique_ptr<Timer> QtScheduler::startTimer(double seconds, bool repeats, std::function<void()> task)
{
    return std::make_unique<QtTimer>(clampedMilliseconds(seconds), repeats, std::move(task));
}

double QtScheduler::now() const { return double(m_clock.nsecsElapsed()) / 1e9; }
