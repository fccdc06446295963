/*
 * Holds the state and arithmetic of the clip strip, with no drawing of its own. Keyboard, pointer,
 * menu and drag calls change the state and report through onChange; changes in the store or the
 * followed archive mark the filtered list stale, and the next reader rebuilds it. Whoever draws
 * asks for scales, shifts and snapshots by position in that list, so an index is good only until
 * the list changes. Once a frame, advanceAnimations moves the springs by the time passed, and
 * isAnimating tells whether further frames are needed.
 */
#include "palettes/AnimatedClipBrowserView.h"

#include "model/ClipSet.h"
#include "model/PreferencesManager.h"
#include "palettes/ClipBarViewModel.h"
#include "palettes/ClipSnapshotCache.h"
#include "platform/KeyEvents.h"
#include "platform/Scheduler.h"
#include "platform/StringCatalog.h"
#include "platform/UserDefaults.h"
#include "store/ClipSearch.h"
#include "store/ClipboardStore.h"
#include "tools/PasteServices.h"

#include <QDateTime>

#include <algorithm>
#include <cmath>

namespace {

// These two shape the strip's scrolling, the filter bar and the glide of cards that changed place.
constexpr double scrollResponse = 0.3;
constexpr double scrollDamping = 0.825;
// The card spring: mass 1, stiffness 300, damping 25.
constexpr double cardStiffness = 300;
constexpr double cardDamping = 25;
// How soon after a reorder or a delete the cards it moved must be drawn to glide.
constexpr double glideWindow = 0.1;

// Needed before std::clamp, which lets NaN through unchanged.
double finiteOr(double value, double fallback) { return std::isfinite(value) ? value : fallback; }

}

AnimatedClipBrowserView::AnimatedClipBrowserView(Platform platform, BrowserMode mode)
    : mode(mode)
    , m_platform(platform)
    , m_scroll(StripSpring::withResponse(scrollResponse, scrollDamping))
    , m_filterBar(StripSpring::withResponse(scrollResponse, scrollDamping))
{
    // Without this start the first frame would count all the time the clock had run before the
    // view existed.
    m_lastFrame = m_platform.scheduler.now();
    m_cancellables.push_back(m_platform.store.objectWillChange.sink([this] { invalidateClips(); }));
}

AnimatedClipBrowserView::~AnimatedClipBrowserView() = default;

void AnimatedClipBrowserView::changed()
{
    if (onChange)
        onChange();
}

void AnimatedClipBrowserView::invalidateClips()
{
    // Marks the list stale without rebuilding it, so several letters or store changes before the
    // next read cost one filtering.
    m_filteredValid = false;
    changed();
}

std::shared_ptr<ClipSet> AnimatedClipBrowserView::activeClipSet() const { return m_platform.store.activeClipSet(); }

// Filtering

AnimatedClipBrowserView::Clips AnimatedClipBrowserView::modeClips() const
{
    switch (mode) {
    case BrowserMode::history:
        return m_platform.store.history();
    case BrowserMode::archive:
        if (auto set = activeClipSet())
            return set->clips();
        return {};
    case BrowserMode::search:
        return m_platform.store.searchResults();
    }
    return {};
}

// An archive's clips change without the store announcing it.
void AnimatedClipBrowserView::followActiveClipSet()
{
    if (mode != BrowserMode::archive)
        return;
    // The set is remembered weakly, so following it does not keep a removed archive alive; an
    // unchanged set keeps its present subscription.
    auto set = activeClipSet();
    if (set == m_followedClipSet.lock())
        return;
    m_followedClipSet = set;
    m_clipSetChanges = set ? set->objectWillChange.sink([this] { invalidateClips(); }) : Cancellable();
}

AnimatedClipBrowserView::Clips AnimatedClipBrowserView::computeFilteredClips()
{
    auto base = modeClips();
    if (m_searchText.isEmpty())
        return base;
    auto folded = foldedSearchText(m_searchText);
    // Plain pointers suffice here because base owns the clips until the end of the method; they
    // keep its order, so matched[i] speaks of base[i].
    std::vector<ClipboardItem const*> listed;
    listed.reserve(base.size());
    for (auto const& clip : base)
        listed.push_back(clip.get());
    auto matched = m_foldedTexts.matchAll(listed, folded);
    Clips kept;
    for (std::size_t i = 0; i < base.size(); ++i) {
        // The title shown may be a name or a placeholder rather than the captured title.
        auto const& clip = *base[i];
        if (matched[i] || (clip.displayTitle() != clip.menuTitle && foldedSearchText(clip.displayTitle()).contains(folded)))
            kept.push_back(base[i]);
    }
    m_foldedTexts.sweep();
    return kept;
}

