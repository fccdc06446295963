/*
 * An interface through which the status menu reaches pasting, the paste engine and the windows;
 * the protected destructor keeps holders of such a pointer from deleting the application.
 */
#pragma once

#include <memory>

class ClipboardItem;
class PasteEngine;

// What the status menu asks of the running application.
class StatusBarDelegate {
public:
    virtual void paste(std::shared_ptr<ClipboardItem> clip, bool forceRaw, bool skipReorder) = 0;
    virtual void showPreferencesWindow() = 0;
    virtual void showSearchBrowserWindow() = 0;
    virtual void showArchiveBrowserWindow() = 0;
    virtual void toggleClipBarPanel() = 0;
    virtual void showAnimatedClipStrip() {}
    virtual PasteEngine& pasteEngine() = 0;

protected:
    ~StatusBarDelegate() = default;
};
