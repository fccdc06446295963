#include "browsers/DeferredRelease.h"

#include "platform/Scheduler.h"
#include "platform/qt/MainLoop.h"

#include <utility>

bool DeferredRelease::nestedLoopRunning() { return MainLoop::shared().nestedLoopRunning(); }

DeferredRelease::DeferredRelease(Scheduler& scheduler, std::function<bool()> nestedLoop)
    : m_scheduler(scheduler)
    , m_nestedLoop(std::move(nestedLoop))
{
}

DeferredRelease::~DeferredRelease()
{
    *m_alive = false;
    // What the held objects release while they go is held here too, and goes with them.
    while (!m_held.empty())
        std::exchange(m_held, {}).clear();
}

void DeferredRelease::hold(std::shared_ptr<void> object)
{
    m_held.push_back(std::move(object));
    if (!m_waiting) {
        m_waiting = true;
        destroyWhenQuiet(0);
    }
}

void DeferredRelease::destroyWhenQuiet(double delay)
{
    auto check = [this, alive = std::weak_ptr<bool>(m_alive)] {
        if (alive.expired())
            return;
        // Still inside a nested loop: the handler that opened it is still running.
        if (m_nestedLoop && m_nestedLoop()) {
            destroyWhenQuiet(nestedLoopRecheck);
            return;
        }
        m_waiting = false;
        // Taken out first: what they release while they go waits for another turn.
        std::exchange(m_held, {}).clear();
    };
    if (delay > 0)
        m_scheduler.postAfter(delay, std::move(check));
    else
        m_scheduler.post(std::move(check));
}