void AnimatedClipBrowserView::prepareFilter()
{
    // Folded the turn after the strip shows, so that the first letter typed only compares.
    m_platform.scheduler.post([this, alive = std::weak_ptr<bool>(m_alive)] {
        // The weak pointer lets a turn that comes after the view's destruction end before it
        // touches a member.
        if (alive.expired())
            return;
        std::vector<ClipboardItem const*> listed;
        // Kept in a local so that the clips outlive the plain pointers handed to prepare.
        auto clips = modeClips();
        for (auto const& clip : clips)
            listed.push_back(clip.get());
        m_foldedTexts.prepare(listed);
    });
}

// Answers a reference to the cache, which the first call after an invalidation overwrites. Fetch
// it again after anything that can change the clips rather than holding on to it.
AnimatedClipBrowserView::Clips const& AnimatedClipBrowserView::filteredClips()
{
    followActiveClipSet();
    if (!m_filteredValid) {
        m_filtered = computeFilteredClips();
        m_filteredValid = true;
    }
    return m_filtered;
}

// Keyboard

void AnimatedClipBrowserView::moveSelection(int delta)
{
    m_isKeyboardMode = true;
    int n = int(filteredClips().size());
    int before = m_selectedIndex;
    // The lower bound is applied last, so an empty list gives 0 and not -1. An index left beyond a
    // shortened list is pulled back too: 9 moved by -1 among 3 clips becomes 2.
    m_selectedIndex = std::max(0, std::min(m_selectedIndex + delta, n - 1));
    if (m_selectedIndex != before)
        scrollToSelection();
    changed();
}

void AnimatedClipBrowserView::pasteSelectedClip()
{
    auto const& clips = filteredClips();
    // The filter may have shortened the list since the selection was made, so the index is checked
    // again; with no clip there, nothing is pasted.
    if (m_selectedIndex >= 0 && std::size_t(m_selectedIndex) < clips.size())
        pasteClip(clips[std::size_t(m_selectedIndex)], false);
}

void AnimatedClipBrowserView::handleEscape()
{
    // Each press undoes one layer: with quick look open over a typed filter, the first closes
    // quick look, the second clears the text and the third closes the window.
    if (m_showQuickLook) {
        m_showQuickLook = false;
    } else if (!m_searchText.isEmpty()) {
        m_searchText.clear();
        m_isKeyboardMode = false;
        invalidateClips();
        updateEdgeTimeline();
    } else if (closeKeyWindow) {
        closeKeyWindow();
    }
    changed();
}

void AnimatedClipBrowserView::toggleQuickLook()
{
    if (m_showQuickLook) {
        m_showQuickLook = false;
        changed();
        return;
    }
    // The hovered card comes before the selected one, and the selection counts only while the
    // keyboard leads. Either index may be older than the present list, hence the range check
    // below.
    std::optional<int> index = m_hoveredIndex;
    if (!index && m_isKeyboardMode)
        index = m_selectedIndex;
    auto const& clips = filteredClips();
    if (!index || *index < 0 || std::size_t(*index) >= clips.size())
        return;
    openQuickLook(clips[std::size_t(*index)]);
}

void AnimatedClipBrowserView::appendTypedCharacters(QString const& characters)
{
    m_isKeyboardMode = true;
    m_searchText += characters;
    invalidateClips();
    // A filter changes how many clips are listed, and fewer than two give nothing to scroll at the
    // edges, so the timer is judged again.
    updateEdgeTimeline();
}

// Keyboard mode stays on even when the last letter goes, unlike in clearFilter, which hands the
// magnification back to the pointer.
void AnimatedClipBrowserView::deleteBackward()
{
    if (m_searchText.isEmpty())
        return;
    m_searchText.chop(1);
    invalidateClips();
    updateEdgeTimeline();
}

