#pragma once

#include "browsers/BrowserController.h"
#include "browsers/BrowserWindow.h"

#include <functional>
#include <memory>

class Pasteboard;
class PreferencesManager;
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
    // Where a drawer copies one stored type of a clip.
    Pasteboard* general = nullptr;

    std::function<std::unique_ptr<BrowserWindow>(BrowserMode)> make() const;
};
