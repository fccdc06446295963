#pragma once

#include "platform/EventMonitorList.h"

#include <QByteArray>

#include <memory>

class Scheduler;

// Keyboard and pointer monitors on X11. Global monitors read XInput2 raw key presses, raw
// pointer motion and button releases, and the XKB modifier state on a connection of their
// own, so they see input into any application (raw events arrive even while another client
// grabs the keyboard or the pointer). Local
// monitors watch the key events Qt delivers to this program's windows. Event times are
// moved from the X server's clock onto the scheduler's.
class X11EventMonitors final : public EventMonitors {
public:
    // Nothing when the display cannot be reached or lacks XInput 2.2 or XKB; an empty name
    // means $DISPLAY.
    static std::unique_ptr<X11EventMonitors> create(Scheduler& scheduler, QByteArray const& display = {});
    ~X11EventMonitors() override;
    X11EventMonitors(X11EventMonitors const&) = delete;
    X11EventMonitors& operator=(X11EventMonitors const&) = delete;

    std::unique_ptr<EventMonitor> addGlobalMonitor(MonitoredEvent::Type type, Handler handler) override;
    std::unique_ptr<EventMonitor> addLocalMonitor(MonitoredEvent::Type type, Handler handler) override;

    // Key code of a key that has none of the logic's codes.
    static constexpr std::uint16_t unknownKeyCode = 0xFFFF;

    // Keys this program posts are never reported as the user's. The poster grabs the
    // server, sets this property on `postingMarkerWindow()`, posts, deletes it and lets the
    // server go; the keys in between from the synthetic-input device are ours.
    static constexpr char const* postingMarkerAtomName = "_ORLUNE_POSTING_KEYS";
    std::uint32_t postingMarkerWindow() const;

private:
    struct Connection;
    class LocalKeyFilter;

    X11EventMonitors(Scheduler& scheduler, std::unique_ptr<Connection> connection);
    void readEvents();
    // Asks the server for pointer events only while a monitor wants them.
    void followPointerMonitors();
    void deliverPointerEvent(MonitoredEvent::Type type, double timestamp);

    Scheduler& m_scheduler;
    std::unique_ptr<Connection> m_x;
    std::unique_ptr<LocalKeyFilter> m_localFilter;
    EventMonitorList m_global;
    EventMonitorList m_local;
};
