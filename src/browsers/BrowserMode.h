#pragma once

#include <QString>

#include <array>

// Which browser a window shows; fixes its root view, title and saved-geometry name.
enum class BrowserMode { history, archive, search };

inline constexpr std::array allBrowserModes {BrowserMode::history, BrowserMode::archive, BrowserMode::search};

// The catalog key of the window's title.
QString browserTitleKey(BrowserMode mode);
// The name the window's geometry is saved under.
QString browserFrameAutosaveName(BrowserMode mode);
// What the modes do differently with the same list, rows and drawer.
struct BrowserModeRules {
    // A double click pastes or edits the clip; the search list takes single clicks only.
    bool doubleClick = true;
    // Up and Down move the selection while the window is key.
    bool arrowKeys = true;
    // What the drawer's delete does with its clip.
    enum class DrawerDelete {
        // Out of the history, locked or not.
        removeIgnoringLock,
        // Out of the active archive unless locked; a beep otherwise.
        removeFromArchiveUnlessLocked,
        // Out of wherever it is unless locked, then the search runs again.
        deleteAnywhereAndSearchAgain,
    };
    DrawerDelete drawerDelete = DrawerDelete::removeIgnoringLock;
    // The row's badges: paste (delete with Control) anywhere; the archive rows add copy
    // (lock toggle with Control) in front, and their delete spares locked clips.
    enum class RowBadges { pasteOrDelete, copyAndPasteOrLockAndDelete };
    RowBadges rowBadges = RowBadges::pasteOrDelete;
};
BrowserModeRules browserModeRules(BrowserMode mode);