void AnimatedClipBrowserView::clearFilter()
{
    m_searchText.clear();
    m_isKeyboardMode = false;
    invalidateClips();
    updateEdgeTimeline();
}

void AnimatedClipBrowserView::pasteClip(std::shared_ptr<ClipboardItem> const& clip, bool plainText)
{
    if (!clip)
        return;
    // The application gets the first chance; the engine pastes when no such hook is set or the
    // hook answers false.
    if (pasteThroughApplication && pasteThroughApplication(clip, plainText))
        return;
    if (!pasteEngine)
        return;
    bool optionHeld = (m_platform.keyEvents.modifierFlags() & ModifierFlag::option) != 0;
    // Option reverses the preference: with raw pasting on, holding it pastes the formatted clip,
    // and with it off, the raw one. An explicit plainText wins over both.
    pasteEngine->pasteClip(*clip, plainText || (m_platform.prefs.alwaysPasteRaw() != optionHeld));
}

void AnimatedClipBrowserView::openQuickLook(std::shared_ptr<ClipboardItem> const& clip)
{
    m_quickLookClip = clip;
    m_showQuickLook = clip != nullptr;
    changed();
}

void AnimatedClipBrowserView::closeQuickLook()
{
    // The clip shown last stays in m_quickLookClip; the flag alone says whether quick look is
    // open.
    m_showQuickLook = false;
    changed();
}

// Settings

double AnimatedClipBrowserView::clipSize() const { return ClipBarViewModel::clipSizeSetting(m_platform.prefs.clipSize()); }

double AnimatedClipBrowserView::magnificationFactor() const
{
    double value = ClipBarViewModel::clipMagnificationSetting(m_platform.prefs.clipMagnification());
    // A value above 10 is taken as the size of a grown card and turned into a factor: 120 with a
    // clip size of 80 gives 1.5. Smaller values are factors already.
    return value > 10 ? value / clipSize() : value;
}

QColor AnimatedClipBrowserView::focusColor() const
{
    auto& defaults = m_platform.prefs.defaults();
    auto component = [&](char const* key) {
        return float(std::clamp(finiteOr(defaults.doubleForKey(QString::fromLatin1(key)), 0), 0.0, 1.0));
    };
    return QColor::fromRgbF(component("FocusColorR"), component("FocusColorG"), component("FocusColorB"), 1.0f);
}

double AnimatedClipBrowserView::rowWidth() { return 2 * rowInsetX + double(filteredClips().size()) * slotWidth(); }

std::optional<int> AnimatedClipBrowserView::cardIndexAt(double rowX)
{
    double slot = (rowX - rowInsetX) / slotWidth();
    // Tested before the conversion to int, which would turn -0.5 into card 0; written as a
    // negation so that NaN is refused as well. With slots 100 wide, a point 250 past the inset
    // falls on card 2.
    if (!(slot >= 0) || slot >= double(filteredClips().size()))
        return std::nullopt;
    return int(slot);
}

// Cards

double AnimatedClipBrowserView::magnification(int index)
{
    double m = magnificationFactor();
    if (m_isKeyboardMode) {
        int d = std::abs(index - m_selectedIndex);
        if (d == 0)
            return m;
        // A bell curve over the distance in cards: with a factor of 1.5 the neighbours of the
        // selection grow to about 1.30 and the next ones to about 1.07.
        return 1 + (m - 1) * std::exp(-double(d) * d / 2);
    }
    auto x = mouseX();
    if (!x)
        return 1;
    double w = slotWidth();
    // The same curve over the pointer's distance, as wide as the slot times the smoothing; a card
    // whose centre lies s away gets about 61% of the extra size.
    double s = w * magnificationSmoothing;
    double offset = *x - cardCenter(index);
    return 1 + (m - 1) * std::exp(-offset * offset / (2 * s * s));
}

AnimatedClipBrowserView::CardLook AnimatedClipBrowserView::cardLook(int index)
{
    CardLook look;
    // The look follows the size the card is heading for, not the one its spring has reached, so
    // shadows and number switch at once. At 1.30 all three thresholds are passed, at 1.07 only the
    // first.
    look.magnification = magnification(index);
    look.selected = m_isKeyboardMode && m_selectedIndex == index;
    look.elevated = look.magnification > 1.05;
    look.strongShadow = look.magnification > 1.1;
    look.showsNumber = look.magnification > 1.2;
    return look;
}

