/*
 * Stores each accepted hotkey under a fresh ref and simulates presses by searching for the
 * combination. A match calls onHotkeyEvent with the id given at registration, not the ref.
 */
#pragma once

#include "platform/HotkeyCenter.h"

#include <map>
#include <set>
#include <tuple>

// Hotkeys held in memory; combinations listed in `taken` are refused as another
// program's.
class InMemoryHotkeyCenter final : public HotkeyCenter {
public:
    struct Hotkey {
        std::uint16_t keyCode;
        std::uint32_t modifiers;
        std::uint32_t id;
    };

    Registration registerHotkey(std::uint16_t keyCode, std::uint32_t modifiers, std::uint32_t id) override
    {
        // Only `taken` causes a refusal, which stores nothing and returns no ref. Registering the
        // same combination twice succeeds and gives two refs.
        if (taken.contains({keyCode, modifiers}))
            return {std::nullopt, QStringLiteral("taken")};
        // Refs count up and are not reused after an unregister, so a stale ref cannot remove a
        // later hotkey.
        auto ref = m_nextRef++;
        registered[ref] = {keyCode, modifiers, id};
        return {ref, {}};
    }
    void unregisterHotkey(Ref ref) override { registered.erase(ref); }

    // The user presses or releases a combination; nothing happens when it is not held.
    bool press(std::uint16_t keyCode, std::uint32_t modifiers, bool pressed = true)
    {
        // The map is ordered by ref, so of two equal combinations the one registered first
        // answers.
        for (auto const& [ref, hotkey] : registered) {
            if (hotkey.keyCode == keyCode && hotkey.modifiers == modifiers) {
                if (onHotkeyEvent)
                    onHotkeyEvent(hotkey.id, pressed);
                // Returning at once leaves the loop's iterator unused after the handler, which may
                // therefore unregister hotkeys. The answer is true even with no handler set.
                return true;
            }
        }
        return false;
    }
    std::optional<std::uint32_t> idFor(std::uint16_t keyCode, std::uint32_t modifiers) const
    {
        for (auto const& [ref, hotkey] : registered)
            if (hotkey.keyCode == keyCode && hotkey.modifiers == modifiers)
                return hotkey.id;
        return std::nullopt;
    }
    std::set<std::uint32_t> registeredIds() const
    {
        // Being a set, it shows an id registered under several refs once.
        std::set<std::uint32_t> ids;
        for (auto const& [ref, hotkey] : registered)
            ids.insert(hotkey.id);
        return ids;
    }

    std::set<std::pair<std::uint16_t, std::uint32_t>> taken;
    std::map<Ref, Hotkey> registered;

private:
    Ref m_nextRef = 1;
};
