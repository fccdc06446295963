#pragma once

#include "platform/EventMonitorList.h"

// Keyboard monitors fed by the test: `global` events happen in another application,
// `local` ones in this program's windows.
class InMemoryEventMonitors final : public EventMonitors {
public:
    std::unique_ptr<EventMonitor> addGlobalMonitor(MonitoredEvent::Type type, Handler handler) override
    {
        return refuseInstall ? nullptr : global.add(type, std::move(handler));
    }
    std::unique_ptr<EventMonitor> addLocalMonitor(MonitoredEvent::Type type, Handler handler) override
    {
        return refuseInstall ? nullptr : local.add(type, std::move(handler));
    }

    void keyDownGlobally(std::uint16_t keyCode, std::uint64_t flags, double at)
    {
        global.deliver({MonitoredEvent::Type::keyDown, keyCode, flags, at});
    }
    void keyDownLocally(std::uint16_t keyCode, std::uint64_t flags, double at)
    {
        local.deliver({MonitoredEvent::Type::keyDown, keyCode, flags, at});
    }
    void flagsGlobally(std::uint64_t flags, double at) { global.deliver({MonitoredEvent::Type::flagsChanged, 0, flags, at}); }
    void flagsLocally(std::uint64_t flags, double at) { local.deliver({MonitoredEvent::Type::flagsChanged, 0, flags, at}); }

    bool hasAnyMonitor() const { return !global.isEmpty() || !local.isEmpty(); }

    EventMonitorList global;
    EventMonitorList local;
    bool refuseInstall = false;
};
