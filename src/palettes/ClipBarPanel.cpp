/*
 * Ties a view model to an optional window: paste and flip events go from the view out through the
 * panel's callbacks, while frames go from the screen's work area into both view and window.
 * Without a window, showing and placing do nothing and the panel reports itself as not visible.
 */
#include "palettes/ClipBarPanel.h"

#include "platform/StringCatalog.h"

#include <algorithm>

ClipBarPanel::ClipBarPanel(ClipboardStore& store, OrluneClipBarMode mode, PreferencesManager& prefs, Scheduler& scheduler,
    MakeWindow const& makeWindow)
    : store(store)
    , prefs(prefs)
    , mode(mode)
{
    // The view must exist before makeWindow runs, since that receives this panel and may ask for
    // its view.
    m_view = std::make_unique<ClipBarViewModel>(store, prefs, scheduler, mode, barTitle(), keyboardBridge);
    m_view->onPaste = [this](std::shared_ptr<ClipboardItem> const& clip) {
        if (onPaste)
            onPaste(clip);
    };
    m_view->onFlip = [this] {
        if (onFlip)
            onFlip();
    };
    if (makeWindow)
        m_window = makeWindow(*this);
    if (m_window) {
        if (auto visible = m_window->mainScreenVisibleFrame())
            setFrame(frameForVisibleFrame(*visible));
    }
}

ClipBarPanel::~ClipBarPanel()
{
    // The window draws the view: it goes first.
    m_window.reset();
}

QString ClipBarPanel::barTitle() const
{
    return mode == OrluneClipBarMode::archive ? localizedString(QStringLiteral("clipBar.archiveTitle"))
                                              : localizedString(QStringLiteral("clipBar.historyTitle"));
}

// A 1920 wide area at x 0 gives x 205 and width 1510. At 600 wide, 190 is raised to 300, leaving
// only 95 free on the right.
QRect ClipBarPanel::frameForVisibleFrame(QRect const& v)
{
    // "Maximum y − 210" of the bottom-up frame is the top edge of the work area here.
    return QRect(v.x() + sideMargin, v.y(), std::max(v.width() - 2 * sideMargin, minimumWidth), panelHeight);
}

void ClipBarPanel::setFrame(QRect const& frame)
{
    m_frame = frame;
    // The view takes its height from its own constant, and only the width follows the frame.
    m_view->setSize(QSizeF(frame.width(), ClipBarViewModel::barHeight));
    if (m_window)
        m_window->setFrame(frame);
}

void ClipBarPanel::placeAtTopOfScreen()
{
    if (!m_window)
        return;
    if (auto visible = m_window->mainScreenVisibleFrame())
        setFrame(frameForVisibleFrame(*visible));
}

void ClipBarPanel::orderFront()
{
    if (m_window)
        m_window->orderFront();
}

void ClipBarPanel::orderOut()
{
    if (m_window)
        m_window->orderOut();
}

bool ClipBarPanel::isVisible() const { return m_window && m_window->isVisible(); }

void ClipBarPanel::activateKeyboardFocus() { m_view->focusLeftmostTileNow(); }
