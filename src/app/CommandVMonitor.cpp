/*
 * Recognises two ways of opening the clip bar with Command+V: pressing V again while Command stays
 * down, or holding V for a while. handleCommandV takes each press and chooses by the mode;
 * handleCommandReleased ends the gesture, hides the bar if the gesture opened it and resets the
 * counters. The event monitors only notice the release of Command and clear the ignore flag. A
 * change of mode or of the trust state runs stop and then start, so no half-made gesture survives
 * it.
 */
#include "app/CommandVMonitor.h"

#include "app/CommandKeyState.h"
#include "model/PreferencesManager.h"
#include "platform/Accessibility.h"
#include "platform/KeyEvents.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

CommandVMonitor::CommandVMonitor(EventMonitors& monitors, Accessibility& accessibility, KeyEvents& keyEvents,
    Scheduler& scheduler, PreferencesManager& prefs, CommandVMonitorDelegate* delegate)
    : m_monitors(monitors)
    , m_accessibility(accessibility)
    , m_keyEvents(keyEvents)
    , m_scheduler(scheduler)
    , m_prefs(prefs)
    , m_delegate(delegate)
{
    // Starts at once when a gesture is set, without waiting for the posted modeChanged below,
    // which then stops and starts again.
    if (mode() != noGesture)
        start();
    m_activeSubscription = m_monitors.applicationDidBecomeActive.sinkOnMain(m_scheduler, [this] { applicationBecameActive(); });
    m_modeSubscription = m_prefs.clipBrowserOpenMode.sinkOnMain(m_scheduler, [this](std::int64_t value) { modeChanged(value); });
    // A subscription to the mode also hears the current value once, shortly after.
    m_scheduler.post([this, alive = std::weak_ptr<bool>(m_alive)] {
        if (alive.lock())
            modeChanged(mode());
    });
}

CommandVMonitor::~CommandVMonitor() { stop(); }

std::int64_t CommandVMonitor::mode() const { return m_prefs.clipBrowserOpenMode(); }

double CommandVMonitor::holdOpenDelay(double fadeInDelay)
{
    // Comparisons with NaN are false, so clamp would hand it through unchanged as the timer's
    // delay.
    if (std::isnan(fadeInDelay))
        return minimumHoldDelay;
    return std::clamp(fadeInDelay, minimumHoldDelay, maximumHoldDelay);
}

void CommandVMonitor::start()
{
    if (m_isMonitoringActive)
        return;
    // Remembered so that applicationBecameActive can tell when it has changed. Without trust only
    // the global monitor is left out; the two local ones still run.
    m_monitoringTrust = m_accessibility.isProcessTrusted();
    m_isMonitoringActive = true;
    if (m_monitoringTrust) {
        m_globalEventMonitor = m_monitors.addGlobalMonitor(MonitoredEvent::Type::keyDown, [this](MonitoredEvent const& e) { checkKeyDown(e); });
    } else {
        std::printf("⚠️ CommandVMonitor: synthetic input not possible (no XTest or XInput2, or a Wayland session). Global Ctrl+V monitoring disabled.\n");
        std::fflush(stdout);
    }
    m_localEventMonitor = m_monitors.addLocalMonitor(MonitoredEvent::Type::keyDown, [this](MonitoredEvent const& e) { checkKeyDown(e); });
    m_flagsChangedMonitor = m_monitors.addLocalMonitor(MonitoredEvent::Type::flagsChanged, [this](MonitoredEvent const& e) { checkFlags(e); });
}

void CommandVMonitor::stop()
{
    // Cleared even when no monitoring is active, so a waiting timer cannot open the bar after
    // stop.
    m_pendingHoldOpen.reset();
    m_capturedVHeld = false;
    if (!m_isMonitoringActive)
        return;
    m_isMonitoringActive = false;
    m_globalEventMonitor.reset();
    m_localEventMonitor.reset();
    m_flagsChangedMonitor.reset();
    m_commandPressed = false;
    m_vPressCount = 0;
    m_clipBarShownByCommandV = false;
}

// True means that the press moved or opened the bar. Hold mode always returns false, even when the
// press moved the focus.
bool CommandVMonitor::handleCommandV()
{
    auto current = mode();
    if (current == noGesture)
        return false;
    if (shouldIgnoreNextCommandV) {
        // The flag covers a single press: it is used up here, before the gesture can count it.
        shouldIgnoreNextCommandV = false;
        return false;
    }
    if (current == repeatedV)
        return handleRepeatedV();
    if (current == holdCommandV) {
        m_capturedVHeld = true;
        handleHoldCommandV();
    }
    return false;
}

