#pragma once

#include "browsers/ArchiveToolbarCommands.h"

#include <QWidget>

#include <functional>

class QMenu;
class QToolButton;

// The row of controls under the archive list: "C" hides the drawer, the search button
// opens the search window, the Sort menu runs the archive commands, and the Prefs menu
// holds the application's commands.
class ArchiveBrowserToolbar final : public QWidget {
public:
    struct Hooks {
        std::function<void()> clearDrawer;
        std::function<void()> showSearch;
        std::function<void()> showAbout;
        std::function<void()> openManual;
        std::function<void()> showPreferences;
    };

    ArchiveBrowserToolbar(ArchiveToolbarCommands commands, Hooks hooks, QWidget* parent = nullptr);

    QMenu& sortMenu() const { return *m_sortMenu; }
    QMenu& prefsMenu() const { return *m_prefsMenu; }

private:
    QToolButton* menuButton(char const* key, QMenu*& menu);

    ArchiveToolbarCommands m_commands;
    Hooks m_hooks;
    QMenu* m_sortMenu = nullptr;
    QMenu* m_prefsMenu = nullptr;
};
