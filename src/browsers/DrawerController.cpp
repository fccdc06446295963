/*
 * Runs the drawer as a small state machine over a panel. show builds the panel when there is none,
 * places it and starts a timer that polls the pointer; hide slides it out, while closeNow takes it
 * away at once. Both end with the panel detached and the state hidden, unless a show overtakes the
 * slide. Rules chosen by browser mode decide when the content is replaced.
 */
#include "browsers/DrawerController.h"

#include "model/PreferencesManager.h"
#include "platform/Scheduler.h"

#include <algorithm>
#include <cmath>

DrawerController::Rules DrawerController::rulesFor(BrowserMode mode)
{
    switch (mode) {
    // The flags are, in order, contentBeforePlacement, refreshWhenHidden and hasTabs.
    case BrowserMode::history: return {true, false, false};
    case BrowserMode::archive: return {true, false, true};
    case BrowserMode::search: return {false, true, false};
    }
    return {};
}

DrawerController::DrawerController(BrowserMode mode, Scheduler& scheduler, PreferencesManager& prefs, PanelFactory makePanel)
    : m_rules(rulesFor(mode))
    , m_scheduler(scheduler)
    , m_prefs(prefs)
    , m_makePanel(std::move(makePanel))
{
}

DrawerController::~DrawerController()
{
    *m_alive = false;
    // The callbacks test whether m_alive has expired. As the last member declared it is destroyed
    // first, so it has expired before the panel goes.
    stopMouseTracking();
}

QRect DrawerController::targetFrame(QRect const& parent)
{
    int height = std::min(maximumHeight, static_cast<int>(std::lround(parent.height() * heightFraction)));
    // A window 600 high gives a drawer of 540, starting 30 below its top; one of 800 gives 720,
    // cut to 620, starting 90 below.
    int y = parent.y() + (parent.height() - height) / 2;
    return {parent.x() - panelWidth, y, panelWidth, height};
}

void DrawerController::setContent(std::shared_ptr<ClipboardItem> const& clip)
{
    m_clip = clip;
    if (m_panel)
        m_panel->setContent(clip);
}

void DrawerController::show(std::shared_ptr<ClipboardItem> const& clip)
{
    // A factory that returned null is asked again at the next show.
    if (!m_panel && m_makePanel) {
        m_panel = m_makePanel();
        if (m_panel)
            m_panel->setContent(nullptr);
    }
    // A drawer still sliding out counts as visible, so showing it again then keeps its tab.
    if (m_rules.hasTabs && !isVisible())
        selectedDrawerTab = m_prefs.openInPreview() ? 0 : 1;
    // Done before the early returns, so in these modes the clip is kept even when the panel cannot
    // be placed.
    if (m_rules.contentBeforePlacement)
        setContent(clip);
    if (!m_panel)
        return;
    auto parent = m_panel->parentFrame();
    if (!parent)
        return;
    auto target = targetFrame(*parent);
    if (!m_panel->isAttached())
        m_panel->attach();
    if (!m_rules.contentBeforePlacement)
        setContent(clip);
    if (m_state == State::hidden) {
        // With the window at x 300 the target is at 50 and the slide starts at 290, mostly over
        // the window.
        m_panel->slideIn(target.translated(slideInOffset, 0), target, slideInDuration);
        m_state = State::shown;
    } else {
        // Also a show during a slide-out: the pending close is dropped and the drawer stays.
        ++m_slideOut;
        m_panel->stopAnimation();
        m_panel->setFrame(target);
        m_state = State::shown;
    }
    startMouseTracking();
}

void DrawerController::refresh(std::shared_ptr<ClipboardItem> const& clip)
{
    if (!m_panel || (!isVisible() && !m_rules.refreshWhenHidden))
        return;
    setContent(clip);
}

void DrawerController::hide()
{
    if (!m_panel || m_state != State::shown)
        return;
    stopMouseTracking();
    m_state = State::slidingOut;
    auto generation = ++m_slideOut;
    std::weak_ptr<bool> alive = m_alive;
    m_panel->slideOut(m_panel->frame().translated(-slideOutOffset, 0), slideOutDuration, [this, alive, generation] {
        // Only the latest slide-out may detach the panel: show and closeNow raise the number, and
        // the controller itself may be gone.
        if (alive.expired() || generation != m_slideOut || m_state != State::slidingOut)
            return;
        m_panel->detach();
        m_state = State::hidden;
    });
}

void DrawerController::startMouseTracking()
{
    // Ends an earlier timer first, so repeated shows leave just one running.
    stopMouseTracking();
    std::weak_ptr<bool> alive = m_alive;
    m_pollTimer = m_scheduler.startTimer(pointerPollInterval, true, [this, alive] {
        if (!alive.expired())
            closeIfMouseOutside();
    });
}

void DrawerController::stopMouseTracking()
{
    if (m_pollTimer) {
        m_pollTimer->invalidate();
        m_pollTimer.reset();
    }
}

void DrawerController::closeIfMouseOutside()
{
    if (!isVisible() || !m_panel)
        return;
    auto parent = m_panel->parentFrame();
    if (!parent)
        return;
    // united gives the bounding rectangle, so the strips above and below a drawer shorter than the
    // window count as inside.
    auto area = parent->united(m_panel->frame());
    if (m_panel->isMenuOrPopoverActive())
        return;
    if (area.contains(m_panel->pointerLocation()))
        return;
    // Closed before the callback, which therefore finds the drawer hidden.
    closeNow();
    if (onMouseOutside)
        onMouseOutside();
}

// Callers must have checked m_panel. Raising the number makes the completion of a slide-out in
// progress do nothing.
void DrawerController::closeNow()
{
    stopMouseTracking();
    ++m_slideOut;
    m_panel->stopAnimation();
    m_panel->detach();
    m_state = State::hidden;
}

void DrawerController::followParentResize()
{
    // A drawer that is sliding out is left to its animation.
    if (m_state != State::shown || !m_panel)
        return;
    if (auto parent = m_panel->parentFrame())
        m_panel->setFrame(targetFrame(*parent));
}

void DrawerController::parentHidden()
{
    if (isVisible() && m_panel)
        closeNow();
}
