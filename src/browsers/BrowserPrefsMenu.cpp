/*
 * Holds the fixed content of the Prefs menu as commands paired with catalog keys, built once and
 * shared by reference.
 */
#include "browsers/BrowserPrefsMenu.h"

#include "platform/StringCatalog.h"

BrowserPrefsMenu::Item const& BrowserPrefsMenu::firstItem()
{
    static Item const about {Command::about, catalogKey("browser.prefs.about")};
    return about;
}

std::vector<std::vector<BrowserPrefsMenu::Item>> const& BrowserPrefsMenu::sections()
{
    using C = Command;
    // Each inner list is one section, in menu order; About is kept apart in firstItem.
    static std::vector<std::vector<Item>> const all {
        {{C::manual, catalogKey("browser.prefs.manual")}, {C::preferences, catalogKey("browser.prefs.preferences")}},
        {{C::checkUpdates, catalogKey("browser.prefs.checkUpdates")}, {C::suggestions, catalogKey("browser.prefs.suggestions")}},
        {{C::quit, catalogKey("browser.prefs.quit")}},
    };
    return all;
}
