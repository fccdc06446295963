#pragma once

#include "platform/EventMonitors.h"
#include "platform/Published.h"

#include <QPointF>
#include <QRectF>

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
// or the clip bar. Every request passes one throttle.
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
    // Ticks from now on whenever a trigger can fire.
    void startTimer();
    // Call when an icon comes or goes: the tick runs only while something can fire.
    void updateTimer();
    bool isTicking() const { return m_timer != nullptr; }
    void tick();

private:
    using Callback = std::function<void()> MouseTriggerMonitor::*;

    bool canFire() const;
    bool hoverCanFire(TriggerIconPanel const* icon) const;
    bool hoverTest(TriggerIconPanel* icon, QPointF const& pointer, Callback callback);
    void edgeTest(QPointF const& pointer, QRectF const& screenFrame);
    void requestTrigger(Callback callback);
    void applyFlags(MonitoredEvent const& event);

    Scheduler& m_scheduler;
    Screens const& m_screens;
    EventMonitors& m_eventMonitors;
    PreferencesManager& m_prefs;
    std::unique_ptr<Timer> m_timer;
    std::vector<std::unique_ptr<EventMonitor>> m_eventMonitorTokens;
    std::vector<Cancellable> m_settings;
    bool m_started = false;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};
