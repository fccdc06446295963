#pragma once

#include "platform/EventMonitors.h"

#include <vector>

// The installed monitors of one kind (global or local). Handlers may remove their own
// monitor, or add new ones, while an event is being delivered; a monitor added during a
// delivery sees only later events.
class EventMonitorList {
public:
    EventMonitorList();
    EventMonitorList(EventMonitorList const&) = delete;
    EventMonitorList& operator=(EventMonitorList const&) = delete;

    [[nodiscard]] std::unique_ptr<EventMonitor> add(MonitoredEvent::Type type, EventMonitors::Handler handler);
    void deliver(MonitoredEvent const& event) const;

    bool isEmpty() const;
    bool wants(MonitoredEvent::Type type) const;

private:
    struct Entry {
        MonitoredEvent::Type type;
        EventMonitors::Handler handler;
        bool removed = false;
    };
    struct State {
        std::vector<std::shared_ptr<Entry>> entries;
    };
    class Handle;

    std::shared_ptr<State> m_state;
};
