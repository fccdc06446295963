#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <optional>

// Tells the keys this program posts apart from the user's, where both come from one
// synthetic-input device (XTest serves our keystrokes and the user's tools alike). The
// poster brackets its keys with a begin and an end mark in the server's event stream
// while no other client can send input, so a key of the synthetic device seen between
// the marks is ours; a modifier state change belongs to the key that caused it. Times
// are the server's 32-bit milliseconds; key codes are the server's.
class SyntheticKeyLedger {
public:
    // A bracket whose end never arrives (the poster's connection broke) stops counting
    // once a key this much later turns up.
    static constexpr std::uint32_t bracketLimitMillis = 1000;
    static constexpr std::size_t rememberedKeys = 64;

    void beginPosting(std::uint32_t serverTime);
    void endPosting();
    bool isPosting() const { return m_bracketBegan.has_value(); }

    // A raw key event as the server reports it; true when it is one of ours.
    bool keyEvent(std::uint32_t serverTime, std::uint8_t keycode, bool press, bool fromSyntheticDevice);
    // The modifier state change caused by that key's last raw event; true when it was ours.
    bool isStateChangeSynthetic(std::uint8_t keycode, bool press) const;
    // A key event that reached this program's own windows; true when one of ours, already
    // seen as a raw event, has the same time, key and direction.
    bool isDeliveredKeySynthetic(std::uint32_t serverTime, std::uint8_t keycode, bool press) const;

private:
    struct Key {
        std::uint32_t time = 0;
        std::uint8_t keycode = 0;
        bool press = false;
        bool operator==(Key const&) const = default;
    };
    struct LastEvent {
        bool press = false;
        bool synthetic = false;
    };

    std::optional<std::uint32_t> m_bracketBegan;
    std::array<LastEvent, 256> m_lastEvent {};
    std::deque<Key> m_recentSynthetic;
};
