#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

// A main queue for code that posts from other threads: tasks run on the thread that asks,
// when it asks.
class PostedTasks {
public:
    std::function<void(std::function<void()>)> poster()
    {
        return [this](std::function<void()> task) {
            std::lock_guard lock(m_mutex);
            m_tasks.push_back(std::move(task));
            m_changed.notify_all();
        };
    }

    // Runs what is posted until `done` holds or the deadline passes; answers `done`.
    bool runUntil(std::function<bool()> const& done, std::chrono::steady_clock::time_point deadline)
    {
        while (!done()) {
            std::function<void()> task;
            {
                std::unique_lock lock(m_mutex);
                if (!m_changed.wait_until(lock, deadline, [&] { return !m_tasks.empty(); }))
                    return done();
                task = std::move(m_tasks.front());
                m_tasks.pop_front();
            }
            task();
        }
        return true;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<std::function<void()>> m_tasks;
};
