#pragma once

#include <cstdint>
#include <memory>
#include <vector>

class ClipboardItem;
class ClipboardStore;

// The drawers' slot menus: which slots of the active archive are free, and moving a clip
// out of the history into the active archive under one of them.
namespace ActiveArchiveSlot {

// The slots no clip of the active archive holds, ascending; none without an archive.
std::vector<std::int64_t> freeSlots(ClipboardStore const& store);

// False, changing nothing, when the clip is locked, the slot not real, no archive is
// active, or a locked clip of it holds the slot. An unlocked holder stays in the archive
// and only loses the slot; a clip the archive already holds gets the slot in place. The
// archives are saved before the clip leaves the history, so a failed save loses nothing.
bool moveClip(ClipboardStore& store, std::shared_ptr<ClipboardItem> const& clip, std::int64_t slot);

}
