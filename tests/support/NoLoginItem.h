#pragma once

#include "platform/LoginItem.h"

// A login item that registers nothing and never fails.
class NoLoginItem final : public LoginItem {
public:
    std::optional<QString> registerItem() override { return std::nullopt; }
    std::optional<QString> unregisterItem() override { return std::nullopt; }
};
