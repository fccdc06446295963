#include "app/AppDelegate.h"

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

bool AppDelegate::clipBarVisible() const { return false; }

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
    notAvailableYet("clip bar");
    if (fromGesture)
        m_clipBarCommandReleaseMonitor.restartWatch();
}

void AppDelegate::showClipBarFromMouseGesture() { showClipBar(true); }

void AppDelegate::toggleClipBarPanel()
{
    if (clipBarVisible()) {
        m_clipBarCommandReleaseMonitor.stop();
        if (m_hotkeyManager)
            m_hotkeyManager->unregisterClipBarHotkeys();
        return;
    }
    showClipBar(false);
}

void AppDelegate::createTriggerIconsAtLaunch()
{
    if (m_prefs.hasTriggerHistoryPalette())
        setHistoryTriggerIconVisible(true);
    if (m_prefs.hasTriggerArchivePalette())
        setArchiveTriggerIconVisible(true);
}

void AppDelegate::setTriggerIconVisible(bool visible, bool& shown, char const* name)
{
    // Said once per icon that is switched on, as building its panel would be.
    if (visible && !shown)
        notAvailableYet(name);
    shown = visible;
}

void AppDelegate::setHistoryTriggerIconVisible(bool visible)
{
    setTriggerIconVisible(visible, m_historyTriggerIconWanted, "history trigger icon");
}

void AppDelegate::setArchiveTriggerIconVisible(bool visible)
{
    setTriggerIconVisible(visible, m_archiveTriggerIconWanted, "archive trigger icon");
}

void AppDelegate::moveClipBarFocus(int) { }

void AppDelegate::hideClipBarFromCommandV()
{
    m_clipBarCommandReleaseMonitor.stop();
    if (m_hotkeyManager)
        m_hotkeyManager->unregisterClipBarHotkeys();
}
