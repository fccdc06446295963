#pragma once

#include <QString>

#include <cstdint>
#include <functional>
#include <optional>

// Hotkey modifier bits of a registration (Command is the Ctrl key, Option is Alt,
// Control is Super).
namespace HotkeyModifier {
inline constexpr std::uint32_t command = 0x100;
inline constexpr std::uint32_t shift = 0x200;
inline constexpr std::uint32_t option = 0x800;
inline constexpr std::uint32_t control = 0x1000;
}

// System-wide key combinations delivered to this program alone.
class HotkeyCenter {
public:
    using Ref = std::uint64_t;

    struct Registration {
        std::optional<Ref> ref;
        // Why the combination was refused (taken by another program, no such key).
        QString refusal;
    };

    virtual ~HotkeyCenter() = default;

    virtual Registration registerHotkey(std::uint16_t keyCode, std::uint32_t modifiers, std::uint32_t id) = 0;
    virtual void unregisterHotkey(Ref ref) = 0;

    // Called with the id of the combination, pressed (true) or released (false).
    std::function<void(std::uint32_t id, bool pressed)> onHotkeyEvent;
};