double AnimatedClipBrowserView::displayedScale(int index)
{
    auto const& clips = filteredClips();
    if (index < 0 || std::size_t(index) >= clips.size())
        return 1;
    double target = magnification(index);
    auto id = clips[std::size_t(index)]->id();
    // Springs are kept by clip id rather than by position, so a card keeps its growth when a
    // reorder gives it another index.
    auto it = m_cardScales.find(id);
    if (it == m_cardScales.end()) {
        // A card at rest needs no spring until its target moves.
        if (target == 1)
            return 1;
        it = m_cardScales.insert(id, StripSpring(cardStiffness, cardDamping, 1));
    }
    it->setTarget(target);
    return it->value();
}

// Meant for drawing, since each call records the index as the place where the card was last drawn.
// A card found at another index gets a spring from its old place to the new one, provided the
// change is recent enough.
double AnimatedClipBrowserView::displayedShift(int index)
{
    auto const& clips = filteredClips();
    if (index < 0 || std::size_t(index) >= clips.size())
        return 0;
    auto id = clips[std::size_t(index)]->id();
    auto drawn = m_drawnIndexes.find(id);
    if (drawn != m_drawnIndexes.end() && *drawn != index) {
        // With slots 100 wide, a card drawn at 2 and now at 1 starts 100 to the right of its new
        // place and glides to 0.
        double from = (*drawn - index) * slotWidth();
        if (m_platform.scheduler.now() <= m_glideUntil) {
            auto it = m_cardShifts.find(id);
            // A glide still under way is added, so a second reorder continues from where the card
            // is seen instead of making it jump.
            double now = it != m_cardShifts.end() ? it->value() : 0;
            auto spring = StripSpring::withResponse(scrollResponse, scrollDamping, now + from);
            spring.setTarget(0);
            m_cardShifts.insert(id, spring);
        } else {
            // Outside the window, as after typing a filter, the card appears in its new place at
            // once, and a running glide, measured from the old place, is dropped.
            m_cardShifts.remove(id);
        }
    }
    m_drawnIndexes.insert(id, index);
    auto it = m_cardShifts.find(id);
    return it == m_cardShifts.end() ? 0 : it->value();
}

void AnimatedClipBrowserView::hoverCard(int index, bool hovering)
{
    if (hovering) {
        m_hoveredIndex = index;
        m_isKeyboardMode = false;
        // The automatic scrolling starts from the card last hovered.
        m_edgeScroll.index = index;
    } else if (m_hoveredIndex == index) {
        m_hoveredIndex.reset();
    }
    changed();
}

std::vector<AnimatedClipBrowserView::MenuItem> AnimatedClipBrowserView::cardMenu(ClipboardItem const& clip) const
{
    auto item = [](MenuAction action, char const* key, bool destructive = false) {
        return MenuItem {false, action, QString::fromLatin1(key), destructive};
    };
    // A separator carries the paste action as well, so the first flag has to be read before the
    // action.
    MenuItem separator {true, MenuAction::paste, {}, false};
    std::vector<MenuItem> items {
        item(MenuAction::paste, catalogKey("clip.paste")),
        item(MenuAction::pastePlain, catalogKey("clip.pastePlain")),
        separator,
        item(MenuAction::quickLook, catalogKey("clip.quickLook")),
        item(MenuAction::editInTextEdit, catalogKey("clip.editInTextEdit")),
        separator,
        clip.isLocked ? item(MenuAction::unlock, catalogKey("clip.unlock")) : item(MenuAction::lockPin, catalogKey("clip.lockPin")),
    };
    if (mode == BrowserMode::history)
        items.push_back(item(MenuAction::moveToArchive, catalogKey("clip.moveToArchive")));
    items.push_back(separator);
    if (!clip.isLocked)
        items.push_back(item(MenuAction::deleteFromHistory, catalogKey("clip.delete"), true));
    return items;
}

