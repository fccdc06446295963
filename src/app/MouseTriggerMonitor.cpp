/*
 * Brings every wake-up to one look at the pointer, which tests the two icons first and the screen
 * edges only if neither icon claims it. Wake-ups come from a motion monitor if one could be
 * installed, otherwise from a repeating timer, and both rest while `canFire` says no. A look that
 * finds a trigger goes through `requestTrigger`, which applies the throttle and posts the
 * callback. Delayed looks carry a plan number and a weak reference, so stopping or destroying the
 * monitor voids them.
 */
#include "app/MouseTriggerMonitor.h"

#include "model/PreferencesManager.h"
#include "palettes/TriggerIconPanel.h"
#include "platform/KeyEvents.h"
#include "platform/Scheduler.h"
#include "platform/Screens.h"
#include "platform/UserDefaults.h"

MouseTriggerMonitor::MouseTriggerMonitor(Scheduler& scheduler, Screens const& screens, EventMonitors& eventMonitors, PreferencesManager& prefs)
    : m_scheduler(scheduler)
    , m_screens(screens)
    , m_eventMonitors(eventMonitors)
    , m_prefs(prefs)
{
    // A setting that switches a trigger on or off starts or stops the tick.
    for (auto* setting : {&prefs.mouseClickToOpen, &prefs.openOnShiftMouse, &prefs.browserOpenOnMouse})
        m_settings.push_back(setting->sinkOnMain(scheduler, [this](bool) { updateTimer(); }));
}

MouseTriggerMonitor::~MouseTriggerMonitor()
{
    stop();
}

double MouseTriggerMonitor::edgeThresholdFrom(UserDefaults const& defaults)
{
    double stored = defaults.doubleForKey(QStringLiteral("edgeThreshold"));
    return stored == 0 ? defaultEdgeThreshold : stored;
}

void MouseTriggerMonitor::stop()
{
    m_started = false;
    m_timer.reset();
    m_lookDue = false;
    // A look already posted still arrives, but finds another plan number and returns. Without this
    // it would run beside the looks of a later start.
    ++m_lookPlan;
    m_pointerMonitor.reset();
    // The flags monitors go too, so a restart that needs Shift and Command must call
    // `installFlagsMonitors` again.
    m_eventMonitorTokens.clear();
}

void MouseTriggerMonitor::installFlagsMonitors()
{
    auto flags = [this](MonitoredEvent const& event) { applyFlags(event); };
    if (auto local = m_eventMonitors.addLocalMonitor(MonitoredEvent::Type::flagsChanged, flags))
        m_eventMonitorTokens.push_back(std::move(local));
    if (auto global = m_eventMonitors.addGlobalMonitor(MonitoredEvent::Type::flagsChanged, flags))
        m_eventMonitorTokens.push_back(std::move(global));
}

void MouseTriggerMonitor::applyFlags(MonitoredEvent const& event)
{
    commandKeyDown = (event.modifierFlags & ModifierFlag::command) != 0;
    shiftKeyDown = (event.modifierFlags & ModifierFlag::shift) != 0;
}

void MouseTriggerMonitor::startTimer()
{
    m_started = true;
    // A null result here is what selects the timer in `updateTimer`.
    if (!m_pointerMonitor)
        m_pointerMonitor = m_eventMonitors.addGlobalMonitor(MonitoredEvent::Type::mouseMoved, [this](MonitoredEvent const&) { pointerMoved(); });
    updateTimer();
}

void MouseTriggerMonitor::updateTimer()
{
    bool wanted = m_started && canFire();
    if (m_pointerMonitor) {
        if (!wanted) {
            m_lookDue = false;
            ++m_lookPlan;
        } else {
            lookSoon();
        }
        return;
    }
    // The timer already matches what is wanted; restarting it would only delay the next tick.
    if (wanted == (m_timer != nullptr))
        return;
    if (!wanted) {
        m_timer.reset();
        return;
    }
    m_timer = m_scheduler.startTimer(checkInterval, true, [this] { look(); });
}

void MouseTriggerMonitor::pointerMoved()
{
    if (m_started && canFire())
        lookSoon();
}

// At most one look per check interval: the first motion is looked at at once, the motion
// that follows within the interval at its end, so that where the pointer stopped is seen.
void MouseTriggerMonitor::lookSoon()
{
    // The planned look will read the pointer's position when it runs, so it covers this motion
    // too.
    if (m_lookDue)
        return;
    // With an interval of 0.1, a look at 5.00 and motion at 5.03 give a wait of 0.07; motion at
    // 5.20 gives a negative wait and is looked at at once.
    double wait = m_lastLookAt ? *m_lastLookAt + checkInterval - m_scheduler.now() : 0;
    if (wait > 0)
        lookAfter(wait);
    else
        lookNow();
}

