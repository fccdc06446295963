#pragma once

#include "platform/Alerts.h"

// Alerts that nobody sees: each answers its first button at once.
class NoAlerts final : public Alerts {
public:
    int runModal(Alert const&) override { return 0; }
};
