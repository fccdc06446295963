/*
 * Ties a fixed table of toggles to settings members, so reading, flipping and change reports all
 * go through the same index.
 */
#include "browsers/BrowserQuickPrefsMenu.h"

#include "model/PreferencesManager.h"
#include "platform/StringCatalog.h"

std::array<BrowserQuickPrefsMenu::Toggle, 5> const& BrowserQuickPrefsMenu::toggles()
{
    using P = PreferencesManager;
    // The position here is the index that isOn, choose and onChange use, so reordering changes
    // their meaning.
    static std::array<Toggle, 5> const all {{
        {catalogKey("quickPrefs.pastePlain"), &P::alwaysPasteRaw},
        {catalogKey("quickPrefs.clickClip"), &P::clickClipEnabled},
        {catalogKey("quickPrefs.storeDragDrop"), &P::storeDragAndDrop},
        {catalogKey("quickPrefs.openOnMouse"), &P::browserOpenOnMouse},
        // Named after a genie effect, bound to the flip.
        {catalogKey("quickPrefs.flipGenie"), &P::flipAnimation},
    }};
    return all;
}

BrowserQuickPrefsMenu::BrowserQuickPrefsMenu(PreferencesManager& prefs)
    : m_prefs(prefs)
{
    // The handlers capture this, so the object must stay in place. onChange is looked up at each
    // report and may be set later.
    for (std::size_t i = 0; i < toggles().size(); ++i)
        m_subscriptions.push_back((m_prefs.*toggles()[i].setting).sink([this, i](bool const& value) {
            if (onChange)
                onChange(i, value);
        }));
}

// An index past the table throws, because of at().
bool BrowserQuickPrefsMenu::isOn(std::size_t index) const { return (m_prefs.*toggles().at(index).setting).get(); }

void BrowserQuickPrefsMenu::choose(std::size_t index) { (m_prefs.*toggles().at(index).setting) = !isOn(index); }
