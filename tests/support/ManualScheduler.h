#pragma once

#include "platform/Scheduler.h"

#include <cstdint>
#include <map>
#include <memory>

// A main queue whose clock moves only when a test says so.
class ManualScheduler final : public Scheduler {
public:
    void post(std::function<void()> task) override;
    void postAfter(double seconds, std::function<void()> task) override;
    std::unique_ptr<Timer> startTimer(double seconds, bool repeats, std::function<void()> task) override;
    double now() const override { return m_now; }

    // Runs every task that is due now, including tasks they post for now.
    void runPending();
    // Moves the clock forward, running each task at its own moment, in order.
    void advance(double seconds);
    std::size_t pendingCount() const { return m_queue.size(); }

private:
    struct Task {
        std::function<void()> run;
        std::shared_ptr<bool> alive;
    };
    struct Key {
        double due;
        std::uint64_t seq;
        bool operator<(Key const& o) const { return due != o.due ? due < o.due : seq < o.seq; }
    };

    void enqueue(double due, std::function<void()> run, std::shared_ptr<bool> alive);
    bool runNextDueBy(double limit);

    double m_now = 1000.0;
    std::uint64_t m_seq = 0;
    std::map<Key, Task> m_queue;
};
