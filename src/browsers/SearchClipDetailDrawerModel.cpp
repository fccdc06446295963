/*
 * Acts on one search result for the drawer. Slot choices all end in moveClipToSlot(), which checks
 * that the clip is still among the results, lets ActiveArchiveSlot do the move and then reports it
 * through the scheduler. Deletion is passed to the owner's callback, and copying a type is queued
 * on the same scheduler.
 */
#include "browsers/SearchClipDetailDrawerModel.h"

#include "browsers/ActiveArchiveSlot.h"
#include "platform/Scheduler.h"
#include "store/ClipboardStore.h"

#include <algorithm>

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
    return ActiveArchiveSlot::freeSlots(m_store);
}

void SearchClipDetailDrawerModel::applyFirstHotkey()
{
    auto active = m_store.activeClipSet();
    // Without an active archive the slot is -1, which is no real slot, so the move is refused.
    moveClipToSlot(active ? active->nextFreeHotkeySlot() : -1);
}

void SearchClipDetailDrawerModel::moveClipToSlot(std::int64_t slot)
{
    if (!m_clip)
        return;
    auto const& results = m_store.searchResults();
    auto id = m_clip->id();
    auto found = std::ranges::find_if(results, [id](auto const& c) { return c->id() == id; });
    if (found == results.end())
        return;
    // Taken before the move as a plain number, so the callback gets the old row even if the move
    // changes the results.
    int formerIndex = static_cast<int>(found - results.begin());
    if (!ActiveArchiveSlot::moveClip(m_store, m_clip, slot))
        return;
    // The task holds copies of the callback and the clip, so it doesn't need this model to be
    // alive when it runs.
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
    // The pasteboard is held by reference and must outlive the queued task; the clip is kept alive
    // by its shared pointer.
    m_scheduler.post([clip = m_clip, type, &pasteboard] { clip->writeType(type, pasteboard); });
}
