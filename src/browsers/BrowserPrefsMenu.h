#pragma once

#include <vector>

// The browsers' Prefs menu: About first, then three sections of application commands.
// The archive browser turns its preferences item into a submenu with the quick toggles.
class BrowserPrefsMenu {
public:
    enum class Command { about, manual, preferences, checkUpdates, suggestions, quit };
    struct Item {
        Command command;
        char const* key;
    };
    static Item const& firstItem();
    static std::vector<std::vector<Item>> const& sections();
};