void MouseTriggerMonitor::lookAfter(double seconds)
{
    m_lookDue = true;
    m_scheduler.postAfter(seconds, [this, alive = std::weak_ptr<bool>(m_alive), plan = m_lookPlan] {
        if (!alive.lock() || plan != m_lookPlan)
            return;
        m_lookDue = false;
        lookNow();
    });
}

void MouseTriggerMonitor::lookNow()
{
    m_lastLookAt = m_scheduler.now();
    // A pointer resting on an icon sends nothing, yet fires again once the throttle allows.
    if (look() && m_started && canFire())
        lookAfter(checkInterval);
}

bool MouseTriggerMonitor::hoverCanFire(TriggerIconPanel const* icon) const
{
    return icon && icon->isVisible() && !m_prefs.mouseClickToOpen();
}

bool MouseTriggerMonitor::canFire() const
{
    if (m_prefs.openOnShiftMouse() || m_prefs.browserOpenOnMouse())
        return true;
    // Hovering counts only for a visible icon while opening by click is off.
    return delegate && (hoverCanFire(delegate->historyTriggerIcon()) || hoverCanFire(delegate->archiveTriggerIcon()));
}

// An open menu answers true, so looks go on at each interval and the menu's closing is noticed
// without any motion.
bool MouseTriggerMonitor::look()
{
    // The menu holds the pointer; what lies under it counts once the menu has closed.
    if (isMenuOpen && isMenuOpen())
        return true;
    auto screen = m_screens.mainScreen();
    if (!screen)
        return false;
    auto pointer = m_screens.mouseLocation();
    if (delegate) {
        for (auto [icon, callback] : {std::pair {delegate->historyTriggerIcon(), &MouseTriggerMonitor::onShowHistoryBrowser},
                 std::pair {delegate->archiveTriggerIcon(), &MouseTriggerMonitor::onShowArchiveBrowser}}) {
            auto hover = hoverTest(icon, pointer, callback);
            // An icon that claims the pointer ends the look, so the edge test is skipped and
            // `mouseAtBorder` keeps its value.
            if (hover != Hover::outside)
                return hover == Hover::resting;
        }
    }
    edgeTest(pointer, screen->frame);
    return false;
}

MouseTriggerMonitor::Hover MouseTriggerMonitor::hoverTest(TriggerIconPanel* icon, QPointF const& pointer, Callback callback)
{
    if (!icon || !icon->isVisible())
        return Hover::outside;
    auto f = icon->frame();
    bool inside = pointer.x() >= f.left() && pointer.x() <= f.right() && pointer.y() >= f.top() && pointer.y() <= f.bottom();
    if (!inside) {
        // Comes before the click preference is checked, so the icon learns that the pointer left
        // in either mode.
        icon->pointerLeft();
        return Hover::outside;
    }
    if (m_prefs.mouseClickToOpen())
        return Hover::outside;
    // Resting on the icon that was just clicked: it holds the pointer but opens nothing
    // until the pointer has left, which is a motion.
    if (icon->hoverWaitsForPointerToLeave())
        return Hover::waitingForExit;
    requestTrigger(callback);
    return Hover::resting;
}

void MouseTriggerMonitor::edgeTest(QPointF const& pointer, QRectF const& screenFrame)
{
    double x = pointer.x();
    double t = edgeThreshold;
    // With a width of 1920 and a threshold of 2, x = 1 and x = 1919 are at the border, while 2 and
    // 1918 are not.
    if (!(x < t || x > screenFrame.width() - t)) {
        mouseAtBorder = false;
        return;
    }
    if (mouseAtBorder)
        return;
    // Set whether or not a key is held: pressing Shift while already at the edge opens nothing
    // until the pointer leaves and enters again.
    mouseAtBorder = true;
    if (shiftKeyDown && m_prefs.openOnShiftMouse())
        requestTrigger(t > x ? &MouseTriggerMonitor::onShowHistoryBrowser : &MouseTriggerMonitor::onShowArchiveBrowser);
    // If both keys are held and both settings are on, a request accepted just above has started
    // the throttle, so this one is dropped.
    if (commandKeyDown && m_prefs.browserOpenOnMouse())
        requestTrigger(&MouseTriggerMonitor::onToggleBrowsers);
}

void MouseTriggerMonitor::requestTrigger(Callback callback)
{
    double now = m_scheduler.now();
    // Dropped, not queued: after a trigger at 10.0, one at 10.4 is lost and one at 10.5 passes.
    if (lastTriggerTime && now - *lastTriggerTime < throttleInterval)
        return;
    lastTriggerTime = now;
    m_scheduler.post([this, alive = std::weak_ptr<bool>(m_alive), callback] {
        if (alive.lock() && this->*callback)
            (this->*callback)();
    });
}
