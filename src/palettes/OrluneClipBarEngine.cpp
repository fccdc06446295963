/*
 * Computes the squares of a row of tiles that swell around a focused tile or the pointer. Index 0
 * is the rightmost tile and the last index the leftmost, so each layout places one tile and chains
 * the others outward from it. configureClipLayout sets the count and width that the other methods
 * rely on; after that trackPointer runs per frame and moveKeyboardFocus per key step, both
 * rewriting frames and topClipIndex. A keyboard focus holds until the pointer has clearly moved.
 */
#include "palettes/OrluneClipBarEngine.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

constexpr int restingLimit = 7;
constexpr double restingCap = 150;
// The square of 12 points, compared with a squared distance to spare the root.
constexpr double anchorRadiusSquared = 144;
constexpr double edgeLatchZone = 20;

}

double OrluneClipBarEngine::magnifiedSide() const { return std::max(maxSize, baseSize); }

double OrluneClipBarEngine::smallestSide() const
{
    // A few clips in a wide bar keep more than the base size: 10 clips in 1000 points give 95,
    // which beats a base of 80. The count must not be zero.
    return std::max(baseSize, std::floor((barWidth - 50) / clipCount));
}

double OrluneClipBarEngine::shrunkSide(double distance) const
{
    // The side falls with the square of the distance. With base 80 and magnified side 180, a
    // distance of 200 gives 180 - 40000 / 1600 = 155, and at 400 it is down to 80.
    return std::max(smallestSide(), magnifiedSide() - distance * distance / (20 * baseSize));
}

void OrluneClipBarEngine::layRestingRow()
{
    int n = clipCount;
    double side = (barWidth - controlBarSize - 25 - (n - 1) * interClipGap) / n;
    // The base size is the lower limit even if the row then runs past the right end of the bar.
    // The cap comes after it and so also limits a larger base size.
    if (!(side > baseSize))
        side = baseSize;
    side = std::min(side, restingCap);
    double y = (barHeight - side) * 0.5;
    frames.resize(n);
    frames[n - 1] = {controlBarSize, y, side};
    for (int i = n - 1; i >= 1; --i)
        frames[i - 1] = {frames[i].originX + interClipGap + side, y, side};
}

// Each side depends on the edge of the neighbour placed before it, so both loops must run outward
// from the focused tile. Distances count from the anchor, the focused tile's left edge, and tiles
// may end up outside the bar.
void OrluneClipBarEngine::layFocusedRow(int index)
{
    int n = clipCount;
    double m = magnifiedSide();
    double c0 = focusAnchor();
    double y = (barHeight - m) * 0.5;
    frames.resize(n);
    frames[index] = {c0, y, m};
    for (int k = index + 1; k < n; ++k) {
        double px = frames[k - 1].originX;
        double side = shrunkSide(c0 - px);
        frames[k] = {px - side - interClipGap, y, side};
    }
    for (int k = index - 1; k >= 0; --k) {
        double e = frames[k + 1].originX + frames[k + 1].width;
        double side = shrunkSide(c0 - e);
        frames[k] = {std::floor(e) + interClipGap, y, side};
    }
}

void OrluneClipBarEngine::configureClipLayout(int count, std::optional<int> top, double width)
{
    // Read before the layout below overwrites them, so that a keyboard focus survives a new count
    // or width at the same index.
    bool hadKeyboardFocus = keyboardFocusActive;
    int previousTop = topClipIndex;
    clipCount = count;
    barWidth = width;
    stoppmove = false;
    oldTopClip = -1;
    keyboardAnchorMouse.reset();
    m_pointerSeeded = false;
    if (count > restingLimit) {
        // Without a requested top clip the last index is taken, and one out of range is brought to
        // the nearest end.
        int j = std::min(top.value_or(count - 1), count - 1);
        j = std::max(j, 0);
        layFocusedRow(j);
        topClipIndex = j;
        isResting = false;
    } else if (count >= 1) {
        layRestingRow();
        topClipIndex = -1;
        isResting = true;
    } else {
        frames.clear();
        topClipIndex = -1;
        isResting = true;
    }
    if (count > 0 && hadKeyboardFocus)
        focusClip(previousTop >= 0 ? previousTop : count - 1);
    else
        keyboardFocusActive = false;
}

void OrluneClipBarEngine::focusClip(int index)
{
    int n = clipCount;
    topClipIndex = std::clamp(index, 0, std::max(n - 1, 0));
    // Also cleared for a short, evenly laid row, so that trackPointer later calls restLayout and
    // removes the focus.
    isResting = false;
    if (n > restingLimit)
        layFocusedRow(topClipIndex);
    else if (n >= 1)
        layRestingRow();
    else
        frames.clear();
}

void OrluneClipBarEngine::restLayout()
{
    if (!canLayOut())
        return;
    layRestingRow();
    topClipIndex = -1;
    isResting = true;
    keyboardFocusActive = false;
    keyboardAnchorMouse.reset();
    stoppmove = false;
    oldTopClip = -1;
    m_pointerSeeded = false;
}

void OrluneClipBarEngine::moveKeyboardFocus(int delta)
{
    if (!canLayOut())
        return;
    keyboardFocusActive = true;
    keyboardAnchorMouse.reset();
    m_pointerSeeded = false;
    int start = topClipIndex < 0 ? clipCount - 1 : topClipIndex;
    // A step past an end lands on the opposite end, however far it went. With nothing focused the
    // count starts at the leftmost tile, so +1 among 5 clips goes from 4 to 0.
    int target = start + delta;
    if (target < 0)
        target = clipCount - 1;
    else if (target >= clipCount)
        target = 0;
    focusClip(target);
}

