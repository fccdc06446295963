#pragma once

// How far the automatic scrolling at the strip's ends has come.
struct EdgeScrollState {
    // The card the scrolling has reached; it follows the hovered card.
    int index = 0;
    // Frames counted while the pointer rests in an end zone.
    int tick = 0;
};
