/*
 * Routes requests from the browser windows to whichever delegate is running when they arrive. The
 * hooks store no delegate pointer, so windows may keep them after the delegate is gone. Menu
 * commands pass through stages with growing needs: the web pages need no delegate, preferences
 * needs one, and the rest also need its tray controller.
 */
#include "app/AppDelegate.h"

#include "app/ClipboardMonitor.h"
#include "app/PasteEngine.h"
#include "app/StatusBarController.h"

// The shell's side of the hooks the windows below it are built with.

namespace {

void runPrefsCommand(BrowserPrefsMenu::Command command, Bundle const& bundle)
{
    using C = BrowserPrefsMenu::Command;
    if (command == C::manual)
        return openHelpPage(bundle);
    if (command == C::suggestions)
        return openURLString(supportPageAddress());
    auto* delegate = AppDelegate::shared();
    if (!delegate)
        return;
    if (command == C::preferences) {
        // Until the history has loaded the choice is dropped, not kept for later.
        if (delegate->historyWasLoaded())
            delegate->showPreferencesWindow();
        return;
    }
    // About, updates and quit do what the tray menu's items do.
    auto* tray = delegate->statusBarController();
    if (!tray)
        return;
    switch (command) {
    case C::about: return tray->showAbout();
    case C::checkUpdates: return tray->checkForUpdates();
    case C::quit: return tray->quit();
    default: return;
    }
}

}

BrowserAppHooks AppDelegate::browserAppHooks(Bundle const& bundle)
{
    BrowserAppHooks hooks;
    hooks.pasteClip = [](std::shared_ptr<ClipboardItem> const& clip) {
        if (auto* delegate = shared())
            delegate->paste(clip, false, false);
    };
    hooks.pasteString = [](QString const& text) {
        if (auto* delegate = shared())
            delegate->pasteEngine().pasteString(text);
    };
    hooks.showSearchWindow = [] {
        if (auto* delegate = shared())
            delegate->showSearchBrowserWindow();
    };
    hooks.skipNextClipboardChange = [] {
        if (auto* delegate = shared(); delegate && delegate->clipboardMonitor())
            delegate->clipboardMonitor()->skipNextChange = true;
    };
    // The bundle is captured by reference, so it must outlive every copy of these hooks.
    hooks.runPrefsCommand = [&bundle](BrowserPrefsMenu::Command command) { runPrefsCommand(command, bundle); };
    // Stores the function rather than its result, so each call finds the current engine.
    hooks.pasteEngine = &runningPasteEngine;
    return hooks;
}

bool AppDelegate::pasteThroughRunningDelegate(std::shared_ptr<ClipboardItem> const& clip, bool forceRaw)
{
    auto* delegate = shared();
    if (!delegate)
        return false;
    delegate->paste(clip, forceRaw, false);
    // True means the clip was handed over; `paste` returns nothing, so its outcome is not reported
    // here.
    return true;
}

PasteServices* AppDelegate::runningPasteEngine()
{
    auto* delegate = shared();
    // The delegate owns the engine, so callers should ask again rather than keep the pointer.
    return delegate ? &delegate->pasteEngine() : nullptr;
}
