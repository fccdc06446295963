#pragma once

#include <cstdint>

// Modifier bits of an event, as the logic names them everywhere (Command is the Ctrl
// key, Option is Alt, Control is Super).
namespace ModifierFlag {
inline constexpr std::uint64_t shift = 0x20000;
inline constexpr std::uint64_t control = 0x40000;
inline constexpr std::uint64_t option = 0x80000;
inline constexpr std::uint64_t command = 0x100000;
}

// Positional key codes of an ANSI keyboard, independent of the layout.
namespace VirtualKey {
inline constexpr std::uint16_t c = 8;
inline constexpr std::uint16_t v = 9;
inline constexpr std::uint16_t leftArrow = 123;
inline constexpr std::uint16_t rightArrow = 124;
inline constexpr std::uint16_t downArrow = 125;
inline constexpr std::uint16_t upArrow = 126;
inline constexpr std::uint16_t rightCommand = 54;
inline constexpr std::uint16_t leftCommand = 55;
inline constexpr std::uint16_t leftShift = 56;
inline constexpr std::uint16_t leftOption = 58;
inline constexpr std::uint16_t leftControl = 59;
inline constexpr std::uint16_t rightShift = 60;
inline constexpr std::uint16_t rightOption = 61;
inline constexpr std::uint16_t rightControl = 62;
}

// Synthetic keystrokes and the state of the user's keyboard and mouse.
class KeyEvents {
public:
    virtual ~KeyEvents() = default;

    // Presses and releases the key with exactly these modifiers, in the application that
    // has the keyboard focus. False when the keystroke could not be posted.
    virtual bool postKeystroke(std::uint16_t keyCode, std::uint64_t flags) = 0;

    // The modifiers held now (ModifierFlag bits).
    virtual std::uint64_t modifierFlags() = 0;
    virtual bool isKeyDown(std::uint16_t keyCode) = 0;
    // Non-zero while any mouse button is down, anywhere on the desktop.
    virtual unsigned pressedMouseButtons() = 0;
};
