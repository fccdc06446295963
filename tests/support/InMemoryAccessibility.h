/*
 * Answers the question of accessibility trust from a flag, which is granted until a test clears
 * it.
 */
#pragma once

#include "platform/Accessibility.h"

class InMemoryAccessibility final : public Accessibility {
public:
    bool isProcessTrusted() override { return trusted; }
    bool trusted = true;
};
