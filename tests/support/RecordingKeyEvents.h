/*
 * Stands in for the keyboard and mouse: posted keystrokes are kept in order and reported as
 * delivered, while modifier flags, pressed keys and mouse buttons are answered from public fields
 * that a test sets.
 */
#pragma once

#include "platform/KeyEvents.h"

#include <functional>
#include <set>
#include <vector>

// Records every posted keystroke together with the application that was in front.
class RecordingKeyEvents final : public KeyEvents {
public:
    struct Keystroke {
        std::uint16_t keyCode;
        std::uint64_t flags;
        bool operator==(Keystroke const&) const = default;
    };

    bool postKeystroke(std::uint16_t keyCode, std::uint64_t flags) override
    {
        posted.push_back({keyCode, flags});
        // Called after the keystroke is stored, so the callback finds it at the end of posted.
        if (onPost)
            onPost(posted.back());
        return true;
    }
    std::uint64_t modifierFlags() override { return heldFlags; }
    bool isKeyDown(std::uint16_t keyCode) override { return keysDown.contains(keyCode); }
    unsigned pressedMouseButtons() override { return mouseButtons; }

    std::vector<Keystroke> posted;
    std::function<void(Keystroke const&)> onPost;
    std::uint64_t heldFlags = 0;
    std::set<std::uint16_t> keysDown;
    unsigned mouseButtons = 0;
};
