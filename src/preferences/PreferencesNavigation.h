#pragma once

#include "platform/Published.h"
#include "preferences/PreferencesSection.h"

// The tab the preferences show, shared by every place that shows them; never stored.
class PreferencesNavigation final : public ObservableObject {
public:
    PreferencesNavigation() = default;
    PreferencesNavigation(PreferencesNavigation const&) = delete;
    PreferencesNavigation& operator=(PreferencesNavigation const&) = delete;

    static PreferencesNavigation& shared();

    Published<PreferencesSection> selection { this, PreferencesSection::system };
};
