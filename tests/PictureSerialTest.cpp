/*
 * Plays scripted sequences of window events into a PictureSerial and checks after each one whether
 * the picture counts as at rest. A step names the event, the state expected after it and, where
 * the call gives an answer, that answer. The numbers the serial publishes along the way are
 * collected and checked at the end of each sequence.
 */
#include "platform/PictureSerial.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace {

enum class Kind { show, hide, startMoving, stopMoving, request, report, frame, drewOnScreen, drewOffScreen };

struct Step {
    Kind kind;
    bool atRestAfter;
    // Read only by the show, request and report steps; the others leave it empty.
    QSize size = {};
    // What `setMoving` or `sizeReported` answer: whether a frame must follow.
    std::optional<bool> answers = std::nullopt;
};

// The two sizes differ in width alone, which is enough for one to count as a change from the
// other.
QSize const small(100, 40);
QSize const wide(300, 40);

struct Case {
    char const* name;
    std::vector<Step> steps;
};

// Shown at `small`, its first frame on the screen.
std::vector<Step> shownAndDrawn(std::vector<Step> then)
{
    // Brings the serial to rest before the steps under test, so the first of those steps shows
    // whether it disturbs a picture at rest.
    std::vector<Step> steps {{Kind::show, false, small}, {Kind::frame, false}, {Kind::drewOnScreen, true}};
    steps.insert(steps.end(), then.begin(), then.end());
    return steps;
}

// Gives back the answer of the two calls that have one and nothing for the rest, so a script can
// leave the answer out where there is none.
std::optional<bool> apply(PictureSerial& serial, Step const& step)
{
    switch (step.kind) {
    case Kind::show: serial.shown(step.size); break;
    case Kind::hide: serial.hidden(); break;
    case Kind::startMoving: return serial.setMoving(true);
    case Kind::stopMoving: return serial.setMoving(false);
    case Kind::request: serial.sizeRequested(step.size); break;
    case Kind::report: return serial.sizeReported(step.size);
    case Kind::frame: serial.willDraw(); break;
    case Kind::drewOnScreen: serial.drew(true); break;
    case Kind::drewOffScreen: serial.drew(false); break;
    }
    return std::nullopt;
}

}

// Every step that could leave a picture on the screen other than the window's last, whole,
// still frame keeps the serial odd; it turns even only after a frame that comes after them.
TEST(PictureSerial, IsAtRestOnlyOnceTheLastFrameIsOnTheScreenWholeAndStill)
{
    // In the case of a size asked for, a report of the old size changes nothing. The report of the
    // wide one answers that a frame is needed, and even then a frame already on its way does not
    // count: rest returns only after a new frame step and its arrival on the screen. The end of a
    // motion works the same way.
    Case const cases[] = {
        {"a first frame that is not exposed", {{Kind::show, false, small}, {Kind::frame, false}, {Kind::drewOffScreen, false}}},
        {"a shown window's first frame", shownAndDrawn({})},
        {"a frame goes odd before it is sent", shownAndDrawn({{Kind::frame, false}, {Kind::drewOnScreen, true}})},
        {"frames while something moves",
            shownAndDrawn({{Kind::startMoving, false, {}, false}, {Kind::frame, false}, {Kind::drewOnScreen, false},
                {Kind::startMoving, false, {}, false}, {Kind::frame, false}, {Kind::drewOnScreen, false}})},
        {"the motion ends: a frame sent while it moved does not count, the one after does",
            shownAndDrawn({{Kind::startMoving, false, {}, false}, {Kind::frame, false}, {Kind::stopMoving, false, {}, true},
                {Kind::drewOnScreen, false}, {Kind::frame, false}, {Kind::drewOnScreen, true}})},
        {"stopping what never moved asks for nothing", shownAndDrawn({{Kind::stopMoving, true, {}, false}})},
        {"a size asked for, until the server has it and a frame follows",
            shownAndDrawn({{Kind::request, false, wide}, {Kind::frame, false}, {Kind::drewOnScreen, false},
                {Kind::report, false, small, false}, {Kind::drewOnScreen, false}, {Kind::report, false, wide, true},
                {Kind::drewOnScreen, false}, {Kind::frame, false}, {Kind::drewOnScreen, true}})},
        {"the size it already has, asked for or reported", shownAndDrawn({{Kind::request, true, small}, {Kind::report, true, small, false}})},
        {"a size the window manager chose", shownAndDrawn({{Kind::report, false, wide, true}, {Kind::drewOnScreen, false},
            {Kind::frame, false}, {Kind::drewOnScreen, true}})},
        {"hidden", shownAndDrawn({{Kind::hide, false}, {Kind::frame, false}, {Kind::drewOffScreen, false}})},
        {"shown again with a size still owed from before",
            shownAndDrawn({{Kind::request, false, wide}, {Kind::hide, false}, {Kind::show, false, wide}, {Kind::frame, false},
                {Kind::drewOnScreen, true}})},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::uint32_t> published;
        // The callback is given at construction, so even the first change is caught.
        PictureSerial serial([&](std::uint32_t value) { published.push_back(value); });
        for (std::size_t i = 0; i < c.steps.size(); ++i) {
            SCOPED_TRACE(::testing::Message() << "step " << i);
            auto const& step = c.steps[i];
            auto answer = apply(serial, step);
            // Checked after every step and not just at the end, because a serial that came to rest
            // too early and left again would otherwise go unnoticed.
            EXPECT_EQ(serial.atRest(), step.atRestAfter);
            if (step.answers) {
                EXPECT_EQ(answer, step.answers);
            }
        }
        // Told every change, each a new number: a reader that sees the same number twice has
        // seen no frame go between.
        ASSERT_FALSE(published.empty());
        // The first number is 1 and each later one is higher by 1. A window shown and drawn
        // publishes 1 and then 2; one more frame makes it 3 when it starts and 4 when it is on the
        // screen.
        for (std::size_t i = 0; i < published.size(); ++i)
            EXPECT_EQ(published[i], i + 1);
        // The last number told is the current one, so no change went by without a call.
        EXPECT_EQ(published.back(), serial.value());
    }
}
