#pragma once

#include "palettes/ClipBarWindow.h"

// A clip bar window that only remembers what the panel asked of it, on a 1510-wide work area.
struct InMemoryClipBarWindow final : ClipBarWindow {
    std::optional<QRect> visibleFrame = QRect(0, 24, 1920, 1056);
    QRect frame;
    bool visible = false;
    int raises = 0;

    std::optional<QRect> mainScreenVisibleFrame() const override { return visibleFrame; }
    void setFrame(QRect const& f) override { frame = f; }
    void orderFront() override
    {
        visible = true;
        ++raises;
    }
    void orderOut() override { visible = false; }
    bool isVisible() const override { return visible; }
};
