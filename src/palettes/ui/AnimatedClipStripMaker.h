#pragma once

#include "palettes/AnimatedClipBrowserPanel.h"

#include <QString>

#include <functional>
#include <memory>

class ClipboardItem;
class ClipboardStore;
class KeyEvents;
class PasteServices;
class PreferencesManager;
class Scheduler;
class Workspace;

// What the clip strip needs of the running desktop.
struct AnimatedClipStripDesktop {
    ClipboardStore& store;
    PreferencesManager& prefs;
    Scheduler& scheduler;
    KeyEvents& keyEvents;
    Workspace& workspace;
    std::function<bool()> compositorRunning;
    // The user's runtime folder, under which the editor's private clip files go.
    QString runtimeFolder;
    // The running application's paste (false when it is gone), and the paste engine that
    // pastes without it; each is skipped while unset.
    std::function<bool(std::shared_ptr<ClipboardItem> const&, bool forceRaw)> pasteThroughApplication;
    std::function<PasteServices*()> pasteEngine;
};

// Builds the history's clip strip in its window, pasting through the running application
// and opening clips in the editor through private files.
std::function<std::unique_ptr<AnimatedClipBrowserPanel>()> animatedClipStripMaker(AnimatedClipStripDesktop desktop);
