#pragma once

#include "platform/LoginItem.h"

#include <optional>

// A login item whose registration fails with the given reason while one is set.
class SwitchableLoginItem final : public LoginItem {
public:
    std::optional<QString> failure;
    std::optional<QString> registerItem() override { return failure; }
    std::optional<QString> unregisterItem() override { return std::nullopt; }
};
