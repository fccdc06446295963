/*
 * Weighs the sRGB channels, green most, and divides by their 16-bit maximum, 65535.
 */
#include "model/ColorLuminance.h"

double perceivedLuminance(QColor const& color)
{
    if (!color.isValid())
        return 0.5;
    auto srgb = color.toRgb().rgba64();
    return (0.299 * srgb.red() + 0.587 * srgb.green() + 0.114 * srgb.blue()) / 65535.0;
}
