/*
 * Keeps handlers in two lists, and turns each simulated key or pointer action into an event
 * delivered to one of them. The test supplies the time of each event, so no real clock is
 * involved. Installing can be refused, in which case the caller gets null instead of a monitor.
 */
#pragma once

#include "platform/EventMonitorList.h"

// Keyboard and pointer monitors fed by the test: `global` events happen in another application,
// `local` ones in this program's windows.
class InMemoryEventMonitors final : public EventMonitors {
public:
    std::unique_ptr<EventMonitor> addGlobalMonitor(MonitoredEvent::Type type, Handler handler) override
    {
        // Without reportsPointer only global pointer monitors are refused; key monitors, and local
        // monitors of either kind, are still added.
        return refuseInstall || (!reportsPointer && isPointerEvent(type)) ? nullptr : global.add(type, std::move(handler));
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
    // A change of modifiers carries no key, so the key code is 0.
    void flagsGlobally(std::uint64_t flags, double at) { global.deliver({MonitoredEvent::Type::flagsChanged, 0, flags, at}); }
    void flagsLocally(std::uint64_t flags, double at) { local.deliver({MonitoredEvent::Type::flagsChanged, 0, flags, at}); }

    // Pointer events go to the global list alone and carry a time but no position.
    void pointerMoved(double at) { global.deliver({MonitoredEvent::Type::mouseMoved, 0, 0, at}); }
    void mouseUp(double at) { global.deliver({MonitoredEvent::Type::mouseUp, 0, 0, at}); }

    // True while either list still holds a monitor, which lets a test check that all were removed.
    bool hasAnyMonitor() const { return !global.isEmpty() || !local.isEmpty(); }
    static bool isPointerEvent(MonitoredEvent::Type type)
    {
        return type == MonitoredEvent::Type::mouseMoved || type == MonitoredEvent::Type::mouseUp;
    }

    EventMonitorList global;
    EventMonitorList local;
    // Checked only on installing: monitors already in the lists stay and still get events.
    bool refuseInstall = false;
    // The pointer is reported too; off, the desktop reports keys only.
    bool reportsPointer = false;
};
