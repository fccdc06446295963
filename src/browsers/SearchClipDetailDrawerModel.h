#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class ClipboardItem;
class ClipboardStore;
class Pasteboard;
class Scheduler;

// What the search window's drawer does with the result it shows: give it a free slot of
// the active archive (moving it there), ask the window to delete it, copy one of its
// stored types. It keeps nothing of its own; a new one is made for every clip shown.
class SearchClipDetailDrawerModel {
public:
    using Clip = std::shared_ptr<ClipboardItem>;

    SearchClipDetailDrawerModel(Clip clip, ClipboardStore& store, Scheduler& scheduler,
        std::function<void(Clip const&)> onDelete, std::function<void(Clip const&, int)> onMovedToArchive);

    Clip const& clip() const { return m_clip; }
    // The active archive's slots no clip of it holds, ascending; none without an archive.
    std::vector<std::int64_t> freeHotkeySlots() const;
    void applyFirstHotkey();
    // Silently nothing unless the clip is still a result, unlocked, the slot real, an
    // archive active and the slot not held by a locked clip of it.
    void moveClipToSlot(std::int64_t slot);
    void deleteClip();
    QStringList pasteboardTypes() const;
    // Later on the main queue, when the clip still stores the type.
    void copyTypeToPasteboard(QString const& type, Pasteboard& pasteboard);

private:
    Clip m_clip;
    ClipboardStore& m_store;
    Scheduler& m_scheduler;
    std::function<void(Clip const&)> m_onDelete;
    std::function<void(Clip const&, int)> m_onMovedToArchive;
};
