#pragma once

#include "browsers/ArchiveToolbarCommands.h"
#include "browsers/ui/BrowserToolbar.h"

// The archive browser's row: its Sort menu runs the archive commands, and its Prefs menu
// holds the quick toggles under the preferences item.
class ArchiveBrowserToolbar final : public BrowserToolbar {
public:
    ArchiveBrowserToolbar(ArchiveToolbarCommands commands, Hooks hooks, QWidget* parent = nullptr);
};
