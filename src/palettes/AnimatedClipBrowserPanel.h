#pragma once

#include "browsers/BrowserMode.h"
#include "palettes/AnimatedClipBrowserView.h"
#include "platform/EventMonitors.h"

#include <QRect>

#include <functional>
#include <memory>
#include <optional>

class ClipboardStore;
class PreferencesManager;

// The floating panel that holds the animated clip strip: placed at the foot of the main
// screen, taking the keyboard for the filter, fading out on Escape and kept for the next show.
class AnimatedClipBrowserPanel {
public:
    // The panel's window as the logic drives it.
    class Window {
    public:
        virtual ~Window() = default;
        // The main screen's work area (top-left origin); none without a screen.
        virtual std::optional<QRect> mainScreenVisibleFrame() const = 0;
        virtual void setFrame(QRect const& frame) = 0;
        // Shown fully opaque, raised and given the keyboard.
        virtual void orderFront() = 0;
        // The window's alpha goes to 0 over the time with an ease-in where a compositor
        // runs (at once elsewhere); then `done` runs.
        virtual void fadeOut(double seconds, std::function<void()> done) = 0;
        virtual void orderOut() = 0;
        virtual bool isVisible() const = 0;
        // The view's state changed: draw it again.
        virtual void viewChanged() = 0;
    };
    using MakeWindow = std::function<std::unique_ptr<Window>(AnimatedClipBrowserPanel&)>;

    static constexpr double fadeDuration = 0.2;
    static constexpr int filterBarHeight = 36;
    static constexpr int bottomInset = 8;
    static constexpr int screenMargin = 24;
    static constexpr int minimumWidth = 420;
    static constexpr int quickLookWidth = 572;
    static constexpr int quickLookHeight = 520;

    AnimatedClipBrowserPanel(AnimatedClipBrowserView::Platform platform, BrowserMode mode, MakeWindow const& makeWindow);
    ~AnimatedClipBrowserPanel();
    AnimatedClipBrowserPanel(AnimatedClipBrowserPanel const&) = delete;
    AnimatedClipBrowserPanel& operator=(AnimatedClipBrowserPanel const&) = delete;

    ClipboardStore& store;
    PreferencesManager& prefs;
    // A monitor that closes the panel on a click elsewhere, when one is installed.
    std::unique_ptr<EventMonitor> clickOutsideMonitor;
    BrowserMode const mode;

    AnimatedClipBrowserView& view() { return *m_view; }
    Window* window() const { return m_window.get(); }
    QRect frame() const { return m_frame; }

    // The frame in a work area for a content height and a row width: centred, at the foot,
    // as wide as the row but inside the screen; taller while quick look shows.
    static QRect frameForVisibleFrame(QRect const& visible, double contentHeight, double rowWidth, bool quickLook);
    void show();
    bool isVisible() const { return m_window && m_window->isVisible(); }
    // Escape reaching the panel.
    void cancelOperation() { fadeOut(); }
    void fadeOut();
    void removeClickOutsideMonitor();

private:
    void place();
    void viewChanged();

    std::unique_ptr<AnimatedClipBrowserView> m_view;
    std::unique_ptr<Window> m_window;
    QRect m_frame;
    bool m_placedForQuickLook = false;
};
