#pragma once

#include "model/ClipboardItem.h"
#include "palettes/OrluneClipBarEngine.h"

#include <memory>
#include <vector>

// Lets the shell move the clip bar's keyboard focus and read the focused clip without
// knowing the view.
class ClipBarKeyboardBridge {
public:
    std::weak_ptr<OrluneClipBarEngine> engine;
    // Index i is engine tile i.
    std::vector<std::shared_ptr<ClipboardItem>> orderedClips;

    // The leftmost tile: the newest history clip, or the archive clip in the lowest slot.
    void focusNewestClip();
    std::shared_ptr<ClipboardItem> selectedClip() const;
};
