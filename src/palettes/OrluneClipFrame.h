#pragma once

// Where one clip-bar tile stands: bottom-left corner and side, in bar points with y up.
struct OrluneClipFrame {
    double originX = 0;
    double originY = 0;
    double width = 0;

    bool operator==(OrluneClipFrame const&) const = default;
};
