#pragma once

#include "model/PreferencesManager.h"

#include <QString>

#include <cstdint>

// A checkbox bound both ways to a Boolean setting.
struct CheckboxBinding {
    char const* labelKey;
    Published<bool> PreferencesManager::*setting;
};

// A slider bound to a real setting over its range.
struct SliderBinding {
    char const* labelKey;
    Published<double> PreferencesManager::*setting;
    double minimum;
    double maximum;
    // The value text beside the knob; none without.
    QString (*valueText)(double);
    // What the knob and its text stand for, when that is not the setting itself.
    double (*shownValue)(PreferencesManager const&) = nullptr;
};

// A radio group bound to an integer setting; option i stores i.
struct RadioBinding {
    Published<std::int64_t> PreferencesManager::*setting;
    char const* const* optionKeys;
    int optionCount;
};

// A whole number typed in the user's locale (grouping allowed); nothing when it is none.
std::optional<std::int64_t> parseWholeNumber(QString const& text);
// The whole number as the user's locale writes it.
QString formatWholeNumber(std::int64_t value);
