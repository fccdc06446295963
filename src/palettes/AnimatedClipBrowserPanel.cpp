/*
 * Joins the strip's view to a window that may be absent. Showing places the window, raises it and
 * then lets the view prepare its filter; later changes of the view arrive in viewChanged, which
 * redraws and moves the window only when quick look has opened or closed. Closing fades the window
 * out and hides it.
 */
#include "palettes/AnimatedClipBrowserPanel.h"

#include "model/PreferencesManager.h"
#include "store/ClipboardStore.h"

#include <algorithm>
#include <cmath>

AnimatedClipBrowserPanel::AnimatedClipBrowserPanel(AnimatedClipBrowserView::Platform platform, BrowserMode mode,
    MakeWindow const& makeWindow)
    : store(platform.store)
    , prefs(platform.prefs)
    , mode(mode)
    , m_view(std::make_unique<AnimatedClipBrowserView>(platform, mode))
{
    m_view->onChange = [this] { viewChanged(); };
    m_view->closeKeyWindow = [this] { fadeOut(); };
    // Made last, because the window receives this panel and can reach the view through it.
    if (makeWindow)
        m_window = makeWindow(*this);
}

AnimatedClipBrowserPanel::~AnimatedClipBrowserPanel()
{
    removeClickOutsideMonitor();
    // Detached before the window goes, so that no change of the view calls into a window being
    // destroyed.
    m_view->onChange = nullptr;
    m_window.reset();
}

QRect AnimatedClipBrowserPanel::frameForVisibleFrame(QRect const& visible, double contentHeight, double rowWidth, bool quickLook)
{
    int height = int(std::ceil(filterBarHeight + contentHeight + bottomInset));
    int width = int(std::ceil(rowWidth));
    if (quickLook) {
        height = std::max(height, quickLookHeight);
        width = std::max(width, quickLookWidth);
    }
    int room = std::max(1, visible.width() - 2 * screenMargin);
    // The screen wins over the minimum: a work area 300 wide leaves 252, less than minimumWidth.
    // At 1920 wide, a row of 3000 is cut to 1872 and starts 24 from the left.
    width = std::min(std::max(width, minimumWidth), room);
    height = std::min(height, std::max(1, visible.height() - 2 * screenMargin));
    int x = visible.left() + (visible.width() - width) / 2;
    int y = visible.top() + visible.height() - screenMargin - height;
    return {x, std::max(visible.top(), y), width, height};
}

void AnimatedClipBrowserPanel::place()
{
    if (!m_window)
        return;
    auto visible = m_window->mainScreenVisibleFrame();
    if (!visible)
        return;
    // Remembered so that viewChanged can tell a quick look toggle, which needs a new frame, from
    // changes that need just a redraw.
    m_placedForQuickLook = m_view->showQuickLook();
    // As wide as the whole list, so that a filter does not change the panel under the pointer.
    double rowWidth = 2 * AnimatedClipBrowserView::rowInsetX + double(m_view->modeClips().size()) * m_view->slotWidth();
    m_frame = frameForVisibleFrame(*visible, m_view->stripHeight(), rowWidth, m_placedForQuickLook);
    m_window->setFrame(m_frame);
}

void AnimatedClipBrowserPanel::show()
{
    if (!m_window)
        return;
    place();
    m_window->orderFront();
    m_view->prepareFilter();
}

void AnimatedClipBrowserPanel::viewChanged()
{
    if (isVisible() && m_view->showQuickLook() != m_placedForQuickLook)
        place();
    if (m_window)
        m_window->viewChanged();
}

void AnimatedClipBrowserPanel::fadeOut()
{
    // Comes before the window check, so the monitor is dropped even when there is nothing to fade.
    removeClickOutsideMonitor();
    if (!m_window)
        return;
    m_window->fadeOut(fadeDuration, [this] {
        if (m_window)
            m_window->orderOut();
    });
}

void AnimatedClipBrowserPanel::removeClickOutsideMonitor() { clickOutsideMonitor.reset(); }
