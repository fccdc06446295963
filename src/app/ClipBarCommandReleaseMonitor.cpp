/*
 * Listens for modifier changes through a global and a local monitor, both leading to checkRelease,
 * which reports the first release and ends the watch.
 */
#include "app/ClipBarCommandReleaseMonitor.h"

#include "platform/KeyEvents.h"
#include "platform/Scheduler.h"

ClipBarCommandReleaseMonitor::ClipBarCommandReleaseMonitor(EventMonitors& monitors, Scheduler& scheduler)
    : m_monitors(monitors)
    , m_scheduler(scheduler)
{
}

ClipBarCommandReleaseMonitor::~ClipBarCommandReleaseMonitor() { stop(); }

void ClipBarCommandReleaseMonitor::start()
{
    auto check = [this](MonitoredEvent const& event) { checkRelease(event); };
    m_globalFlagsMonitor = m_monitors.addGlobalMonitor(MonitoredEvent::Type::flagsChanged, check);
    m_localFlagsMonitor = m_monitors.addLocalMonitor(MonitoredEvent::Type::flagsChanged, check);
}

void ClipBarCommandReleaseMonitor::stop()
{
    m_isWatching = false;
    m_globalFlagsMonitor.reset();
    m_localFlagsMonitor.reset();
}

void ClipBarCommandReleaseMonitor::restartWatch()
{
    stop();
    m_isWatching = true;
    m_sessionBeganUptime = m_scheduler.now();
    start();
}

void ClipBarCommandReleaseMonitor::checkRelease(MonitoredEvent const& event)
{
    // A watch begun at 12.0 ignores an event stamped 11.9, which belongs to an earlier press.
    if (!m_isWatching || event.timestamp < m_sessionBeganUptime || (event.modifierFlags & ModifierFlag::command))
        return;
    // The watch is taken down before the delegate hears of it, so a new watch started from the
    // callback stays up.
    m_isWatching = false;
    stop();
    if (m_delegate)
        m_delegate->handleCommandReleased();
}
