#pragma once

#include "platform/Scheduler.h"

#include <functional>
#include <memory>
#include <utility>
#include <vector>

// A live subscription; cancelled when destroyed (or by cancel()).
class Cancellable {
public:
    Cancellable() = default;
    explicit Cancellable(std::function<void()> cancel) : m_cancel(std::move(cancel)) {}
    Cancellable(Cancellable&& other) noexcept : m_cancel(std::exchange(other.m_cancel, {})) {}
    Cancellable& operator=(Cancellable&& other) noexcept
    {
        if (this != &other) {
            cancel();
            m_cancel = std::exchange(other.m_cancel, {});
        }
        return *this;
    }
    Cancellable(Cancellable const&) = delete;
    Cancellable& operator=(Cancellable const&) = delete;
    ~Cancellable() { cancel(); }

    void cancel()
    {
        if (auto c = std::exchange(m_cancel, {}))
            c();
    }

private:
    std::function<void()> m_cancel;
};

// A list of callbacks that is safe to change while it is being sent (subscribers may
// subscribe, cancel or send again from inside a callback).
template<typename... Args>
class Subject {
public:
    using Handler = std::function<void(Args const&...)>;

    Subject() : m_state(std::make_shared<State>()) {}
    Subject(Subject const&) = delete;
    Subject& operator=(Subject const&) = delete;

    [[nodiscard]] Cancellable sink(Handler handler)
    {
        auto id = m_state->nextId++;
        m_state->entries.push_back({id, std::make_shared<Handler>(std::move(handler))});
        std::weak_ptr<State> weak = m_state;
        return Cancellable([weak, id] {
            if (auto state = weak.lock())
                std::erase_if(state->entries, [id](Entry const& e) { return e.id == id; });
        });
    }

    // Delivered on a later turn of the main loop, when the sender has finished.
    [[nodiscard]] Cancellable sinkOnMain(Scheduler& scheduler, Handler handler)
    {
        auto alive = std::make_shared<bool>(true);
        auto shared = std::make_shared<Handler>(std::move(handler));
        auto inner = sink([&scheduler, alive, shared](Args const&... args) {
            scheduler.post([alive, shared, args...] {
                if (*alive)
                    (*shared)(args...);
            });
        });
        return Cancellable([alive, inner = std::make_shared<Cancellable>(std::move(inner))] {
            *alive = false;
            inner->cancel();
        });
    }

    void send(Args const&... args) const
    {
        auto snapshot = m_state->entries;
        for (auto const& entry : snapshot) {
            if (isSubscribed(entry.id))
                (*entry.handler)(args...);
        }
    }

    bool hasSubscribers() const { return !m_state->entries.empty(); }

private:
    struct Entry {
        unsigned long long id;
        std::shared_ptr<Handler> handler;
    };
    struct State {
        std::vector<Entry> entries;
        unsigned long long nextId = 0;
    };

    bool isSubscribed(unsigned long long id) const
    {
        for (auto const& e : m_state->entries)
            if (e.id == id)
                return true;
        return false;
    }

    std::shared_ptr<State> m_state;
};

// The owner of published properties: objectWillChange fires before any of them changes.
class ObservableObject {
public:
    Subject<> objectWillChange;

protected:
    ObservableObject() = default;
    ~ObservableObject() = default;
};

// A published property with the observable order of a Combine @Published var:
// the owner's objectWillChange and the property's subscribers are told the new value
// before it is stored (a subscriber that runs at once still reads the old value), then
// the value is stored, then the optional didSet step runs. Assignments may nest.
template<typename T>
class Published {
public:
    using DidSet = std::function<void(T const&)>;

    explicit Published(T initial = T{}) : m_value(std::move(initial)) {}
    Published(ObservableObject* owner, T initial, DidSet didSet = {})
        : m_owner(owner), m_value(std::move(initial)), m_didSet(std::move(didSet)) {}

    Published(Published const&) = delete;
    Published& operator=(Published const&) = delete;

    T const& get() const { return m_value; }
    T const& operator()() const { return m_value; }
    operator T const&() const { return m_value; }

    void set(T value)
    {
        if (m_owner)
            m_owner->objectWillChange.send();
        m_subject.send(value);
        m_value = std::move(value);
        if (m_didSet)
            m_didSet(m_value);
    }

    Published& operator=(T value)
    {
        set(std::move(value));
        return *this;
    }

    // Changes the value in place and publishes the result, as `value.mutate()` does on
    // a Swift array.
    template<typename F>
    void modify(F&& change)
    {
        T copy = m_value;
        change(copy);
        set(std::move(copy));
    }

    // Runs at once inside the setter, before the value is stored.
    [[nodiscard]] Cancellable sink(typename Subject<T>::Handler handler) { return m_subject.sink(std::move(handler)); }
    // Runs on a later turn of the main loop, when the property already holds the value.
    [[nodiscard]] Cancellable sinkOnMain(Scheduler& scheduler, typename Subject<T>::Handler handler)
    {
        return m_subject.sinkOnMain(scheduler, std::move(handler));
    }

private:
    ObservableObject* m_owner = nullptr;
    T m_value;
    DidSet m_didSet;
    Subject<T> m_subject;
};
