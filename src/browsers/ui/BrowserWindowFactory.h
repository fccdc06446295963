#pragma once

#include "browsers/BrowserAppHooks.h"
#include "browsers/BrowserController.h"
#include "browsers/BrowserWindow.h"
#include "browsers/ui/BrowserToolbar.h"

#include <QWidget>

#include <functional>
#include <memory>

class Alerts;
class Pasteboard;
class PreferencesManager;
class Sounds;
class Workspace;

// Makes the browsers' real windows for the application delegate, wired to the running
// application through its hooks: pastes go through the application, double clicks open the
// editor through a private file, and the desktop's activation request brings a window forward.
struct BrowserWindowFactory {
    BrowserController::Platform platform;
    ClipboardStore& store;
    PreferencesManager& prefs;
    Workspace& workspace;
    // The user's runtime folder, for the files the editor opens.
    QString runtimeFolder;
    // The clipboard the archive rows and drawer copy to, and the alerts of the archive drawer.
    Pasteboard& pasteboard;
    Alerts& alerts;
    BrowserAppHooks app;

    std::function<std::unique_ptr<BrowserWindow>(BrowserMode)> make() const;
    // What both toolbars share: the drawer, the search window, the Prefs commands and the
    // tools on the selection of the application in front.
    BrowserToolbar::Hooks toolbarHooks(BrowserController& controller) const;
    QWidget* makeArchiveToolbar(BrowserController& controller) const;
    QWidget* makeHistoryToolbar(BrowserController& controller) const;
};
