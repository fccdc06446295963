#include "app/AppDelegate.h"

#include "app/ClipboardMonitor.h"
#include "app/PasteEngine.h"
#include "model/PreferencesManager.h"

#include <QString>

#include <cstdio>

// The windows and panels are added by later versions; until then each presenter says
// what is missing and the gesture bookkeeping around the clip bar still runs.

namespace {

void notAvailableYet(char const* what)
{
    std::printf("ℹ️ The %s is not available in this version yet.\n", what);
    std::fflush(stdout);
}

}

bool AppDelegate::clipBarVisible() const { return m_clipBarPanel && m_clipBarPanel->isVisible(); }

void AppDelegate::createClipBarPanel()
{
    if (!m_platform.makeClipBarWindow)
        return;
    m_clipBarPanel = std::make_unique<ClipBarPanel>(clipboardStore, OrluneClipBarMode::history, m_prefs,
        m_platform.scheduler, m_platform.makeClipBarWindow);
    m_clipBarPanel->onPaste = [alive = Alive(m_alive), this](std::shared_ptr<ClipboardItem> const& clip) {
        if (!alive.expired())
            handleClipBarPaste(clip);
    };
}

void AppDelegate::showPreferencesWindow()
{
    if (!m_historyWasLoaded)
        return;
    if (!presentPreferencesWindow)
        return notAvailableYet("preferences window");
    m_platform.host.activateIgnoringOtherApps();
    presentPreferencesWindow();
}

void AppDelegate::showClipBar(bool fromGesture)
{
    m_pasteEngine->rememberFrontmostApp();
    didPasteWhileClipBarOpen = false;
    // Its arrow and Ctrl+C hotkeys are taken only while a bar is really up: with none to
    // hide, they would keep the user's arrow keys.
    if (!m_clipBarPanel) {
        notAvailableYet("clip bar");
    } else {
        m_clipBarPanel->placeAtTopOfScreen();
        m_clipBarPanel->orderFront();
        m_clipBarPanel->activateKeyboardFocus();
        if (m_hotkeyManager)
            m_hotkeyManager->registerClipBarHotkeys();
    }
    if (fromGesture)
        m_clipBarCommandReleaseMonitor.restartWatch();
}

void AppDelegate::showClipBarFromMouseGesture() { showClipBar(true); }

void AppDelegate::toggleClipBarPanel()
{
    if (clipBarVisible()) {
        hideClipBar();
        return;
    }
    showClipBar(false);
}

void AppDelegate::moveClipBarFocus(int step)
{
    if (!m_clipBarPanel)
        return;
    if (auto engine = m_clipBarPanel->keyboardBridge.engine.lock())
        engine->moveKeyboardFocus(step < 0 ? -1 : +1);
}

void AppDelegate::hideClipBar()
{
    m_clipBarCommandReleaseMonitor.stop();
    if (m_hotkeyManager)
        m_hotkeyManager->unregisterClipBarHotkeys();
    if (m_clipBarPanel)
        m_clipBarPanel->orderOut();
    if (m_clipboardMonitor)
        m_clipboardMonitor->clipBarDidHide();
}

void AppDelegate::hideClipBarFromCommandV() { hideClipBar(); }
