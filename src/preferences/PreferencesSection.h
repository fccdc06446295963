#pragma once

// The tabs of the preferences window, in their order.
enum class PreferencesSection { system, general, clipPalettes, clipBrowser, exclusionList };
