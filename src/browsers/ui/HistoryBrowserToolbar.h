#pragma once

#include "browsers/HistoryToolbarCommands.h"
#include "browsers/ui/BrowserToolbar.h"

// The history browser's row: its Sort menu sorts, pastes, reloads, archives and deletes
// the whole history.
class HistoryBrowserToolbar final : public BrowserToolbar {
public:
    HistoryBrowserToolbar(HistoryToolbarCommands commands, Hooks hooks, QWidget* parent = nullptr);
};