bool CommandVMonitor::handleRepeatedV()
{
    if (m_clipBarShownByCommandV) {
        if (m_delegate)
            m_delegate->moveClipBarFocus(-1);
        return true;
    }
    // The old value is tested: the first press sees 0, starts the release watch and returns false;
    // the second sees 1 and opens the bar. Later presses end in the branch above and move the
    // focus.
    auto presses = m_vPressCount++;
    if (presses > 0) {
        if (m_delegate)
            m_delegate->showClipBarFromCommandV();
        m_clipBarShownByCommandV = true;
        return true;
    }
    if (m_delegate)
        m_delegate->beginCommandReleaseWatch();
    return false;
}

void CommandVMonitor::handleHoldCommandV()
{
    if (m_clipBarShownByCommandV) {
        if (m_delegate)
            m_delegate->moveClipBarFocus(-1);
        return;
    }
    // Auto-repeat of the held V does not restart the wait.
    if (m_pendingHoldOpen)
        return;
    if (m_delegate)
        m_delegate->beginCommandReleaseWatch();
    // One wait per hold, its length kept between the minimum and maximum delay. The pending timer
    // also serves as the sign that the wait has begun.
    m_pendingHoldOpen = m_scheduler.startTimer(holdOpenDelay(m_prefs.fadeInDelay()), false, [this] { holdOpenFired(); });
}

void CommandVMonitor::holdOpenFired()
{
    m_pendingHoldOpen.reset();
    // Either release may have ended the gesture while the task waited.
    if (!m_capturedVHeld || mode() != holdCommandV || !isCommandKeyDown(m_keyEvents) || m_clipBarShownByCommandV)
        return;
    if (m_delegate)
        m_delegate->showClipBarFromCommandV();
    // Set after the bar is asked for; from here on further presses move the focus, and the release
    // of Command hides the bar.
    m_clipBarShownByCommandV = true;
}

// Ends the wait without touching a bar that is already open or the press count.
void CommandVMonitor::cancelPendingHoldOpen()
{
    m_capturedVHeld = false;
    m_pendingHoldOpen.reset();
}

void CommandVMonitor::handleCommandReleased()
{
    auto current = mode();
    if (current != holdCommandV && current != repeatedV)
        return;
    // The state is reset whether or not the bar was opened. A second report of the same release
    // finds the flag cleared and hides nothing.
    m_capturedVHeld = false;
    m_pendingHoldOpen.reset();
    m_vPressCount = 0;
    if (m_clipBarShownByCommandV) {
        if (m_delegate)
            m_delegate->hideClipBarFromCommandV();
        m_clipBarShownByCommandV = false;
    }
}

// The monitors never see our own synthetic Ctrl+V, so the flag it set is cleared here only
// by a Ctrl+V the user types, and otherwise by the timers of whoever set it.
void CommandVMonitor::checkKeyDown(MonitoredEvent const& event)
{
    // Of these three modifiers only Command may be down; those outside the mask are not looked at.
    constexpr auto chord = ModifierFlag::control | ModifierFlag::option | ModifierFlag::command;
    if (mode() == noGesture || event.keyCode != VirtualKey::v || (event.modifierFlags & chord) != ModifierFlag::command)
        return;
    shouldIgnoreNextCommandV = false;
}

void CommandVMonitor::checkFlags(MonitoredEvent const& event)
{
    auto current = mode();
    if (current != holdCommandV && current != repeatedV)
        return;
    bool command = (event.modifierFlags & ModifierFlag::command) != 0;
    // Only the step from down to up counts as a release, so changes of other modifiers while
    // Command is held do nothing.
    if (m_commandPressed && !command)
        handleCommandReleased();
    m_commandPressed = command;
}

void CommandVMonitor::modeChanged(std::int64_t value)
{
    // Stops even when moving from one gesture to the other, so that presses counted for the old
    // one do not carry over.
    stop();
    if (value != noGesture)
        start();
}

void CommandVMonitor::applicationBecameActive()
{
    // Trust may be granted or withdrawn while another application is in front. Only a difference
    // restarts the monitors, which adds or removes the global one; an unchanged state leaves a
    // gesture in progress alone.
    if (m_accessibility.isProcessTrusted() == m_monitoringTrust)
        return;
    stop();
    if (mode() != noGesture)
        start();
}
