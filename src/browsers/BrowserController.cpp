/*
 * Turns clicks, hovering, arrow keys and the Control key into selection, drawer and clip actions
 * for one browser's list. Handlers that change the selection do so before calling notify, so the
 * view redraws from finished state. The listed clips are read from the store when needed, and rows
 * are found through an index that a store change marks stale. Deletes and moves made in the drawer
 * end in a delayed selection of a nearby row. Work put off to the scheduler holds m_alive weakly
 * and does nothing once the controller is gone.
 */
#include "browsers/BrowserController.h"

#include "model/PreferencesManager.h"
#include "platform/EventMonitors.h"
#include "platform/KeyEvents.h"
#include "platform/Scheduler.h"
#include "platform/Sounds.h"

#include <algorithm>

BrowserController::BrowserController(BrowserMode mode, Platform platform, ClipboardStore& store, PreferencesManager& prefs,
    DrawerController::PanelFactory makeDrawerPanel)
    : m_mode(mode)
    , m_rules(browserModeRules(mode))
    , m_platform(platform)
    , m_store(store)
    , m_prefs(prefs)
    , m_drawer(mode, platform.scheduler, prefs, std::move(makeDrawerPanel))
{
    // Only marks the index stale; the next lookup rebuilds it, so a burst of store changes costs
    // one rebuild.
    m_storeChanges = m_store.objectWillChange.sink([this] { invalidateIndex(); });
    wireDrawer();
}

BrowserController::~BrowserController()
{
    *m_alive = false;
}

// The result refers to the store's own list, or to a static empty one when no archive is active,
// so don't keep it across a change to the store.
BrowserController::Clips const& BrowserController::clips() const
{
    static Clips const none;
    switch (m_mode) {
    case BrowserMode::history: return m_store.history();
    case BrowserMode::archive: {
        auto active = m_store.activeClipSet();
        // The store keeps the active archive alive; only the pointer here is temporary.
        return active ? active->clips() : none;
    }
    case BrowserMode::search: return m_store.searchResults();
    }
    return none;
}

// A cached row counts only if it lies inside the list and still holds this id; otherwise the index
// is rebuilt and asked once more. Looking up an unlisted id therefore costs a pass over the whole
// list. If an id occurs twice the first row wins, because emplace keeps the existing entry.
std::optional<int> BrowserController::indexOf(QUuid const& id) const
{
    auto const& list = clips();
    auto lookUp = [&]() -> std::optional<int> {
        auto found = m_index.find(id);
        if (found == m_index.end() || found->second >= static_cast<int>(list.size()) || list[found->second]->id() != id)
            return std::nullopt;
        return found->second;
    };
    if (m_indexValid) {
        if (auto index = lookUp())
            return index;
    }
    m_index.clear();
    m_index.reserve(list.size());
    for (int i = 0; i < static_cast<int>(list.size()); ++i)
        m_index.emplace(list[i]->id(), i);
    m_indexValid = true;
    return lookUp();
}

void BrowserController::wireDrawer()
{
    m_drawer.onClipDeleted = [this](Clip const& clip) { clipDeleted(clip); };
    m_drawer.onClipMovedToArchive = [this](Clip const& clip, int index) { clipMovedToArchive(clip, index); };
    m_drawer.onMouseOutside = [this] {
        selectedID.reset();
        notify();
    };
}

void BrowserController::windowResolved()
{
    m_windowKnown = true;
}

void BrowserController::appear()
{
    // A second appear without a disappear between them is ignored, so one showing sets up one
    // monitor.
    if (m_shown)
        return;
    m_shown = true;
    wireDrawer();
    // The monitor reports changes only, so a Control key already held down has to be read here.
    applyControlState(m_platform.keyEvents.modifierFlags());
    std::weak_ptr<bool> alive = m_alive;
    m_globalControlKeyMonitor = m_platform.eventMonitors.addGlobalMonitor(MonitoredEvent::Type::flagsChanged,
        [this, alive](MonitoredEvent const& event) {
            if (!alive.expired())
                applyControlState(event.modifierFlags);
        });
}

