#pragma once

#include "platform/EventMonitors.h"
#include "platform/Published.h"
#include "platform/Scheduler.h"

#include <cstdint>
#include <memory>

class Accessibility;
class KeyEvents;
class PreferencesManager;

class CommandVMonitorDelegate {
public:
    virtual ~CommandVMonitorDelegate() = default;
    virtual void showClipBarFromCommandV() = 0;
    virtual void moveClipBarFocus(int step) = 0;
    virtual void beginCommandReleaseWatch() = 0;
    virtual void hideClipBarFromCommandV() = 0;
};

// The Command+V gesture: counts V presses (mode 1) or times the hold (mode 0) and shows
// the clip bar through its delegate; notices Command going up inside this program; and
// lets the program's own synthetic Command+V go by through `shouldIgnoreNextCommandV`.
class CommandVMonitor {
public:
    enum OpenMode : std::int64_t { holdCommandV = 0, repeatedV = 1, noGesture = 2 };

    static constexpr double minimumHoldDelay = 0.1;
    // The preferences offer up to 3 s; a stored value beyond this is taken as this.
    static constexpr double maximumHoldDelay = 10.0;

    CommandVMonitor(EventMonitors& monitors, Accessibility& accessibility, KeyEvents& keyEvents,
        Scheduler& scheduler, PreferencesManager& prefs, CommandVMonitorDelegate* delegate);
    ~CommandVMonitor();
    CommandVMonitor(CommandVMonitor const&) = delete;
    CommandVMonitor& operator=(CommandVMonitor const&) = delete;

    // The delegate is held without ownership; clear it before it goes away.
    void setDelegate(CommandVMonitorDelegate* delegate) { m_delegate = delegate; }

    void start();
    void stop();

    // One press of Command+V; true when the press belongs to the clip bar.
    bool handleCommandV();
    // The Command+V hotkey was released.
    void cancelPendingHoldOpen();
    // Command went up: the gesture ends and a bar it showed is hidden.
    void handleCommandReleased();

    // The seconds Command+V must be held in mode 0 for this fade-in delay setting.
    static double holdOpenDelay(double fadeInDelay);

    // Set before the program posts its own Command+V; cleared by whoever sees it go by.
    bool shouldIgnoreNextCommandV = false;

    bool clipBarShownByCommandV() const { return m_clipBarShownByCommandV; }
    bool isMonitoringActive() const { return m_isMonitoringActive; }
    bool monitoringTrust() const { return m_monitoringTrust; }
    std::int64_t vPressCount() const { return m_vPressCount; }
    bool hasPendingHoldOpen() const { return m_pendingHoldOpen != nullptr; }
    bool hasGlobalMonitor() const { return m_globalEventMonitor != nullptr; }

private:
    std::int64_t mode() const;
    bool handleRepeatedV();
    void handleHoldCommandV();
    void holdOpenFired();
    void checkKeyDown(MonitoredEvent const& event);
    void checkFlags(MonitoredEvent const& event);
    void modeChanged(std::int64_t mode);
    void applicationBecameActive();

    EventMonitors& m_monitors;
    Accessibility& m_accessibility;
    KeyEvents& m_keyEvents;
    Scheduler& m_scheduler;
    PreferencesManager& m_prefs;
    CommandVMonitorDelegate* m_delegate;

    std::unique_ptr<EventMonitor> m_globalEventMonitor;
    std::unique_ptr<EventMonitor> m_localEventMonitor;
    std::unique_ptr<EventMonitor> m_flagsChangedMonitor;
    Cancellable m_activeSubscription;
    Cancellable m_modeSubscription;
    bool m_commandPressed = false;
    std::int64_t m_vPressCount = 0;
    bool m_clipBarShownByCommandV = false;
    bool m_isMonitoringActive = false;
    bool m_monitoringTrust = false;
    bool m_capturedVHeld = false;
    std::unique_ptr<Timer> m_pendingHoldOpen;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};