void AnimatedClipBrowserView::perform(MenuAction action, std::shared_ptr<ClipboardItem> const& clip)
{
    if (!clip)
        return;
    switch (action) {
    case MenuAction::paste: return pasteClip(clip, false);
    case MenuAction::pastePlain: return pasteClip(clip, true);
    case MenuAction::quickLook: return openQuickLook(clip);
    case MenuAction::editInTextEdit: return editInTextEdit(*clip);
    case MenuAction::unlock: return setLocked(*clip, false);
    case MenuAction::lockPin: return setLocked(*clip, true);
    case MenuAction::moveToArchive: return moveToArchive(clip);
    case MenuAction::deleteFromHistory: return deleteFromHistory(*clip);
    }
}

void AnimatedClipBrowserView::editInTextEdit(ClipboardItem const& clip)
{
    if (openInEditor)
        openInEditor(clip);
}

void AnimatedClipBrowserView::setLocked(ClipboardItem& clip, bool value)
{
    clip.isLocked = value;
    // The cached picture goes before the announcement, because the redraw that follows would
    // otherwise fetch the one made for the old lock state.
    m_platform.snapshotCache.removeEntry(clip.id());
    m_platform.store.objectWillChange.send();
}

void AnimatedClipBrowserView::moveToArchive(std::shared_ptr<ClipboardItem> const& clip)
{
    auto archive = activeClipSet();
    if (!archive || !clip)
        return;
    // Asked before anything is changed, so a full archive leaves the clip where it is; a locked
    // clip stays too.
    auto slot = archive->nextFreeHotkeySlot();
    if (slot < 0 || clip->isLocked)
        return;
    auto id = clip->id();
    auto const& held = archive->clips();
    // After the history was archived the archive may hold this very clip already.
    if (std::none_of(held.begin(), held.end(), [id](auto const& c) { return c->id() == id; })) {
        // The slot is set before the insertion, so whoever hears of the archive's change finds the
        // clip complete.
        clip->hotkeyID = slot;
        archive->clips.modify([&](ClipSet::Clips& clips) { clips.insert(clips.begin(), clip); });
        archive->modifiedAt = QDateTime::currentDateTimeUtc();
    }
    // Runs after the insertion, so the clip is never missing from both lists, and also when the
    // archive held it already, which then just removes it from the store's list.
    m_platform.store.deleteClip(*clip);
    m_platform.store.saveArchives();
    m_platform.store.objectWillChange.send();
}

void AnimatedClipBrowserView::deleteFromHistory(ClipboardItem const& clip)
{
    // Set before the deletion, since the store's announcement may cause a redraw at once. A
    // deletion at 12.0 lets cards drawn up to 12.1 glide.
    m_glideUntil = m_platform.scheduler.now() + glideWindow;
    m_platform.store.deleteClip(clip);
}

// Pointer and automatic scrolling

std::optional<double> AnimatedClipBrowserView::mouseX()
{
    if (!m_pointerX)
        return std::nullopt;
    // The pointer is kept relative to the visible strip, so scrolling under a resting pointer
    // changes the card it points at: 100 with an offset of 250 is 350 in the row, and 400 once the
    // offset is 300.
    return *m_pointerX + scrollOffset();
}

void AnimatedClipBrowserView::updateMouseX(std::optional<double> rowX)
{
    m_pointerX.reset();
    if (rowX)
        m_pointerX = *rowX - scrollOffset();
    updateEdgeTimeline();
    changed();
}

void AnimatedClipBrowserView::setStripWidth(double width)
{
    if (width == m_stripWidth)
        return;
    m_stripWidth = width;
    // A wider strip has less to scroll: for a row of 1000, growing from 400 to 700 lowers the
    // greatest offset from 600 to 300, and the present one is brought within it.
    m_scroll.reset(std::clamp(m_scroll.value(), 0.0, maxScrollOffset()));
    updateEdgeTimeline();
}

int AnimatedClipBrowserView::edgeDirection()
{
    // No scrolling without a pointer, before the strip has a width, or with fewer than two clips.
    if (!m_pointerX || !(m_stripWidth > 0) || filteredClips().size() < 2)
        return 0;
    // The zones lie at the visible ends, wherever the row is scrolled to.
    double visibleX = *m_pointerX;
    if (visibleX < endZone)
        return -1;
    if (visibleX > m_stripWidth - endZone)
        return +1;
    return 0;
}

