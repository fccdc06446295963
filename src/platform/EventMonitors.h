#pragma once

#include "platform/Published.h"

#include <cstdint>
#include <functional>
#include <memory>

// One input event as the monitors see it: macOS key code, ModifierFlag bits (see
// KeyEvents.h) and the moment it happened in Scheduler::now() seconds. Pointer events
// carry no key code and no flags.
struct MonitoredEvent {
    enum class Type : std::uint32_t {
        // The release of any mouse button.
        mouseUp = 1u << 2,
        // The pointer moved, with or without a button held.
        mouseMoved = 1u << 5,
        keyDown = 1u << 10,
        flagsChanged = 1u << 12,
    };

    Type type = Type::keyDown;
    // For a modifier change, the modifier key that moved (0 when the platform cannot tell).
    std::uint16_t keyCode = 0;
    std::uint64_t modifierFlags = 0;
    double timestamp = 0;
};

// An installed monitor; it is removed when the handle goes away (also from inside its
// own handler).
class EventMonitor {
public:
    virtual ~EventMonitor() = default;
};

// Watching the keyboard and the pointer. Global monitors see what the user does anywhere
// on the desktop; local monitors see only the keys that reach this program's own windows.
// Neither sees the keys this program posts itself. Handlers observe and never change or
// swallow an event. Pointer events are global only; a pointer moved by a program (a warp)
// gives none.
class EventMonitors {
public:
    using Handler = std::function<void(MonitoredEvent const&)>;

    virtual ~EventMonitors() = default;

    // Null when the monitor cannot be installed.
    [[nodiscard]] virtual std::unique_ptr<EventMonitor> addGlobalMonitor(MonitoredEvent::Type type, Handler handler) = 0;
    [[nodiscard]] virtual std::unique_ptr<EventMonitor> addLocalMonitor(MonitoredEvent::Type type, Handler handler) = 0;

    // Sent when this program becomes the active application.
    Subject<> applicationDidBecomeActive;
};
