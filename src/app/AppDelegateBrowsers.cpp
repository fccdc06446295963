#include "app/AppDelegate.h"

#include "app/PasteEngine.h"
#include "platform/Scheduler.h"

// The three browser windows: made on first use and kept while the user closes and shows
// them again; a toggle that closes one drops it, and the next show builds a new one.

void AppDelegate::showHistoryBrowserWindow() { showBrowserWindow(BrowserMode::history); }

void AppDelegate::showArchiveBrowserWindow() { showBrowserWindow(BrowserMode::archive); }

void AppDelegate::showSearchBrowserWindow() { showBrowserWindow(BrowserMode::search); }

void AppDelegate::toggleHistoryBrowserWindow() { toggleBrowserWindow(BrowserMode::history); }

void AppDelegate::toggleArchiveBrowserWindow() { toggleBrowserWindow(BrowserMode::archive); }

void AppDelegate::showBrowserWindow(BrowserMode mode)
{
    m_pasteEngine->rememberFrontmostApp();
    auto& field = m_browserWindows[static_cast<std::size_t>(mode)];
    if (!field && makeBrowserWindow)
        field = makeBrowserWindow(mode);
    if (!field)
        return;
    m_platform.host.activateIgnoringOtherApps();
    field->showWindow();
    BrowserWindow* shown = field.get();
    onMain([mode, shown](AppDelegate& self) {
        // Only the window this show was for; one dropped meanwhile is left alone.
        if (self.browserWindow(mode) == shown)
            self.bringBrowserWindowToFront(*shown);
    });
}

void AppDelegate::showAnimatedClipStrip()
{
    m_pasteEngine->rememberFrontmostApp();
    if (!animatedBrowserPanel && makeAnimatedBrowserPanel)
        animatedBrowserPanel = makeAnimatedBrowserPanel();
    if (!animatedBrowserPanel)
        return;
    m_platform.host.activateIgnoringOtherApps();
    animatedBrowserPanel->show();
}

void AppDelegate::bringBrowserWindowToFront(BrowserWindow& window)
{
    if (window.isMiniaturized())
        window.deminiaturize();
    window.makeKeyAndOrderFront();
}

void AppDelegate::toggleBrowserWindow(BrowserMode mode)
{
    auto& field = m_browserWindows[static_cast<std::size_t>(mode)];
    if (field && field->isVisible()) {
        field->closeWindow();
        m_dropped.release(std::move(field));
        return;
    }
    showBrowserWindow(mode);
}
