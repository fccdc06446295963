#pragma once

#include "browsers/BrowserPrefsMenu.h"
#include "browsers/BrowserToolsMenu.h"

#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

class BrowserQuickPrefsMenu;
class PreferencesManager;
class QMenu;
class QToolButton;

// The row of controls under a browser's list: "C" hides the drawer, the search button
// opens the search window, then the Sort, tools and Prefs menus, kept at the leading edge.
class BrowserToolbar : public QWidget {
public:
    struct SortItem {
        char const* key;
        std::function<void()> action;
    };
    using SortSections = std::vector<std::vector<SortItem>>;
    struct Hooks {
        std::function<void()> clearDrawer;
        std::function<void()> showSearch;
        std::function<void(BrowserPrefsMenu::Command)> runPrefs;
        // Without one the row has no tools menu.
        std::unique_ptr<BrowserToolsMenu> tools;
        // With settings, the preferences item becomes a submenu that also holds the quick toggles.
        PreferencesManager* quickPrefs = nullptr;
    };

    ~BrowserToolbar() override;

    QMenu& sortMenu() const { return *m_sortMenu; }
    QMenu* toolsMenu() const { return m_toolsMenu; }
    QMenu& prefsMenu() const { return *m_prefsMenu; }

protected:
    BrowserToolbar(SortSections sort, Hooks hooks, QWidget* parent);

    // The Sort menu of a commands object: its sections, each item running its command.
    template<typename Commands>
    static SortSections sortSectionsOf(Commands commands)
    {
        auto shared = std::make_shared<Commands>(std::move(commands));
        SortSections sections;
        for (auto const& section : Commands::sortMenu()) {
            auto& items = sections.emplace_back();
            for (auto const& item : section)
                items.push_back({item.key, [shared, command = item.command] { shared->run(command); }});
        }
        return sections;
    }

private:
    QToolButton* addMenuButton(char const* key, QMenu*& menu);
    void fillToolsMenu();
    void fillPrefsMenu();
    void addQuickPrefs(QMenu& menu);

    Hooks m_hooks;
    std::unique_ptr<BrowserQuickPrefsMenu> m_quickPrefs;
    QMenu* m_sortMenu = nullptr;
    QMenu* m_toolsMenu = nullptr;
    QMenu* m_prefsMenu = nullptr;
};
