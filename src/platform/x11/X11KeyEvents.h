#pragma once

#include "platform/KeyEvents.h"

#include <memory>

class X11InputConnection;

// Synthetic keys through XTest; key and modifier state from the server.
class X11KeyEvents final : public KeyEvents {
public:
    explicit X11KeyEvents(std::shared_ptr<X11InputConnection> connection);

    bool postKeystroke(std::uint16_t keyCode, std::uint64_t flags) override;
    std::uint64_t modifierFlags() override;
    bool isKeyDown(std::uint16_t keyCode) override;
    unsigned pressedMouseButtons() override;

    // The window on which every keystroke is bracketed for the keyboard monitors (see
    // X11EventMonitors), so they can tell it from the user's keys.
    void setPostingMarker(std::uint32_t window);

private:
    std::shared_ptr<X11InputConnection> m_connection;
    bool m_hasXTest;
    std::uint32_t m_postingMarker = 0;
    std::uint32_t m_postingAtom = 0;
};
