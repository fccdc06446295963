#pragma once

#include "browsers/BrowserPrefsMenu.h"

#include <QString>

#include <functional>
#include <memory>

class ClipboardItem;
class PasteServices;

// What the browser windows ask of the running application. The shell gives them when it
// builds the windows; each does nothing while unset.
struct BrowserAppHooks {
    // Pastes a chosen clip the way the application pastes every clip.
    std::function<void(std::shared_ptr<ClipboardItem> const&)> pasteClip;
    // Pastes a text over the selection of the application in front.
    std::function<void(QString const&)> pasteString;
    std::function<void()> showSearchWindow;
    // The next clipboard change is the program's own copy, not one to record.
    std::function<void()> skipNextClipboardChange;
    // The Prefs menu's commands.
    std::function<void(BrowserPrefsMenu::Command)> runPrefsCommand;
    // The paste engine behind the tools menus; without one a toolbar has no tools.
    std::function<PasteServices*()> pasteEngine;
};
