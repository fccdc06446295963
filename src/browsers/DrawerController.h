#pragma once

#include "browsers/BrowserMode.h"
#include "browsers/DrawerPanel.h"

#include <QRect>

#include <cstdint>
#include <functional>
#include <memory>

class ClipboardItem;
class PreferencesManager;
class Scheduler;
class Timer;

// The clip detail drawer of one browser window: a panel that slides out of the window's
// left edge, follows the window, and closes itself when the pointer leaves both.
class DrawerController {
public:
    enum class State { hidden, shown, slidingOut };
    struct Rules {
        // The content is replaced before the panel is placed (else after).
        bool contentBeforePlacement = true;
        // A refresh replaces the content of a hidden drawer too.
        bool refreshWhenHidden = false;
        // The drawer keeps an archive-list tab that it picks when it opens.
        bool hasTabs = false;
    };
    static Rules rulesFor(BrowserMode mode);

    static constexpr int panelWidth = 250;
    static constexpr int maximumHeight = 620;
    static constexpr double heightFraction = 0.9;
    static constexpr int slideInOffset = 240;
    static constexpr int slideOutOffset = 28;
    static constexpr double slideInDuration = 0.5;
    static constexpr double slideOutDuration = 0.18;
    static constexpr double pointerPollInterval = 1.0 / 60.0;

    using PanelFactory = std::function<std::unique_ptr<DrawerPanel>()>;

    DrawerController(BrowserMode mode, Scheduler& scheduler, PreferencesManager& prefs, PanelFactory makePanel);
    ~DrawerController();
    DrawerController(DrawerController const&) = delete;
    DrawerController& operator=(DrawerController const&) = delete;

    // Beside the window's frame: 250 wide, 90 % of its height up to 620, centred on it
    // vertically, touching its left edge.
    static QRect targetFrame(QRect const& parent);

    void show(std::shared_ptr<ClipboardItem> const& clip);
    void refresh(std::shared_ptr<ClipboardItem> const& clip);
    void hide();
    void closeIfMouseOutside();
    void followParentResize();
    // The browser window went away or hid: the drawer goes with it, at once.
    void parentHidden();
    void stopMouseTracking();

    bool isVisible() const { return m_state != State::hidden; }
    State state() const { return m_state; }
    bool isTracking() const { return m_pollTimer != nullptr; }
    DrawerPanel* panel() const { return m_panel.get(); }
    Scheduler& scheduler() const { return m_scheduler; }
    std::shared_ptr<ClipboardItem> const& clip() const { return m_clip; }
    // Archive drawer: 0 the clip tab, 1 the archive list.
    int selectedDrawerTab = 0;

    std::function<void(std::shared_ptr<ClipboardItem> const&)> onClipDeleted;
    std::function<void(std::shared_ptr<ClipboardItem> const&, int)> onClipMovedToArchive;
    std::function<void()> onMouseOutside;

private:
    void startMouseTracking();
    void closeNow();
    void setContent(std::shared_ptr<ClipboardItem> const& clip);

    Rules m_rules;
    Scheduler& m_scheduler;
    PreferencesManager& m_prefs;
    PanelFactory m_makePanel;
    std::unique_ptr<DrawerPanel> m_panel;
    std::shared_ptr<ClipboardItem> m_clip;
    State m_state = State::hidden;
    std::unique_ptr<Timer> m_pollTimer;
    // Each slide-out gets a number; a completion whose number is no longer current was
    // overtaken by a show and must not detach the panel.
    std::uint64_t m_slideOut = 0;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};
