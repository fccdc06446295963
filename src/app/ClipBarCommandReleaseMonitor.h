#pragma once

#include "platform/EventMonitors.h"

#include <memory>

class Scheduler;

class ClipBarCommandReleaseMonitorDelegate {
public:
    virtual ~ClipBarCommandReleaseMonitorDelegate() = default;
    virtual void handleCommandReleased() = 0;
};

// Tells its delegate, once per watch, that Command went up anywhere on the desktop after
// the moment the watch began.
class ClipBarCommandReleaseMonitor {
public:
    ClipBarCommandReleaseMonitor(EventMonitors& monitors, Scheduler& scheduler);
    ~ClipBarCommandReleaseMonitor();
    ClipBarCommandReleaseMonitor(ClipBarCommandReleaseMonitor const&) = delete;
    ClipBarCommandReleaseMonitor& operator=(ClipBarCommandReleaseMonitor const&) = delete;

    // The delegate is held without ownership; clear it before it goes away.
    void setDelegate(ClipBarCommandReleaseMonitorDelegate* delegate) { m_delegate = delegate; }

    // Installs the monitors without looking at those already installed: stop first.
    void start();
    void stop();
    // Stops, then watches for a release from now on.
    void restartWatch();

    bool isWatching() const { return m_isWatching; }
    double sessionBeganUptime() const { return m_sessionBeganUptime; }
    bool hasMonitors() const { return m_globalFlagsMonitor || m_localFlagsMonitor; }

private:
    void checkRelease(MonitoredEvent const& event);

    EventMonitors& m_monitors;
    Scheduler& m_scheduler;
    ClipBarCommandReleaseMonitorDelegate* m_delegate = nullptr;
    std::unique_ptr<EventMonitor> m_globalFlagsMonitor;
    std::unique_ptr<EventMonitor> m_localFlagsMonitor;
    double m_sessionBeganUptime = 0;
    bool m_isWatching = false;
};
