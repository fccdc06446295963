#pragma once

#include "browsers/BrowserMode.h"
#include "browsers/DrawerController.h"
#include "platform/Published.h"
#include "store/ClipboardStore.h"

#include <QUuid>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>

class EventMonitor;
class EventMonitors;
class KeyEvents;
class PreferencesManager;
class Scheduler;
class Sounds;
class Timer;

// The state and the handlers of one browser's list: selection, keyboard navigation, the
// Control badges, taps and double clicks, hovering with the drawer open, and the
// selection that follows a delete. One controller serves every mode; what the modes do
// differently is read from their rules.
class BrowserController {
public:
    struct Platform {
        Scheduler& scheduler;
        Sounds& sounds;
        EventMonitors& eventMonitors;
        KeyEvents& keyEvents;
    };
    enum class ScrollAnchor { top, center, bottom };
    using Clip = std::shared_ptr<ClipboardItem>;
    using Clips = ClipboardStore::Clips;

    static constexpr double followUpDelay = 0.05;
    static constexpr std::uint64_t controlTestMask = 0xC0000;
    static constexpr std::uint64_t controlOnly = 0x40000;

    BrowserController(BrowserMode mode, Platform platform, ClipboardStore& store, PreferencesManager& prefs,
        DrawerController::PanelFactory makeDrawerPanel);
    ~BrowserController();
    BrowserController(BrowserController const&) = delete;
    BrowserController& operator=(BrowserController const&) = delete;

    // What the controller asks of the application; each does nothing while unset.
    std::function<void(Clip const&)> pasteClip;
    // Puts the clip on the clipboard with all its types, unrecorded by the history.
    std::function<void(Clip const&)> copyClip;
    // Opens the clip's text in the desktop's text editor; false when that failed.
    std::function<bool(ClipboardItem const&)> openInEditor;
    std::function<void()> showSearchWindow;
    // The search list runs its search again after its drawer deleted or moved a clip.
    std::function<void()> searchAgain;

    BrowserMode mode() const { return m_mode; }
    BrowserModeRules const& rules() const { return m_rules; }
    ClipboardStore& store() const { return m_store; }
    Scheduler& scheduler() const { return m_platform.scheduler; }
    // The listed clips as the store holds them now.
    Clips const& clips() const;
    std::optional<int> indexOf(QUuid const& id) const;
    DrawerController& drawer() { return m_drawer; }

    std::optional<QUuid> selectedID;
    bool isControlPressed = false;
    ScrollAnchor scrollAnchor = ScrollAnchor::center;
    bool isKeyboardNavigating = false;
    int keyboardNavIndex = 0;
    bool windowKnown() const { return m_windowKnown; }
    bool isShown() const { return m_shown; }
    // Sent after the state changed, for the view to draw it again.
    Subject<> changed;
    // Sent when a row should be brought into view (see takeScrollRequest).
    Subject<> scrollRequested;

    // The view's life: the window it lives in became known; it appeared; it went.
    void windowResolved();
    void appear();
    void disappear();

    // Input
    void rowClicked(Clip const& clip, double doubleClickInterval);
    void tap(Clip const& clip);
    void doubleClick(Clip const& clip);
    void rowHovered(Clip const& clip);
    void hoverClip(Clip const& clip);
    // The paste badge (delete with Control).
    void badgeClicked(Clip const& clip);
    // The archive rows' copy badge (lock toggle with Control).
    void firstBadgeClicked(Clip const& clip);
    void mouseDown();
    // True when the key was used and must go no further.
    bool keyDown(std::uint16_t keyCode, bool windowIsKey);
    void applyControlState(std::uint64_t modifierFlags);
    // The toolbar's hooks.
    void clearDrawer();
    void search();

    // From the drawer's content.
    void clipDeleted(Clip const& clip);
    void clipMovedToArchive(Clip const& clip, int formerIndex);

    // The list's side: whether a row is drawn selected, and the one-shot scroll request.
    bool isSelected(int row, ClipboardItem const& clip) const;
    std::optional<QUuid> takeScrollRequest();
    std::optional<QUuid> const& scrollToID() const { return m_scrollToID; }
    // A row counts as visible when any part of it lies inside the viewport, one point
    // in from the top and bottom edges.
    static bool isRowVisible(std::optional<std::pair<int, int>> rowTopBottom, int viewportHeight);

private:
    void deleteFromSearch(Clip const& clip);
    // Out of the active archive unless locked; a beep when nothing was removed.
    bool removeFromArchiveUnlessLocked(Clip const& clip);
    void scheduleFollowUpSelection(int index);
    void followUpSelection(int index);
    void moveBy(int delta);
    void wireDrawer();
    void notify() { changed.send(); }
    void invalidateIndex() { m_indexValid = false; }

    BrowserMode m_mode;
    BrowserModeRules m_rules;
    Platform m_platform;
    ClipboardStore& m_store;
    PreferencesManager& m_prefs;
    DrawerController m_drawer;
    std::optional<QUuid> m_scrollToID;
    bool m_windowKnown = false;
    bool m_shown = false;
    // A first arrow without a usable selection starts outside the list.
    std::unique_ptr<EventMonitor> m_globalControlKeyMonitor;
    struct PendingTap {
        QUuid id;
        double at = 0;
        std::unique_ptr<Timer> timer;
    };
    std::optional<PendingTap> m_pendingTap;
    struct UuidHash {
        std::size_t operator()(QUuid const& id) const { return qHash(id); }
    };
    mutable std::unordered_map<QUuid, int, UuidHash> m_index;
    mutable bool m_indexValid = false;
    Cancellable m_storeChanges;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};
