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
    updateTimer();
}

void MouseTriggerMonitor::updateTimer()
{
    bool wanted = m_started && canFire();
    if (wanted == isTicking())
        return;
    if (!wanted) {
        m_timer.reset();
        return;
    }
    m_timer = m_scheduler.startTimer(checkInterval, true, [this] { tick(); });
}

bool MouseTriggerMonitor::hoverCanFire(TriggerIconPanel const* icon) const
{
    return icon && icon->isVisible() && !m_prefs.mouseClickToOpen();
}

bool MouseTriggerMonitor::canFire() const
{
    if (m_prefs.openOnShiftMouse() || m_prefs.browserOpenOnMouse())
        return true;
    return delegate && (hoverCanFire(delegate->historyTriggerIcon()) || hoverCanFire(delegate->archiveTriggerIcon()));
}

void MouseTriggerMonitor::tick()
{
    if (isMenuOpen && isMenuOpen())
        return;
    auto screen = m_screens.mainScreen();
    if (!screen)
        return;
    auto pointer = m_screens.mouseLocation();
    if (delegate) {
        if (hoverTest(delegate->historyTriggerIcon(), pointer, &MouseTriggerMonitor::onShowHistoryBrowser))
            return;
        if (hoverTest(delegate->archiveTriggerIcon(), pointer, &MouseTriggerMonitor::onShowArchiveBrowser))
            return;
    }
    edgeTest(pointer, screen->frame);
}

bool MouseTriggerMonitor::hoverTest(TriggerIconPanel* icon, QPointF const& pointer, Callback callback)
{
    if (!icon || !icon->isVisible())
        return false;
    auto f = icon->frame();
    bool inside = pointer.x() >= f.left() && pointer.x() <= f.right() && pointer.y() >= f.top() && pointer.y() <= f.bottom();
    if (!inside) {
        icon->pointerLeft();
        return false;
    }
    if (m_prefs.mouseClickToOpen())
        return false;
    // Resting on the icon that was just clicked: it holds the pointer but opens nothing.
    if (!icon->hoverWaitsForPointerToLeave())
        requestTrigger(callback);
    return true;
}

void MouseTriggerMonitor::edgeTest(QPointF const& pointer, QRectF const& screenFrame)
{
    double x = pointer.x();
    double t = edgeThreshold;
    if (!(x < t || x > screenFrame.width() - t)) {
        mouseAtBorder = false;
        return;
    }
    if (mouseAtBorder)
        return;
    mouseAtBorder = true;
    if (shiftKeyDown && m_prefs.openOnShiftMouse())
        requestTrigger(t > x ? &MouseTriggerMonitor::onShowHistoryBrowser : &MouseTriggerMonitor::onShowArchiveBrowser);
    if (commandKeyDown && m_prefs.browserOpenOnMouse())
        requestTrigger(&MouseTriggerMonitor::onToggleBrowsers);
}

void MouseTriggerMonitor::requestTrigger(Callback callback)
{
    double now = m_scheduler.now();
    if (lastTriggerTime && now - *lastTriggerTime < throttleInterval)
        return;
    lastTriggerTime = now;
    m_scheduler.post([this, alive = std::weak_ptr<bool>(m_alive), callback] {
        if (alive.lock() && this->*callback)
            (this->*callback)();
    });
}
