#pragma once

#include <functional>
#include <memory>
#include <vector>

class Scheduler;

// Holds what an owner let go while one of the object's own handlers may still be on the
// stack, and destroys it on a later turn, once no nested event loop runs. A modal alert
// runs its loop inside the handler that opened it: whatever that loop destroyed would be
// pulled from under the handler when the alert returns. (Qt's deferred delete is not
// enough: posted inside a nested loop, it runs inside that loop.) The owner hides the
// object at once; this only decides when it goes.
class DeferredRelease {
public:
    // While a nested loop runs, whether it has ended is asked again this often.
    static constexpr double nestedLoopRecheck = 0.1;
    // True while an event loop runs inside the main one (a modal alert's, a menu's), and,
    // before the main loop is entered, while any loop runs (an alert of start-up's).
    static bool nestedLoopRunning();

    explicit DeferredRelease(Scheduler& scheduler, std::function<bool()> nestedLoop = &nestedLoopRunning);
    // Destroys what is still held: the owner goes only where none of its handlers runs.
    ~DeferredRelease();
    DeferredRelease(DeferredRelease const&) = delete;
    DeferredRelease& operator=(DeferredRelease const&) = delete;

    template<typename T>
    void release(std::unique_ptr<T> object)
    {
        if (object)
            hold(std::shared_ptr<void>(std::move(object)));
    }

private:
    void hold(std::shared_ptr<void> object);
    void destroyWhenQuiet(double delay);

    Scheduler& m_scheduler;
    std::function<bool()> m_nestedLoop;
    std::vector<std::shared_ptr<void>> m_held;
    bool m_waiting = false;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};