void AnimatedClipBrowserView::updateEdgeTimeline()
{
    if (edgeDirection() == 0) {
        m_edgeTimer.reset();
        m_edgeScroll.tick = 0;
        return;
    }
    // A running timer is left alone, so pointer moves within a zone do not upset its rhythm.
    if (edgeTimelineRunning())
        return;
    m_edgeTimer = m_platform.scheduler.startTimer(edgeFrameInterval, true, [this] {
        edgeScrollTick();
        // Paused at the first frame outside the zones; the handle goes at the next start.
        if (m_edgeScroll.tick == 0)
            m_edgeTimer->invalidate();
    });
}

void AnimatedClipBrowserView::edgeScrollTick()
{
    int dir = edgeDirection();
    int n = int(filteredClips().size());
    if (dir == 0 || n == 0) {
        m_edgeScroll.tick = 0;
        return;
    }
    // A step on every second frame only: at most one card per 0.04 s.
    if (++m_edgeScroll.tick % 2 == 1)
        return;
    // The starting card may lie beyond a list that has since shrunk; the bounds bring 9 back to 2
    // among 3 clips. At the last card in either direction nothing more is posted.
    int j = std::max(0, std::min(m_edgeScroll.index + dir, n - 1));
    if (j == m_edgeScroll.index)
        return;
    m_edgeScroll.index = j;
    // Left to a later turn so that onChange does not run inside the timer's own callback; the view
    // may be gone by then, hence the weak pointer.
    m_platform.scheduler.post([this, j, alive = std::weak_ptr<bool>(m_alive)] {
        if (!alive.expired())
            scrollToCenter(j, false);
    });
}

double AnimatedClipBrowserView::maxScrollOffset() { return std::max(0.0, rowWidth() - m_stripWidth); }

// Limited on reading too, because a filter or deletion can shorten the row after the spring was
// set.
double AnimatedClipBrowserView::scrollOffset() { return std::clamp(m_scroll.value(), 0.0, maxScrollOffset()); }

void AnimatedClipBrowserView::scrollBy(double delta)
{
    // Starts from the limited offset, so scrolling back answers at once instead of first using up
    // an excess the strip never showed.
    m_scroll.reset(std::clamp(scrollOffset() + delta, 0.0, maxScrollOffset()));
    updateEdgeTimeline();
    changed();
}

void AnimatedClipBrowserView::scrollToCenter(int index, bool animated)
{
    // Cards near the ends cannot be centred: with a row of 1000 and a strip of 400, a centre at
    // 100 gives 0 and one at 900 gives 600.
    double target = std::clamp(cardCenter(index) - m_stripWidth / 2, 0.0, maxScrollOffset());
    if (animated) {
        // The spring first takes the offset actually shown, so the movement begins where the strip
        // is seen.
        m_scroll.reset(scrollOffset());
        m_scroll.setTarget(target);
    } else {
        m_scroll.reset(target);
    }
    changed();
}

void AnimatedClipBrowserView::scrollToSelection()
{
    if (m_isKeyboardMode && std::size_t(m_selectedIndex) < filteredClips().size())
        scrollToCenter(m_selectedIndex, true);
}

// Dragging and dropping

QString AnimatedClipBrowserView::beginDrag(std::shared_ptr<ClipboardItem> const& clip)
{
    m_draggedClip = clip;
    return clip ? clip->displayTitle() : QString();
}

void AnimatedClipBrowserView::dragEnded() { m_draggedClip.reset(); }

void AnimatedClipBrowserView::dropEntered(ClipboardItem const& target)
{
    if (!m_draggedClip || m_draggedClip->id() == target.id())
        return;
    // Positions come from the whole list, not the filtered one, because the move is applied to the
    // whole list; under a filter, neighbouring cards can be far apart in it.
    auto clips = modeClips();
    auto indexOf = [&](QUuid const& id) -> std::optional<std::size_t> {
        for (std::size_t i = 0; i < clips.size(); ++i)
            if (clips[i]->id() == id)
                return i;
        return std::nullopt;
    };
    auto from = indexOf(m_draggedClip->id());
    auto to = indexOf(target.id());
    // Either clip may have left the list while the drag was going on.
    if (!from || !to || *from == *to)
        return;
    moveDraggedClip(*from, *to);
}

