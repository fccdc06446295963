#pragma once

#include "browsers/BrowserMode.h"
#include "model/ClipboardItem.h"
#include "palettes/EdgeScrollState.h"
#include "palettes/StripSpring.h"
#include "platform/Published.h"
#include "store/FoldedTextCache.h"

#include <QColor>
#include <QHash>
#include <QImage>
#include <QRectF>
#include <QString>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class ClipSet;
class ClipSnapshotCache;
class ClipboardStore;
class KeyEvents;
class PasteServices;
class PreferencesManager;
class Scheduler;
class Timer;

// The animated clip strip's state and decisions: the filtered list, the keyboard and the
// pointer, the magnification of each card, the context menu's actions, the automatic
// scrolling at the ends and the live reordering by drag. The widget only draws it.
// Geometry is in points: the row's own x runs from its left edge, scrolled or not.
class AnimatedClipBrowserView {
public:
    using Clips = std::vector<std::shared_ptr<ClipboardItem>>;

    struct Platform {
        ClipboardStore& store;
        PreferencesManager& prefs;
        Scheduler& scheduler;
        KeyEvents& keyEvents;
        ClipSnapshotCache& snapshotCache;
    };

    static constexpr double magnificationSmoothing = 1.0;
    static constexpr double rowInsetX = 8;
    static constexpr double rowInsetY = 6;
    static constexpr double endZone = 40;
    static constexpr double edgeFrameInterval = 0.02;
    static constexpr double numberHeight = 12;
    static constexpr double numberSpacing = 2;

    // What a card looks like now: its target scale and what follows from it.
    struct CardLook {
        double magnification = 1;
        bool selected = false;
        bool elevated = false;
        bool strongShadow = false;
        bool showsNumber = false;
    };

    enum class MenuAction { paste, pastePlain, quickLook, editInTextEdit, unlock, lockPin, moveToArchive, deleteFromHistory };
    struct MenuItem {
        bool isSeparator = false;
        MenuAction action = MenuAction::paste;
        QString key;
        bool destructive = false;
    };

    AnimatedClipBrowserView(Platform platform, BrowserMode mode);
    ~AnimatedClipBrowserView();
    AnimatedClipBrowserView(AnimatedClipBrowserView const&) = delete;
    AnimatedClipBrowserView& operator=(AnimatedClipBrowserView const&) = delete;

    BrowserMode const mode;
    // Pastes through the running application (plain text forced or not); false when it is
    // gone, and then the paste engine pastes directly.
    std::function<bool(std::shared_ptr<ClipboardItem> const&, bool forceRaw)> pasteThroughApplication;
    PasteServices* pasteEngine = nullptr;
    // Opens the clip's text in the desktop's editor; never touches the clipboard.
    std::function<void(ClipboardItem const&)> openInEditor;
    // Escape with nothing left to undo closes the window holding the strip.
    std::function<void()> closeKeyWindow;
    // Something the widget draws changed.
    std::function<void()> onChange;

    // State
    // The pointer in the row's coordinates: it keeps its place on screen while the row scrolls.
    std::optional<double> mouseX();
    std::optional<int> hoveredIndex() const { return m_hoveredIndex; }
    int selectedIndex() const { return m_selectedIndex; }
    QString const& searchText() const { return m_searchText; }
    bool isKeyboardMode() const { return m_isKeyboardMode; }
    std::shared_ptr<ClipboardItem> const& quickLookClip() const { return m_quickLookClip; }
    bool showQuickLook() const { return m_showQuickLook; }
    std::shared_ptr<ClipboardItem> const& draggedClip() const { return m_draggedClip; }
    double stripWidth() const { return m_stripWidth; }
    EdgeScrollState const& edgeScroll() const { return m_edgeScroll; }
    bool showsFilterBar() const { return m_isKeyboardMode || !m_searchText.isEmpty(); }
    // How far the filter bar has come in: 0 gone, 1 in place; it follows showsFilterBar on a spring.
    double filterBarPresence();

    // Filtering
    Clips const& filteredClips();
    // The list of the mode, unfiltered.
    Clips modeClips() const;
    // Readies the filter for the first letter typed, on the next turn.
    void prepareFilter();

    // Keyboard
    void moveSelection(int delta);
    void pasteSelectedClip();
    void handleEscape();
    void toggleQuickLook();
    void appendTypedCharacters(QString const& characters);
    // Backspace in the filter field.
    void deleteBackward();
    void clearFilter();

