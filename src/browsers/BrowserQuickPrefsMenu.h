#pragma once

#include "platform/Published.h"

#include <array>
#include <cstddef>
#include <functional>
#include <vector>

class PreferencesManager;

// Five on-off settings switched from the archive toolbar's Prefs menu. They follow the
// settings object, so a change made in the preferences window shows here at once.
class BrowserQuickPrefsMenu {
public:
    struct Toggle {
        char const* key;
        Published<bool> PreferencesManager::*setting;
    };
    static std::array<Toggle, 5> const& toggles();

    explicit BrowserQuickPrefsMenu(PreferencesManager& prefs);

    bool isOn(std::size_t index) const;
    // Flips the setting, which publishes the new value and writes its key.
    void choose(std::size_t index);
    // Told (index, new value) whenever one of the five settings changes, from anywhere.
    std::function<void(std::size_t, bool)> onChange;

private:
    PreferencesManager& m_prefs;
    std::vector<Cancellable> m_subscriptions;
};
