#pragma once

#include "palettes/OrluneClipFrame.h"

#include <optional>
#include <vector>

// Lays the clip bar's tiles out frame by frame: resting, focused around one tile, or
// magnified under the pointer. Knows nothing of clips: index `clipCount - 1` is the
// leftmost tile, higher indexes always stand left of lower ones.
class OrluneClipBarEngine {
public:
    struct Point {
        double x = 0;
        double y = 0;
    };

    std::vector<OrluneClipFrame> frames;
    int topClipIndex = -1;
    bool isResting = true;
    bool keyboardFocusActive = false;
    std::optional<Point> keyboardAnchorMouse;
    int clipCount = 0;
    double barWidth = 0;
    double barHeight = 200;
    double baseSize = 80;
    double maxSize = 180;
    double controlBarSize = 25;
    double interClipGap = 4;
    bool stoppmove = false;
    int oldTopClip = -1;
    double currentMouseX = 0;
    double lastMouseX = 0;

    void configureClipLayout(int count, std::optional<int> top, double width);
    void focusClip(int index);
    void restLayout();
    void moveKeyboardFocus(int delta);
    void trackPointer(std::optional<Point> point);
    void scrollAroundPointer(int hit, long delta, double x);

    // The magnified side, the focus anchor and the smallest side of the magnified layouts.
    double magnifiedSide() const;
    double focusAnchor() const { return controlBarSize + 10; }
    double smallestSide() const;

private:
    void layRestingRow();
    void layFocusedRow(int index);
    double shrunkSide(double distance) const;
    int hitTest(Point point) const;
    bool canLayOut() const { return clipCount > 0 && barWidth > 0; }
    // Whether `lastMouseX` holds a position of the current hover; without one the
    // first hit would take the distance from wherever the last hover ended as motion.
    bool m_pointerSeeded = false;
};
