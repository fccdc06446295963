#pragma once

#include "platform/EventMonitors.h"
#include "platform/Published.h"

#include <QPointF>
#include <QRectF>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class PreferencesManager;
class Scheduler;
class Screens;
class Timer;
class TriggerIconPanel;
class UserDefaults;

// The two trigger icons the monitor looks at.
class MouseTriggerDelegate {
public:
    virtual TriggerIconPanel* historyTriggerIcon() const = 0;
    virtual TriggerIconPanel* archiveTriggerIcon() const = 0;

protected:
    ~MouseTriggerDelegate() = default;
};

// Opens windows from the pointer alone: resting on a trigger icon opens its browser, and
// entering the main screen's left or right edge with Shift or Command held opens a browser
// or the clip bar. Every request passes one throttle. Where the desktop reports pointer
// motion, the pointer is looked at when it moves (at most once per check interval, and
// the place where it stopped always), while it rests on an icon that can open, and when
// an icon comes or moves; elsewhere every check interval.
class MouseTriggerMonitor {
public:
    static constexpr double throttleInterval = 0.5;
    static constexpr double defaultEdgeThreshold = 2.0;

    MouseTriggerMonitor(Scheduler& scheduler, Screens const& screens, EventMonitors& eventMonitors, PreferencesManager& prefs);
    ~MouseTriggerMonitor();
    MouseTriggerMonitor(MouseTriggerMonitor const&) = delete;
    MouseTriggerMonitor& operator=(MouseTriggerMonitor const&) = delete;

    // The stored "edgeThreshold", or the default when it is 0 or missing.
    static double edgeThresholdFrom(UserDefaults const& defaults);

    MouseTriggerDelegate* delegate = nullptr;
    double edgeThreshold = defaultEdgeThreshold;
    double checkInterval = 0.1;
    std::function<void()> onShowHistoryBrowser;
    std::function<void()> onShowArchiveBrowser;
    std::function<void()> onToggleBrowsers;
    // While one of the program's menus is open the pointer belongs to it.
    std::function<bool()> isMenuOpen;

    bool mouseAtBorder = false;
    bool commandKeyDown = false;
    bool shiftKeyDown = false;
    std::optional<double> lastTriggerTime;

    void stop();
    void installFlagsMonitors();
    // Looks at the pointer from now on whenever a trigger can fire.
    void startTimer();
    // Call when an icon comes, goes or moves: the pointer is looked at only while something
    // can fire, and an icon that came may be under a pointer that does not move.
    void updateTimer();
    // A look at the pointer is due without waiting for it to move.
    bool isTicking() const { return m_timer != nullptr || m_lookDue; }
    // Whether the pointer's motion wakes the monitor (else it ticks).
    bool followsPointerMotion() const { return m_pointerMonitor != nullptr; }
    void tick() { look(); }

private:
    using Callback = std::function<void()> MouseTriggerMonitor::*;

    // One look at the pointer; answers whether to look again without waiting for motion.
    bool look();
    void pointerMoved();
    void lookSoon();
    void lookNow();
    void lookAfter(double seconds);
    bool canFire() const;
    bool hoverCanFire(TriggerIconPanel const* icon) const;
    enum class Hover { outside, resting, waitingForExit };
    Hover hoverTest(TriggerIconPanel* icon, QPointF const& pointer, Callback callback);
    void edgeTest(QPointF const& pointer, QRectF const& screenFrame);
    void requestTrigger(Callback callback);
    void applyFlags(MonitoredEvent const& event);

    Scheduler& m_scheduler;
    Screens const& m_screens;
    EventMonitors& m_eventMonitors;
    PreferencesManager& m_prefs;
    std::unique_ptr<Timer> m_timer;
    std::vector<std::unique_ptr<EventMonitor>> m_eventMonitorTokens;
    std::unique_ptr<EventMonitor> m_pointerMonitor;
    std::optional<double> m_lastLookAt;
    bool m_lookDue = false;
    // Looks planned before the last stop or change of plan are void.
    std::uint64_t m_lookPlan = 0;
    std::vector<Cancellable> m_settings;
    bool m_started = false;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};
