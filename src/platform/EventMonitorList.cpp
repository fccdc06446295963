/*
 * Keeps a list of event handlers and calls those whose type matches an event. Each handler lives
 * in a shared entry, held by the list and by the handle that add() returns; destroying the handle
 * ends the monitoring.
 */
#include "platform/EventMonitorList.h"

#include <algorithm>

class EventMonitorList::Handle final : public EventMonitor {
public:
    Handle(std::weak_ptr<State> state, std::shared_ptr<Entry> entry) : m_state(std::move(state)), m_entry(std::move(entry)) {}
    ~Handle() override
    {
        // A delivery under way still holds this entry in its snapshot, so erasing it from the list
        // is not enough: the flag stops the call.
        m_entry->removed = true;
        if (auto state = m_state.lock())
            std::erase(state->entries, m_entry);
    }

private:
    // Weak, so a handle may outlive the list and then has nothing to erase.
    std::weak_ptr<State> m_state;
    std::shared_ptr<Entry> m_entry;
};

EventMonitorList::EventMonitorList() : m_state(std::make_shared<State>()) {}

std::unique_ptr<EventMonitor> EventMonitorList::add(MonitoredEvent::Type type, EventMonitors::Handler handler)
{
    if (!handler)
        return nullptr;
    auto entry = std::make_shared<Entry>(Entry {type, std::move(handler)});
    m_state->entries.push_back(entry);
    return std::make_unique<Handle>(m_state, std::move(entry));
}

void EventMonitorList::deliver(MonitoredEvent const& event) const
{
    // The snapshot keeps each entry (and its handler) alive while it runs.
    auto snapshot = m_state->entries;
    for (auto const& entry : snapshot) {
        if (!entry->removed && entry->type == event.type)
            entry->handler(event);
    }
}

bool EventMonitorList::isEmpty() const { return m_state->entries.empty(); }

bool EventMonitorList::wants(MonitoredEvent::Type type) const
{
    return std::ranges::any_of(m_state->entries, [type](auto const& e) { return e->type == type; });
}
