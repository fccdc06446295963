#pragma once

#include <QString>

#include <cstdint>
#include <utility>
#include <vector>

// The 43 archive hotkey slots, 0 to 42 in ascending order.
std::vector<std::int64_t> const& archiveSlotIDs();
// (slot, virtual key code of the slot's key on an ANSI keyboard), slots 1 to 9, then 0, then 10 to 42.
std::vector<std::pair<std::int64_t, int>> const& archiveSlotKeyCodes();
// The one-character label of a slot; "?" for any number that is no slot.
QString archiveSlotLabel(std::int64_t slot);
