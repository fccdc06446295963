/*
 * Locks the weak engine pointer on each call, so both the focus move and the clip lookup do
 * nothing once the engine is gone.
 */
#include "palettes/ClipBarKeyboardBridge.h"

void ClipBarKeyboardBridge::focusNewestClip()
{
    auto e = engine.lock();
    if (!e || e->clipCount <= 0 || !(e->barWidth > 0))
        return;
    e->keyboardFocusActive = true;
    e->keyboardAnchorMouse.reset();
    // With 5 tiles this focuses index 4.
    e->focusClip(e->clipCount - 1);
}

std::shared_ptr<ClipboardItem> ClipBarKeyboardBridge::selectedClip() const
{
    auto e = engine.lock();
    if (orderedClips.empty() || !e)
        return nullptr;
    int index = e->topClipIndex;
    if (index < 0 || index >= int(orderedClips.size()))
        return nullptr;
    return orderedClips[index];
}
