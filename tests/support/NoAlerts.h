#pragma once

#include "platform/Alerts.h"

// Alerts that nobody sees: each ends at once without a click, as its cancel button.
class NoAlerts final : public Alerts {
public:
    int runModal(Alert const& alert) override { return alert.cancelButton.index; }
};
