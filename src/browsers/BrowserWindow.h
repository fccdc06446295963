#pragma once

#include "browsers/BrowserMode.h"

class ClipboardStore;

// One browser's window as the presenters drive it. Closing it with its close button only
// hides it: the window, its geometry and its view state stay until the owner drops it.
class BrowserWindow {
public:
    static constexpr int defaultWidth = 245;
    static constexpr int defaultHeight = 340;
    static constexpr int minimumWidth = 245;
    static constexpr int minimumHeight = 340;

    BrowserWindow(ClipboardStore& store, BrowserMode mode) : store(store), mode(mode) {}
    virtual ~BrowserWindow() = default;
    BrowserWindow(BrowserWindow const&) = delete;
    BrowserWindow& operator=(BrowserWindow const&) = delete;

    ClipboardStore& store;
    BrowserMode const mode;

    // On the screen: shown and not minimized.
    virtual bool isVisible() const = 0;
    virtual bool isMiniaturized() const = 0;
    virtual void deminiaturize() = 0;
    virtual void showWindow() = 0;
    // Raises and focuses the window; where the window manager refuses a plain raise, the
    // desktop's activation request brings it in front of other applications.
    virtual void makeKeyAndOrderFront() = 0;
    virtual void closeWindow() = 0;
};
