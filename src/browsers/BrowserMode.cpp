/*
 * Maps each browser mode to its title key, its saved-geometry name and the rules the shared
 * controller follows. A new mode needs a case in all three switches.
 */
#include "browsers/BrowserMode.h"

#include "platform/StringCatalog.h"

QString browserTitleKey(BrowserMode mode)
{
    switch (mode) {
    case BrowserMode::history: return QString::fromLatin1(catalogKey("window.clipHistory"));
    case BrowserMode::archive: return QString::fromLatin1(catalogKey("window.clipArchive"));
    case BrowserMode::search: return QString::fromLatin1(catalogKey("window.search"));
    }
    return {};
}

QString browserFrameAutosaveName(BrowserMode mode)
{
    switch (mode) {
    case BrowserMode::history: return QStringLiteral("HistoryBrowser");
    case BrowserMode::archive: return QStringLiteral("ArchiveBrowser");
    case BrowserMode::search: return QStringLiteral("SearchBrowser");
    }
    return {};
}

// The values fill the struct in member order: double click, arrow keys, drawer delete, row badges.
BrowserModeRules browserModeRules(BrowserMode mode)
{
    switch (mode) {
    using D = BrowserModeRules::DrawerDelete;
    using B = BrowserModeRules::RowBadges;
    case BrowserMode::history: return {true, true, D::removeIgnoringLock, B::pasteOrDelete};
    case BrowserMode::archive: return {true, true, D::removeFromArchiveUnlessLocked, B::copyAndPasteOrLockAndDelete};
    case BrowserMode::search: return {false, false, D::deleteAnywhereAndSearchAgain, B::pasteOrDelete};
    }
    // A value outside the enum gets the member defaults, which equal the history rules.
    return {};
}
