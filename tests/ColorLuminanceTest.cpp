/*
 * Checks that perceivedLuminance() weighs red, green and blue by 0.299, 0.587 and 0.114, and that
 * a limit of 0.58 picks the colours meant for black text.
 */
#include "model/ColorLuminance.h"

#include <gtest/gtest.h>

TEST(PerceivedLuminance, WeighsTheSrgbComponents)
{
    struct Case {
        char const* name;
        QColor color;
        double luminance;
        bool blackText;
    };
    // The weights add up to 1, so a grey of 0.6 gives 0.6. An invalid colour gives 0.5.
    Case const cases[] = {
        { "white", Qt::white, 1.0, true },
        { "black", Qt::black, 0.0, false },
        { "grey 0.6", QColor::fromRgbF(0.6f, 0.6f, 0.6f), 0.6, true },
        { "grey 0.55", QColor::fromRgbF(0.55f, 0.55f, 0.55f), 0.55, false },
        { "red", Qt::red, 0.299, false },
        { "green in HSV", QColor::fromHsvF(1.0f / 3.0f, 1.0f, 1.0f), 0.587, true },
        { "blue, alpha ignored", QColor::fromRgbF(0.0f, 0.0f, 1.0f, 0.1f), 0.114, false },
        { "no sRGB form", QColor(), 0.5, false },
    };
    for (auto const& c : cases) {
        auto luminance = perceivedLuminance(c.color);
        EXPECT_NEAR(luminance, c.luminance, 1e-4) << c.name;
        // Pure green, at 0.587, passes only narrowly.
        EXPECT_EQ(luminance > 0.58, c.blackText) << c.name;
    }
}
