#include "browsers/SearchClipDetailDrawerModel.h"

#include "model/ArchiveSlots.h"
#include "model/SavedForm.h"
#include "platform/Scheduler.h"
#include "store/ClipboardStore.h"

#include <algorithm>
#include <set>

SearchClipDetailDrawerModel::SearchClipDetailDrawerModel(Clip clip, ClipboardStore& store, Scheduler& scheduler,
    std::function<void(Clip const&)> onDelete, std::function<void(Clip const&, int)> onMovedToArchive)
    : m_clip(std::move(clip))
    , m_store(store)
    , m_scheduler(scheduler)
    , m_onDelete(std::move(onDelete))
    , m_onMovedToArchive(std::move(onMovedToArchive))
{
}

std::vector<std::int64_t> SearchClipDetailDrawerModel::freeHotkeySlots() const
{
    std::vector<std::int64_t> free;
    auto active = m_store.activeClipSet();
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

void SearchClipDetailDrawerModel::applyFirstHotkey()
{
    auto active = m_store.activeClipSet();
    moveClipToSlot(active ? active->nextFreeHotkeySlot() : -1);
}

void SearchClipDetailDrawerModel::moveClipToSlot(std::int64_t slot)
{
    if (!m_clip)
        return;
    auto const& results = m_store.searchResults();
    auto id = m_clip->id();
    auto found = std::ranges::find_if(results, [id](auto const& c) { return c->id() == id; });
    if (found == results.end() || slot < 0 || m_clip->isLocked)
        return;
    int formerIndex = static_cast<int>(found - results.begin());
    auto active = m_store.activeClipSet();
    if (!active)
        return;
    auto const& held = active->clips();
    auto holder = std::ranges::find_if(held, [&](auto const& c) { return c->hotkeyID == slot && c->id() != id; });
    if (holder != held.end()) {
        if ((*holder)->isLocked)
            return;
        // The holder stays in the archive; only its slot is taken.
        (*holder)->hotkeyID = -1;
    }
    m_clip->hotkeyID = slot;
    bool alreadyThere = std::ranges::any_of(held, [id](auto const& c) { return c->id() == id; });
    if (!alreadyThere)
        active->clips.modify([this](auto& clips) { clips.insert(clips.begin(), m_clip); });
    active->modifiedAt = SavedForm::savableNow();
    // The archive is on disk before the clip leaves the history.
    m_store.saveArchives();
    m_store.deleteClip(*m_clip);
    m_store.objectWillChange.send();
    if (m_onMovedToArchive)
        m_scheduler.post([done = m_onMovedToArchive, clip = m_clip, formerIndex] { done(clip, formerIndex); });
}

void SearchClipDetailDrawerModel::deleteClip()
{
    if (m_clip && m_onDelete)
        m_onDelete(m_clip);
}

QStringList SearchClipDetailDrawerModel::pasteboardTypes() const
{
    QStringList types;
    if (m_clip)
        for (auto const& [type, bytes] : m_clip->pasteboardData)
            types << type;
    return types;
}

void SearchClipDetailDrawerModel::copyTypeToPasteboard(QString const& type, Pasteboard& pasteboard)
{
    if (!m_clip || !m_clip->pasteboardData.contains(type))
        return;
    m_scheduler.post([clip = m_clip, type, &pasteboard] { clip->writeType(type, pasteboard); });
}
