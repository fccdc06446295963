#pragma once

#include <functional>
#include <memory>

// A timer started through the Scheduler; stops when invalidated or destroyed.
class Timer {
public:
    virtual ~Timer() = default;
    virtual void invalidate() = 0;
    virtual bool isValid() const = 0;
};

// The main queue and its timers. Every timing rule of the logic goes through this, so
// tests drive it with a manual clock instead of sleeping.
class Scheduler {
public:
    virtual ~Scheduler() = default;

    // Runs the task on a later turn of the main loop.
    virtual void post(std::function<void()> task) = 0;
    // Runs the task once, after the delay in seconds (negative counts as zero).
    virtual void postAfter(double seconds, std::function<void()> task) = 0;
    // A one-shot or repeating timer; the task stops when the handle goes away.
    [[nodiscard]] virtual std::unique_ptr<Timer> startTimer(double seconds, bool repeats, std::function<void()> task) = 0;
    // Monotonic seconds; never jumps with the wall clock.
    virtual double now() const = 0;
};
