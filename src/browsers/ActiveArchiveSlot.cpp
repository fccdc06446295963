/*
 * Works on the hotkey slots of the active archive, where a negative hotkeyID means no slot.
 * freeSlots reports the gaps, and moveClip puts a clip into a slot, making all its checks before
 * the first change.
 */
#include "browsers/ActiveArchiveSlot.h"

#include "model/ArchiveSlots.h"
#include "model/SavedForm.h"
#include "store/ClipboardStore.h"

#include <algorithm>
#include <set>

namespace ActiveArchiveSlot {

std::vector<std::int64_t> freeSlots(ClipboardStore const& store)
{
    std::vector<std::int64_t> free;
    auto active = store.activeClipSet();
    if (!active)
        return free;
    std::set<std::int64_t> held;
    for (auto const& clip : active->clips())
        if (clip->hotkeyID >= 0)
            held.insert(clip->hotkeyID);
    for (auto slot : archiveSlotIDs())
        if (!held.contains(slot))
            free.push_back(slot);
    return free;
}

bool moveClip(ClipboardStore& store, std::shared_ptr<ClipboardItem> const& clip, std::int64_t slot)
{
    if (!clip || slot < 0 || clip->isLocked)
        return false;
    auto active = store.activeClipSet();
    if (!active)
        return false;
    auto const id = clip->id();
    auto const& held = active->clips();
    // The clip itself is left out of the search, so asking for the slot it already has is no
    // conflict.
    auto holder = std::ranges::find_if(held, [&](auto const& c) { return c->hotkeyID == slot && c->id() != id; });
    if (holder != held.end()) {
        if ((*holder)->isLocked)
            return false;
        (*holder)->hotkeyID = -1;
    }
    clip->hotkeyID = slot;
    bool const alreadyThere = std::ranges::any_of(held, [id](auto const& c) { return c->id() == id; });
    // A newcomer goes to the front of the archive as the same shared object, not as a copy.
    if (!alreadyThere)
        active->clips.modify([&clip](auto& clips) { clips.insert(clips.begin(), clip); });
    active->modifiedAt = SavedForm::savableNow();
    store.saveArchives();
    store.deleteClip(*clip);
    store.objectWillChange.send();
    return true;
}

}