int OrluneClipBarEngine::hitTest(Point point) const
{
    int hit = -1;
    for (int i = 0; i < int(frames.size()); ++i) {
        auto const& f = frames[i];
        // The lowest tenth of a tile does not react: a 100-point tile at y 50 is hit from 60 to
        // 150. Where tiles overlap, the highest index wins.
        double bottom = f.originY + 0.1 * f.width;
        if (point.x >= f.originX && point.x <= f.originX + f.width && point.y >= bottom && point.y <= bottom + 0.9 * f.width)
            hit = i;
    }
    return hit;
}

void OrluneClipBarEngine::trackPointer(std::optional<Point> point)
{
    if (!canLayOut())
        return;
    if (keyboardFocusActive) {
        // A pointer outside the bar does not end the keyboard focus. The first point seen becomes
        // the anchor, and the focus holds until the pointer is more than 12 points away from it.
        if (!point)
            return;
        if (!keyboardAnchorMouse) {
            keyboardAnchorMouse = point;
            return;
        }
        double dx = point->x - keyboardAnchorMouse->x;
        double dy = point->y - keyboardAnchorMouse->y;
        if (dx * dx + dy * dy <= anchorRadiusSquared)
            return;
        keyboardFocusActive = false;
        keyboardAnchorMouse.reset();
        m_pointerSeeded = false;
    }
    // Rows of up to 6 clips stay even under the pointer; from 7 on they follow it.
    if (!point || clipCount <= restingLimit - 1) {
        if (!isResting)
            restLayout();
        m_pointerSeeded = false;
        return;
    }
    int hit = hitTest(*point);
    // Over a gap the layout stays as it is, and the next hit starts a new measurement.
    if (hit < 0) {
        m_pointerSeeded = false;
        return;
    }
    // Seeding makes the first movement 0, so the row does not jump by the distance from an old
    // position.
    if (!m_pointerSeeded) {
        lastMouseX = point->x;
        m_pointerSeeded = true;
    }
    // Positive when the pointer moved left; the row shifts the other way, which brings the tiles
    // at that end into view.
    long delta = std::lround(lastMouseX - point->x);
    lastMouseX = currentMouseX = point->x;
    isResting = false;
    scrollAroundPointer(hit, delta, point->x);
    topClipIndex = hit;
}

void OrluneClipBarEngine::scrollAroundPointer(int hit, long delta, double x)
{
    int n = clipCount;
    int f = std::min(hit, n);
    if (f < 0 || f >= int(frames.size()) || n < restingLimit)
        return;
    double w = barWidth;
    // The scrolling speed rises from 0 in the middle to 10 at an edge, positive on the left.
    // Moving back towards the middle stops it; it resumes within 20 points of the edge, or on a
    // move of at least 2 outward over another tile.
    int s = 0;
    if (2 * x < w) {
        if (delta < 0) {
            oldTopClip = f;
            stoppmove = true;
        } else {
            if ((delta >= 2 && oldTopClip != f) || x < edgeLatchZone)
                stoppmove = false;
            s = stoppmove ? 0 : int((1 - 2 * x / w) * 10);
        }
    } else if (2 * x > w) {
        if (delta > 0) {
            oldTopClip = f;
            stoppmove = true;
        } else {
            if ((delta <= -2 && oldTopClip != f) || x > w - edgeLatchZone)
                stoppmove = false;
            s = stoppmove ? 0 : -int((1 - 2 * (w - x) / w) * 10);
        }
    }
    // Squares the speed but keeps its sign: in a bar 1000 wide, x = 250 gives 5 and a shift of 25
    // points per frame.
    long shift = long(s) * std::abs(s);
    double leftEnd = frames[n - 1].originX;
    double rightOverhang = frames[0].originX + frames[0].width - w;

    double proposed = 0;
    // Scrolls while tiles are hidden at that end. With 100 points hidden a shift of 25 is applied
    // in full along with the pointer's movement; with 20 hidden it would overshoot, so the row
    // creeps by 1.
    if (shift > 0 && leftEnd < 0)
        proposed = shift > -leftEnd ? 1 : double(delta + shift);
    else if (shift < 0 && rightOverhang > 0)
        proposed = shift < -rightOverhang ? -1 : double(delta + shift);

    double move = 0;
    // Once an end of the row lies more than 20 points inside the bar, pulling it further in moves
    // it by just 1 point per frame.
    if (leftEnd > edgeLatchZone && delta > 0)
        move = 1;
    else if (rightOverhang < -edgeLatchZone && delta < 0)
        move = -1;
    else if (shift == 0)
        move = double(delta);
    else
        move = proposed;

    double m = magnifiedSide();
    double wmin = smallestSide();
    auto side = [&](double edge) { return std::max(wmin, m - (x - edge) * (x - edge) / (20 * baseSize)); };
    // The tile under the pointer is moved and set to full size first, and the others are chained
    // to it, so its movement carries the whole row. Their sides depend on the pointer's distance
    // here, not on the anchor.
    frames[f] = {frames[f].originX + move, std::floor((barHeight - m) * 0.5), m};
    for (int k = f + 1; k < n; ++k) {
        double px = frames[k - 1].originX;
        double sk = side(px);
        frames[k] = {px - sk - interClipGap, frames[k - 1].originY, sk};
    }
    for (int k = f - 1; k >= 0; --k) {
        double e = frames[k + 1].originX + frames[k + 1].width;
        double sk = side(e);
        frames[k] = {std::floor(e) + interClipGap, frames[k + 1].originY, sk};
    }
}
