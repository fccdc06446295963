#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <algorithm>
#include <fstream>

// The longest the event loop went without serving a 10 ms timer while it lives. Time the
// thread spent waiting for a CPU is left out: that is the machine's load, not the loop held
// by work or by a wait of its own.
class LoopWatch {
public:
    LoopWatch()
    {
        m_clock.start();
        m_waited = waitedForCpuMs();
        m_timer.setInterval(10);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            auto const waited = waitedForCpuMs();
            m_longest = std::max(m_longest, m_clock.restart() - (waited - m_waited));
            m_waited = waited;
        });
        m_timer.start();
    }
    qint64 longestGapMs() const { return m_longest; }

private:
    // The calling thread's time on a run queue so far (0 where the kernel does not tell).
    static qint64 waitedForCpuMs()
    {
        unsigned long long running = 0, waiting = 0;
        std::ifstream("/proc/thread-self/schedstat") >> running >> waiting;
        return qint64(waiting / 1000000);
    }

    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_waited = 0;
    qint64 m_longest = 0;
};