    void pasteClip(std::shared_ptr<ClipboardItem> const& clip, bool plainText);
    void openQuickLook(std::shared_ptr<ClipboardItem> const& clip);
    void closeQuickLook();

    // Settings as the strip reads them: the card side, and the magnification as a factor
    // (a value above 10 is a magnified side in points, as the clip bar reads it).
    double clipSize() const;
    double magnificationFactor() const;
    QColor focusColor() const;
    // The width of one card's slot, the height of a slot and of the strip area.
    double slotWidth() const { return clipSize() + 4; }
    double slotHeight() const { return clipSize() * magnificationFactor() + 16; }
    double stripHeight() const { return clipSize() * magnificationFactor() + 24; }
    double rowWidth();
    double cardCenter(int index) const { return rowInsetX + slotWidth() / 2 + index * slotWidth(); }
    // The card under a point of the row, if any.
    std::optional<int> cardIndexAt(double rowX);

    // Cards
    double magnification(int index);
    CardLook cardLook(int index);
    // The scale a card is drawn at now: its magnification reached through a spring.
    double displayedScale(int index);
    // How far a card is drawn from its slot now, in points: after a reorder or a delete the
    // cards glide from where they were on a spring; otherwise 0.
    double displayedShift(int index);
    void hoverCard(int index, bool hovering);
    std::vector<MenuItem> cardMenu(ClipboardItem const& clip) const;
    void perform(MenuAction action, std::shared_ptr<ClipboardItem> const& clip);
    void editInTextEdit(ClipboardItem const& clip);
    void setLocked(ClipboardItem& clip, bool value);
    void moveToArchive(std::shared_ptr<ClipboardItem> const& clip);
    void deleteFromHistory(ClipboardItem const& clip);

    // Pointer and automatic scrolling
    void updateMouseX(std::optional<double> rowX);
    void setStripWidth(double width);
    int edgeDirection();
    void edgeScrollTick();
    bool edgeTimelineRunning() const;
    // How far the row is scrolled now, between 0 and its overflow.
    double scrollOffset();
    // Moves the row by the user's own scrolling (a wheel), at once.
    void scrollBy(double delta);
    void scrollToCenter(int index, bool animated);

    // Dragging and dropping
    // Starts dragging the clip; what a drop outside the strip receives as text.
    QString beginDrag(std::shared_ptr<ClipboardItem> const& clip);
    // The drag ended, dropped anywhere or nowhere.
    void dragEnded();
    void dropEntered(ClipboardItem const& target);
    void performDrop();
    void moveDraggedClip(std::size_t from, std::size_t to);

    // The card's picture from the shared cache, at the side of the setting; a card drawn
    // grown gets the pixels of its magnified size, so that it stays sharp. And the cache kept
    // to what the strip needs.
    QImage snapshot(int index, double devicePixelRatio, double scale = 1);
    void trimSnapshots(std::size_t count);

    // One display frame: the springs and the scrolling move on to the scheduler's now.
    void advanceAnimations();
    bool isAnimating() const;

private:
    void changed();
    void invalidateClips();
    void followActiveClipSet();
    Clips computeFilteredClips();
    void scrollToSelection();
    void updateEdgeTimeline();
    double maxScrollOffset();
    std::shared_ptr<ClipSet> activeClipSet() const;

    Platform m_platform;
    // The pointer's x in the visible strip.
    std::optional<double> m_pointerX;
    std::optional<int> m_hoveredIndex;
    int m_selectedIndex = 0;
    QString m_searchText;
    bool m_isKeyboardMode = false;
    std::shared_ptr<ClipboardItem> m_quickLookClip;
    bool m_showQuickLook = false;
    std::shared_ptr<ClipboardItem> m_draggedClip;
    double m_stripWidth = 0;
    EdgeScrollState m_edgeScroll;
    std::unique_ptr<Timer> m_edgeTimer;

    Clips m_filtered;
    bool m_filteredValid = false;
    FoldedTextCache m_foldedTexts;
    std::weak_ptr<ClipSet> m_followedClipSet;
    Cancellable m_clipSetChanges;
    std::vector<Cancellable> m_cancellables;

    QHash<QUuid, StripSpring> m_cardScales;
    // Where each card was last drawn, and the glides under way.
    QHash<QUuid, int> m_drawnIndexes;
    QHash<QUuid, StripSpring> m_cardShifts;
    // Cards that move until then (scheduler seconds) glide: a reorder or a delete was made.
    double m_glideUntil = -1;
    StripSpring m_scroll;
    StripSpring m_filterBar;
    double m_lastFrame = 0;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};