void BrowserController::disappear()
{
    if (!m_shown)
        return;
    m_shown = false;
    m_globalControlKeyMonitor.reset();
    m_pendingTap.reset();
    // With the monitor gone no key release would arrive, and the badges would keep their Control
    // form.
    if (isControlPressed) {
        isControlPressed = false;
        notify();
    }
    m_drawer.stopMouseTracking();
}

void BrowserController::applyControlState(std::uint64_t modifierFlags)
{
    // Both masked bits are compared: flags of 0x40000 count as pressed, 0xC0000 does not because
    // the second bit is set too, and bits outside the mask are ignored.
    bool pressed = (modifierFlags & controlTestMask) == controlOnly;
    std::weak_ptr<bool> alive = m_alive;
    // The comparison with the current state waits for the posted turn, so several queued updates
    // notify only when the value really flips.
    m_platform.scheduler.post([this, alive, pressed] {
        if (alive.expired() || pressed == isControlPressed)
            return;
        isControlPressed = pressed;
        notify();
    });
}

void BrowserController::rowClicked(Clip const& clip, double doubleClickInterval)
{
    if (!clip)
        return;
    auto now = m_platform.scheduler.now();
    // With an interval of 0.5, clicks on one row at 10.0 and 10.3 make a double click. If the
    // click at 10.3 hits another row, the first row's tap goes at once and the second row starts
    // its own wait.
    if (m_rules.doubleClick && m_pendingTap && m_pendingTap->id == clip->id() && now - m_pendingTap->at <= doubleClickInterval) {
        // Cleared before acting, so a quick third click starts a new wait instead of a second
        // double click.
        m_pendingTap.reset();
        doubleClick(clip);
        return;
    }
    if (!m_rules.doubleClick) {
        tap(clip);
        return;
    }
    // A tap waits out the double-click interval, so that the clicks of a double click
    // never also count as taps. A click on another row lets a waiting tap go first.
    if (m_pendingTap) {
        // The waiting tap kept only an id, so it is dropped if its clip has left the list.
        auto earlier = indexOf(m_pendingTap->id);
        m_pendingTap.reset();
        if (earlier)
            tap(clips()[*earlier]);
    }
    std::weak_ptr<bool> alive = m_alive;
    // Held weakly, so a clip that goes away during the wait is neither kept alive nor tapped.
    std::weak_ptr<ClipboardItem> weakClip = clip;
    auto timer = m_platform.scheduler.startTimer(doubleClickInterval, false, [this, alive, weakClip] {
        if (alive.expired())
            return;
        m_pendingTap.reset();
        if (auto c = weakClip.lock())
            tap(c);
    });
    m_pendingTap = PendingTap {clip->id(), now, std::move(timer)};
}

void BrowserController::tap(Clip const& clip)
{
    if (!m_windowKnown || !clip)
        return;
    // Must be read before selectedID is overwritten: a tap on the row already selected closes an
    // open drawer, while any other tap shows the clip.
    bool wasSelected = selectedID == clip->id();
    selectedID = clip->id();
    if (auto index = indexOf(clip->id()))
        keyboardNavIndex = *index;
    isKeyboardNavigating = false;
    if (wasSelected && m_drawer.isVisible())
        m_drawer.hide();
    else
        m_drawer.show(clip);
    notify();
}

// Pastes when the preference is nonzero and opens the editor when it is 0. A missing paste handler
// is passed over silently, while a missing or failing editor beeps.
void BrowserController::doubleClick(Clip const& clip)
{
    if (!clip)
        return;
    selectedID = clip->id();
    if (auto index = indexOf(clip->id()))
        keyboardNavIndex = *index;
    isKeyboardNavigating = false;
    m_drawer.hide();
    notify();
    if (m_prefs.editorOnDoubleClick() != 0) {
        if (pasteClip)
            pasteClip(clip);
        return;
    }
    // The editor gets the clip's text through a private file: the clipboard is left alone,
    // so the poller records nothing and the clip keeps its name and lock.
    if (!openInEditor || !openInEditor(*clip))
        m_platform.sounds.beep();
}

