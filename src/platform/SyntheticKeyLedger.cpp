/*
 * Classifies each raw key event by whether a posting bracket is open and the synthetic device sent
 * it. keyEvent records the verdict twice, as the last event of its key code and in a short
 * history, and the two queries read those records, so raw events must be fed in first.
 */
#include "platform/SyntheticKeyLedger.h"

#include <algorithm>

void SyntheticKeyLedger::beginPosting(std::uint32_t serverTime) { m_bracketBegan = serverTime; }

void SyntheticKeyLedger::endPosting() { m_bracketBegan.reset(); }

bool SyntheticKeyLedger::keyEvent(std::uint32_t serverTime, std::uint8_t keycode, bool press, bool fromSyntheticDevice)
{
    // Unsigned difference: the server clock wraps after 49 days.
    if (m_bracketBegan && serverTime - *m_bracketBegan > bracketLimitMillis && *m_bracketBegan - serverTime > bracketLimitMillis)
        m_bracketBegan.reset();
    // The bracket expires only when both differences exceed the limit, so an event stamped
    // slightly before the mark still counts. Across the wrap, a mark at 0xFFFFFF00 and a key at
    // 0x10 are 272 ms apart.
    bool synthetic = m_bracketBegan && fromSyntheticDevice;
    // The user's keys are recorded as well, so a later real press of the same key clears the
    // synthetic mark.
    m_lastEvent[keycode] = {press, synthetic};
    if (synthetic) {
        m_recentSynthetic.push_back({serverTime, keycode, press});
        if (m_recentSynthetic.size() > rememberedKeys)
            m_recentSynthetic.pop_front();
    }
    return synthetic;
}

bool SyntheticKeyLedger::isStateChangeSynthetic(std::uint8_t keycode, bool press) const
{
    auto const& last = m_lastEvent[keycode];
    return last.synthetic && last.press == press;
}

bool SyntheticKeyLedger::isDeliveredKeySynthetic(std::uint32_t serverTime, std::uint8_t keycode, bool press) const
{
    // A match is not removed, so the same event may be asked about again.
    return std::ranges::find(m_recentSynthetic, Key {serverTime, keycode, press}) != m_recentSynthetic.end();
}
