#pragma once

#include "platform/Screens.h"

// One main screen (or none) and a pointer the test moves.
class InMemoryScreens final : public Screens {
public:
    std::optional<Screen> mainScreen() const override { return main; }
    QPointF mouseLocation() const override
    {
        ++pointerQueries;
        return pointer;
    }

    std::optional<Screen> main = Screen {{0, 0, 1280, 800}, {0, 0, 1280, 776}};
    QPointF pointer {640, 400};
    // How often the pointer was asked for.
    mutable int pointerQueries = 0;
};