void BrowserController::rowHovered(Clip const& clip)
{
    if (!clip || isKeyboardNavigating || !m_drawer.isVisible())
        return;
    std::weak_ptr<bool> alive = m_alive;
    std::weak_ptr<ClipboardItem> weakClip = clip;
    // The conditions are tested again in the posted turn, since an arrow key or a closing drawer
    // may have come in between.
    m_platform.scheduler.post([this, alive, weakClip] {
        if (alive.expired() || isKeyboardNavigating || !m_drawer.isVisible())
            return;
        if (auto c = weakClip.lock())
            hoverClip(c);
    });
}

// Needs a non-null clip, which rowHovered has checked. The drawer is refreshed even during
// keyboard navigation; only the selection is then left to the arrow keys.
void BrowserController::hoverClip(Clip const& clip)
{
    m_drawer.refresh(clip);
    if (isKeyboardNavigating)
        return;
    selectedID = clip->id();
    notify();
}

void BrowserController::badgeClicked(Clip const& clip)
{
    if (!clip)
        return;
    if (!isControlPressed) {
        if (pasteClip)
            pasteClip(clip);
    } else if (m_rules.rowBadges == BrowserModeRules::RowBadges::pasteOrDelete) {
        m_store.deleteClipAnywhere(*clip);
    } else if (!clip->isLocked) {
        // A locked clip's delete badge is disabled.
        removeFromArchiveUnlessLocked(clip);
    }
}

void BrowserController::firstBadgeClicked(Clip const& clip)
{
    if (!clip || m_rules.rowBadges != BrowserModeRules::RowBadges::copyAndPasteOrLockAndDelete)
        return;
    if (!isControlPressed) {
        if (copyClip)
            copyClip(clip);
        return;
    }
    // The new lock reaches the archive's file with its next save.
    clip->isLocked = !clip->isLocked;
    // The lock was flipped on the clip itself, so the store's listeners have to be told from here.
    m_store.objectWillChange.send();
}

bool BrowserController::removeFromArchiveUnlessLocked(Clip const& clip)
{
    auto active = m_store.activeClipSet();
    // Having no active archive counts as a refusal, like a locked clip: it beeps, and the false
    // result keeps clipDeleted from moving the selection.
    if (!active || !active->removeClipUnlessLocked(clip->id())) {
        m_platform.sounds.beep();
        return false;
    }
    m_store.objectWillChange.send();
    return true;
}

void BrowserController::mouseDown()
{
    if (!isKeyboardNavigating)
        return;
    // Gives the selection back to the pointer: hovering works again and isSelected goes by id
    // instead of by row.
    isKeyboardNavigating = false;
    notify();
}

bool BrowserController::keyDown(std::uint16_t keyCode, bool windowIsKey)
{
    if (!m_rules.arrowKeys || !m_windowKnown || !windowIsKey)
        return false;
    int delta = keyCode == VirtualKey::upArrow ? -1 : keyCode == VirtualKey::downArrow ? 1 : 0;
    // An empty list must stop here, because moveBy clamps to n - 1 and then reads a row.
    if (delta == 0 || clips().empty())
        return false;
    moveBy(delta);
    return true;
}

void BrowserController::moveBy(int delta)
{
    auto const& list = clips();
    int n = static_cast<int>(list.size());
    int p;
    if (isKeyboardNavigating) {
        // The list may have shrunk since the last arrow key, so the remembered row is brought back
        // into range.
        p = std::clamp(keyboardNavIndex, 0, n - 1);
    } else {
        isKeyboardNavigating = true;
        auto selected = selectedID ? indexOf(*selectedID) : std::nullopt;
        if (selected) {
            keyboardNavIndex = *selected;
            p = std::clamp(keyboardNavIndex, 0, n - 1);
        } else {
            // Starts just outside the list: with five rows, Down goes from -1 to row 0 and Up from
            // 5 to row 4. The clamp below also makes Down on row 4 stay there.
            p = delta > 0 ? -1 : n;
        }
    }
    int q = std::clamp(p + delta, 0, n - 1);
    keyboardNavIndex = q;
    selectedID = list[q]->id();
    scrollAnchor = delta < 0 ? ScrollAnchor::top : ScrollAnchor::bottom;
    m_scrollToID = list[q]->id();
    if (m_drawer.isVisible())
        m_drawer.refresh(list[q]);
    notify();
    scrollRequested.send();
}

