#pragma once

#include "model/ClipSet.h"
#include "model/ClipboardItem.h"
#include "tools/TextTools.h"

#include <QImage>
#include <QString>

#include <cstdint>
#include <memory>
#include <variant>
#include <vector>

// What choosing a menu item does; the status-bar controller runs it.
enum class StatusMenuAction {
    none,
    showAbout,
    openOnlineManual,
    showPreferences,
    checkForUpdates,
    openSuggestions,
    // The application's own terminate, not the controller's.
    quit,
    executeTool,
    showHistoryBrowser,
    toggleClipBar,
    showClipStrip,
    selectClipSet,
    newClipSet,
    copyToArchive,
    pasteFromArchive,
    showArchiveBrowser,
    sortHistoryByName,
    sortHistoryByDate,
    reverseHistoryOrder,
    pasteAllHistory,
    pasteAllHistoryReversed,
    reloadHistoryFromDisk,
    archiveAllHistory,
    deleteAllHistory,
    pasteHistoryClip,
};

// One entry of a menu as plain data; the widget side draws it and hands the chosen item back.
struct StatusMenuItem {
    using RepresentedObject = std::variant<std::monostate, std::shared_ptr<ClipboardItem>, std::shared_ptr<ClipSet>, TextTools::Tool>;

    bool isSeparator = false;
    QString title;
    StatusMenuAction action = StatusMenuAction::none;
    bool enabled = true;
    bool checked = false;
    // One character pressed with the modifiers (ModifierFlag bits); empty for none.
    QString keyEquivalent;
    std::uint64_t keyEquivalentModifiers = 0;
    // Null for none; its size is the size shown, in points.
    QImage image;
    std::int64_t tag = 0;
    RepresentedObject representedObject;
    bool hasSubmenu = false;
    std::vector<StatusMenuItem> submenu;

    static StatusMenuItem separator()
    {
        StatusMenuItem item;
        item.isSeparator = true;
        return item;
    }
};

struct StatusMenu {
    std::vector<StatusMenuItem> items;
    bool autoenablesItems = true;
};
