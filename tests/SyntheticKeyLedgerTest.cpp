/*
 * Checks how SyntheticKeyLedger tells the key events the program posts from the user's own.
 * Posting is bracketed by beginPosting() with a server time and endPosting(); the table feeds a
 * ledger such marks, key events and state changes in order and compares each verdict. The last
 * test asks about keys again after they were recorded, as happens when they are delivered to the
 * program's own windows, and checks how many are remembered.
 */
#include "platform/SyntheticKeyLedger.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

constexpr std::uint8_t ctrl = 37;
constexpr std::uint8_t v = 55;
constexpr std::uint8_t a = 38;

// One step of what the server reports, in the order it reports it.
struct Step {
    // The kind decides which fields play() reads: begin uses only the time, end uses none, and
    // state uses the keycode, the direction and the expected verdict.
    enum Kind { begin, end, key, state } kind;
    std::uint32_t time = 0;
    std::uint8_t keycode = 0;
    bool press = false;
    bool syntheticDevice = true;
    // For keys and state changes: whether the ledger must call it ours.
    bool ours = false;
};

Step begin(std::uint32_t time) { return {Step::begin, time}; }
Step end() { return {Step::end}; }
Step key(std::uint32_t time, std::uint8_t code, bool press, bool ours, bool syntheticDevice = true)
{
    // The fields are filled by position, and syntheticDevice comes before ours there, the reverse
    // of this function's parameters. Both are bool, so a swap would compile.
    return {Step::key, time, code, press, syntheticDevice, ours};
}
Step state(std::uint8_t code, bool press, bool ours) { return {Step::state, 0, code, press, true, ours}; }

void play(SyntheticKeyLedger& ledger, std::vector<Step> const& steps)
{
    // The ledger carries state from step to step, so after one wrong verdict the later ones may
    // only be its consequences. The trace gives the index of the step.
    for (std::size_t i = 0; i < steps.size(); ++i) {
        auto const& s = steps[i];
        SCOPED_TRACE(i);
        switch (s.kind) {
        case Step::begin: ledger.beginPosting(s.time); break;
        case Step::end: ledger.endPosting(); break;
        case Step::key: EXPECT_EQ(ledger.keyEvent(s.time, s.keycode, s.press, s.syntheticDevice), s.ours); break;
        case Step::state: EXPECT_EQ(ledger.isStateChangeSynthetic(s.keycode, s.press), s.ours); break;
        }
    }
}

}

TEST(SyntheticKeyLedger, OnlyTheSyntheticDevicesKeysBetweenTheMarksAreOurs)
{
    struct Case {
        char const* name;
        std::vector<Step> steps;
    };
    // Times are 32-bit milliseconds that wrap, so distances have to be taken modulo 2^32 and read
    // as signed. 0x20 lies 288 after 0xFFFFFF00 and is inside the bracket, while 4990 lies 10
    // before 5000 and must not look like a huge delay. With a mark at 1000, a key at 1500 is ours
    // and one at 2001 is too late. In the first case the user's Ctrl also arrives from the
    // synthetic device, so only the marks separate it from ours.
    Case const cases[] = {
        {"the user holds Ctrl, we post Ctrl+V around it, the user lets go",
            {key(100, ctrl, true, false), state(ctrl, true, false),
                begin(200), key(200, ctrl, false, true), state(ctrl, false, true), key(200, ctrl, true, true),
                state(ctrl, true, true), key(200, v, true, true), key(200, v, false, true), key(200, ctrl, false, true),
                state(ctrl, false, true), key(200, ctrl, true, true), state(ctrl, true, true), end(),
                key(900, ctrl, false, false), state(ctrl, false, false)}},
        {"a real keyboard typing inside the bracket is the user's",
            {begin(50), key(50, ctrl, true, false, false), state(ctrl, true, false), key(50, v, true, true), end()}},
        {"after the end mark the synthetic device is the user's again",
            {begin(10), key(10, a, true, true), end(), key(11, a, false, false), state(a, false, false)}},
        {"a state change in the other direction than the key's last event is not ours",
            {begin(10), key(10, ctrl, true, true), end(), state(ctrl, false, false)}},
        {"a bracket whose end never came stops counting a second later",
            {begin(1000), key(1500, a, true, true), key(2001, a, false, false), key(2002, a, true, false)}},
        {"a late key from just before the mark does not end the bracket",
            {begin(5000), key(4990, ctrl, true, false, false), key(5001, v, true, true)}},
        {"the server clock wrapping inside a bracket keeps it",
            {begin(0xFFFFFF00u), key(0x20, v, true, true), end()}},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        SyntheticKeyLedger ledger;
        play(ledger, c.steps);
    }
}

TEST(SyntheticKeyLedger, KeysDeliveredToOurWindowsAreMatchedByTimeKeyAndDirection)
{
    SyntheticKeyLedger ledger;
    ledger.beginPosting(300);
    ledger.keyEvent(300, ctrl, false, true);
    ledger.keyEvent(301, v, true, true);
    ledger.endPosting();
    // Comes from the synthetic device but after the end mark, so it must not be remembered as
    // ours.
    ledger.keyEvent(302, v, true, true);

    EXPECT_TRUE(ledger.isDeliveredKeySynthetic(300, ctrl, false));
    EXPECT_TRUE(ledger.isDeliveredKeySynthetic(301, v, true));
    EXPECT_FALSE(ledger.isDeliveredKeySynthetic(300, ctrl, true)) << "other direction";
    EXPECT_FALSE(ledger.isDeliveredKeySynthetic(301, a, true)) << "other key";
    EXPECT_FALSE(ledger.isDeliveredKeySynthetic(302, v, true)) << "the user's, after the bracket";

    // Only the most recent ones are kept.
    ledger.beginPosting(400);
    // Records exactly as many new keys as are remembered: the key from 300 must be pushed out,
    // while the one at 400, the oldest of the new ones, must still be there.
    for (std::uint32_t t = 0; t < SyntheticKeyLedger::rememberedKeys; ++t)
        ledger.keyEvent(400 + t, a, true, true);
    EXPECT_FALSE(ledger.isDeliveredKeySynthetic(300, ctrl, false));
    EXPECT_TRUE(ledger.isDeliveredKeySynthetic(400, a, true));
}
