#pragma once

#include <algorithm>
#include <cmath>

// A continuous range drawn on an integer slider: the knob shows the value placed within
// the range, and a stored value out of range (or no number at all) never moves it outside.
struct SliderScale {
    double minimum;
    double maximum;
    static constexpr int steps = 1000;

    int position(double value) const
    {
        if (!std::isfinite(value))
            return value > 0 ? steps : 0;
        auto fraction = (std::clamp(value, minimum, maximum) - minimum) / (maximum - minimum);
        return int(std::lround(fraction * steps));
    }
    double value(int position) const
    {
        return minimum + (maximum - minimum) * std::clamp(position, 0, steps) / double(steps);
    }
    // What the knob stands for: a stored value within the range as it is, else the end it rests at.
    double shown(double stored) const
    {
        return std::isfinite(stored) && stored >= minimum && stored <= maximum ? stored : value(position(stored));
    }
};
