#pragma once

#include "browsers/BrowserController.h"
#include "browsers/BrowserWindow.h"

#include <QWidget>

#include <functional>
#include <memory>

class Alerts;
class Bundle;
class Pasteboard;
class PreferencesManager;
class Sounds;
class Workspace;

// Makes the browsers' real windows for the application delegate, wired to the running
// application: pastes go through the delegate, double clicks open the editor through a
// private file, and the desktop's activation request brings a window forward.
struct BrowserWindowFactory {
    BrowserController::Platform platform;
    ClipboardStore& store;
    PreferencesManager& prefs;
    Workspace& workspace;
    // The user's runtime folder, for the files the editor opens.
    QString runtimeFolder;
    // The clipboard the archive rows and drawer copy to, the alerts of the archive
    // drawer and of About, and the build the Prefs menu tells about.
    Pasteboard& pasteboard;
    Alerts& alerts;
    Bundle const& bundle;

    std::function<std::unique_ptr<BrowserWindow>(BrowserMode)> make() const;
    QWidget* makeArchiveToolbar(BrowserController& controller) const;
};