void AnimatedClipBrowserView::moveDraggedClip(std::size_t from, std::size_t to)
{
    m_glideUntil = m_platform.scheduler.now() + glideWindow;
    // The dragged clip takes the target's place; the clips between shift by one.
    auto move = [from, to](Clips& clips) {
        if (from >= clips.size() || to >= clips.size())
            return;
        // A shared copy keeps the clip alive between erasing and inserting. In A B C D, moving 0
        // to 2 gives B C A D, and moving 3 to 1 gives A D B C.
        auto clip = clips[from];
        clips.erase(clips.begin() + std::ptrdiff_t(from));
        clips.insert(clips.begin() + std::ptrdiff_t(to), clip);
    };
    switch (mode) {
    case BrowserMode::history:
        m_platform.store.history.modify(move);
        break;
    case BrowserMode::archive:
        if (auto set = activeClipSet())
            set->clips.modify(move);
        break;
    case BrowserMode::search:
        m_platform.store.searchResults.modify(move);
        break;
    }
}

// Nothing is left to move here: the order has already changed in dropEntered as the drag passed
// over each card.
void AnimatedClipBrowserView::performDrop() { m_draggedClip.reset(); }

QImage AnimatedClipBrowserView::snapshot(int index, double devicePixelRatio, double scale)
{
    auto const& clips = filteredClips();
    if (index < 0 || std::size_t(index) >= clips.size())
        return {};
    ClipSnapshotStyle style;
    style.textMagnification = std::clamp(finiteOr(m_platform.prefs.textMagnification(), 1), 0.1, 10.0);
    // A card at rest is copied pixel for pixel; only a grown one is scaled.
    double ratio = scale > 1.01 ? devicePixelRatio * std::max(1.0, magnificationFactor()) : devicePixelRatio;
    return m_platform.snapshotCache.snapshot(*clips[std::size_t(index)], clipSize(), ratio, style);
}

void AnimatedClipBrowserView::trimSnapshots(std::size_t count)
{
    m_platform.snapshotCache.trimTo(count, clipSize());
}

// Frames

double AnimatedClipBrowserView::filterBarPresence()
{
    m_filterBar.setTarget(showsFilterBar() ? 1 : 0);
    return std::clamp(m_filterBar.value(), 0.0, 1.0);
}

void AnimatedClipBrowserView::advanceAnimations()
{
    double now = m_platform.scheduler.now();
    // A clock that steps back counts as no time passed, so the springs never run backwards.
    double elapsed = std::max(0.0, now - m_lastFrame);
    m_lastFrame = now;
    m_scroll.step(elapsed);
    m_filterBar.setTarget(showsFilterBar() ? 1 : 0);
    m_filterBar.step(elapsed);
    for (auto it = m_cardShifts.begin(); it != m_cardShifts.end();) {
        it->step(elapsed);
        if (it->isSettled())
            it = m_cardShifts.erase(it);
        else
            ++it;
    }
    for (auto it = m_cardScales.begin(); it != m_cardScales.end();) {
        it->step(elapsed);
        // A spring resting at a grown size is kept; without it the next draw would make a new one
        // and lose the size reached.
        if (it->isSettled() && it->target() == 1)
            it = m_cardScales.erase(it);
        else
            ++it;
    }
}

bool AnimatedClipBrowserView::edgeTimelineRunning() const { return m_edgeTimer && m_edgeTimer->isValid(); }

bool AnimatedClipBrowserView::isAnimating() const
{
    // The target is compared as well, because it is set when a frame is drawn or advanced: after
    // the first letter typed the bar's spring may still be at rest with its old target.
    if (!m_scroll.isSettled() || !m_filterBar.isSettled() || m_filterBar.target() != (showsFilterBar() ? 1 : 0))
        return true;
    auto moving = [](StripSpring const& s) { return !s.isSettled(); };
    // Finished shifts are erased as frames advance, so any that remain call for a frame; scale
    // springs can remain at rest and are asked one by one.
    return !m_cardShifts.isEmpty() || std::any_of(m_cardScales.begin(), m_cardScales.end(), moving);
}
