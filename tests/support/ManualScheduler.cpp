/*
 * Runs tasks on a clock that moves by hand. Posts, delays and timers all become queue entries,
 * ordered by due time and then by the order of queueing, each with a shared alive flag. Timer
 * handles hold the same flag, so invalidating or destroying one cancels its queued run without a
 * search through the queue.
 */
#include "support/ManualScheduler.h"

#include <algorithm>

namespace {

class ManualTimer final : public Timer {
public:
    explicit ManualTimer(std::shared_ptr<bool> alive) : m_alive(std::move(alive)) {}
    ~ManualTimer() override { *m_alive = false; }
    void invalidate() override { *m_alive = false; }
    bool isValid() const override { return *m_alive; }

private:
    std::shared_ptr<bool> m_alive;
};

}

void ManualScheduler::enqueue(double due, std::function<void()> run, std::shared_ptr<bool> alive)
{
    m_queue.emplace(Key {due, m_seq++}, Task {std::move(run), std::move(alive)});
}

void ManualScheduler::post(std::function<void()> task) { enqueue(m_now, std::move(task), std::make_shared<bool>(true)); }

void ManualScheduler::postAfter(double seconds, std::function<void()> task)
{
    enqueue(m_now + std::max(seconds, 0.0), std::move(task), std::make_shared<bool>(true));
}

std::unique_ptr<Timer> ManualScheduler::startTimer(double seconds, bool repeats, std::function<void()> task)
{
    auto alive = std::make_shared<bool>(true);
    auto interval = std::max(seconds, 0.0);
    if (!repeats) {
        // The flag is cleared before the task runs, so the handle is already invalid when the task
        // looks at it.
        enqueue(m_now + interval, [alive, task = std::move(task)] {
            *alive = false;
            task();
        }, alive);
        return std::make_unique<ManualTimer>(alive);
    }
    // A repeating timer re-queues itself before each run, like a run-loop timer.
    auto shared = std::make_shared<std::function<void()>>();
    // The function refers to itself weakly; a strong pointer in its own capture would be a cycle
    // that is never freed.
    std::weak_ptr<std::function<void()>> weak = shared;
    *shared = [this, alive, interval, weak, task = std::move(task)] {
        // The step is at least a microsecond: with an interval of zero the timer would stay due at
        // the same moment and runPending would never end.
        if (auto self = weak.lock())
            enqueue(m_now + std::max(interval, 1e-6), [self] { (*self)(); }, alive);
        task();
    };
    enqueue(m_now + std::max(interval, 1e-6), [shared] { (*shared)(); }, alive);
    struct RepeatingTimer final : Timer {
        RepeatingTimer(std::shared_ptr<bool> a, std::shared_ptr<std::function<void()>> k) : alive(std::move(a)), keep(std::move(k)) {}
        ~RepeatingTimer() override { *alive = false; }
        void invalidate() override { *alive = false; }
        bool isValid() const override { return *alive; }
        std::shared_ptr<bool> alive;
        std::shared_ptr<std::function<void()>> keep;
    };
    return std::make_unique<RepeatingTimer>(alive, shared);
}

bool ManualScheduler::runNextDueBy(double limit)
{
    while (!m_queue.empty()) {
        auto it = m_queue.begin();
        if (it->first.due > limit)
            return false;
        // Taken off the queue before it runs, since the task may queue others.
        auto task = std::move(it->second);
        auto due = it->first.due;
        m_queue.erase(it);
        // Cancelled entries are dropped without moving the clock.
        if (!*task.alive)
            continue;
        m_now = std::max(m_now, due);
        task.run();
        return true;
    }
    return false;
}

void ManualScheduler::runPending()
{
    while (runNextDueBy(m_now)) { }
}

void ManualScheduler::advance(double seconds)
{
    auto target = m_now + std::max(seconds, 0.0);
    while (runNextDueBy(target)) { }
    // The clock goes on to the target after the last task: advance(5) at 1000 with a task due at
    // 1002 runs it at 1002 and ends at 1005.
    m_now = target;
}
