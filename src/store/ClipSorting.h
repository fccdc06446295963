#pragma once

#include "model/ClipboardItem.h"

#include <memory>
#include <vector>

// The orderings menus and browsers offer. Every sort is stable: clips that compare equal
// keep their relative order.
namespace ClipSorting {
using Clips = std::vector<std::shared_ptr<ClipboardItem>>;
}

// Shown titles (shortened) compared case-insensitively under the user's locale.
bool clipTitleAscending(ClipboardItem const& a, ClipboardItem const& b);
// Slot first (clips without a slot after every slotted clip), then title.
bool clipHotkeyThenTitleAscending(ClipboardItem const& a, ClipboardItem const& b);

void sortClipsByTitle(ClipSorting::Clips& clips);
void sortClipsByHotkeyThenTitle(ClipSorting::Clips& clips);

enum class DateOrder { earlierFirst, laterFirst };
void sortClipsByDate(ClipSorting::Clips& clips, DateOrder order);
inline void sortClipsByDateAscending(ClipSorting::Clips& clips) { sortClipsByDate(clips, DateOrder::earlierFirst); }
inline void sortClipsByDateDescending(ClipSorting::Clips& clips) { sortClipsByDate(clips, DateOrder::laterFirst); }