void BrowserController::clearDrawer()
{
    m_drawer.hide();
}

void BrowserController::search()
{
    if (showSearchWindow)
        showSearchWindow();
}

void BrowserController::clipDeleted(Clip const& clip)
{
    if (!clip)
        return;
    using D = BrowserModeRules::DrawerDelete;
    if (m_rules.drawerDelete == D::deleteAnywhereAndSearchAgain) {
        deleteFromSearch(clip);
        return;
    }
    // The row has to be found before the removal, since the clip can't be looked up afterwards.
    auto index = indexOf(clip->id());
    if (!index) {
        m_drawer.hide();
        selectedID.reset();
        notify();
        return;
    }
    if (m_rules.drawerDelete == D::removeIgnoringLock) {
        m_store.removeClipIgnoringLock(*clip);
    } else if (!removeFromArchiveUnlessLocked(clip)) {
        // The clip was kept, so the drawer and the selection stay as they are.
        return;
    }
    scheduleFollowUpSelection(*index);
}

void BrowserController::deleteFromSearch(Clip const& clip)
{
    // An unlisted clip falls back to row 0, so the follow-up selects the top of the new results.
    int index = indexOf(clip->id()).value_or(0);
    m_store.deleteClipAnywhere(*clip);
    if (searchAgain)
        searchAgain();
    if (!clips().empty()) {
        scheduleFollowUpSelection(index);
        return;
    }
    m_drawer.hide();
    selectedID.reset();
    notify();
}

void BrowserController::clipMovedToArchive(Clip const&, int formerIndex)
{
    if (m_rules.drawerDelete == BrowserModeRules::DrawerDelete::deleteAnywhereAndSearchAgain && searchAgain)
        searchAgain();
    scheduleFollowUpSelection(formerIndex);
}

void BrowserController::scheduleFollowUpSelection(int index)
{
    std::weak_ptr<bool> alive = m_alive;
    m_platform.scheduler.postAfter(followUpDelay, [this, alive, index] {
        if (!alive.expired())
            followUpSelection(index);
    });
}

// Selects whatever now stands at the former row, or the last row if the list became shorter: after
// removing row 1 of five that is the new row 1, after removing row 4 it is row 3.
void BrowserController::followUpSelection(int index)
{
    auto const& list = clips();
    if (list.empty()) {
        selectedID.reset();
        m_drawer.hide();
        notify();
        return;
    }
    auto clip = list[std::min<std::size_t>(std::max(index, 0), list.size() - 1)];
    selectedID = clip->id();
    if (m_windowKnown)
        m_drawer.show(clip);
    notify();
}

// During keyboard navigation the row number decides; a negative row, or any row outside
// navigation, is matched by id.
bool BrowserController::isSelected(int row, ClipboardItem const& clip) const
{
    if (isKeyboardNavigating && row >= 0)
        return row == keyboardNavIndex;
    return selectedID == clip.id();
}

std::optional<QUuid> BrowserController::takeScrollRequest()
{
    // Reading clears the request, so one arrow key scrolls the list once.
    return std::exchange(m_scrollToID, std::nullopt);
}

bool BrowserController::isRowVisible(std::optional<std::pair<int, int>> rowTopBottom, int viewportHeight)
{
    if (!rowTopBottom || viewportHeight <= 0)
        return false;
    // In a viewport 100 high, a row from -20 to 1 is hidden and one ending at 2 is visible; a row
    // starting at 99 is hidden and one starting at 98 is visible.
    return rowTopBottom->second > 1 && rowTopBottom->first < viewportHeight - 1;
}
