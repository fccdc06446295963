#pragma once

#include "platform/Alerts.h"

// Alerts as Qt message boxes, brought to the front over whatever has the focus.
class QtAlerts final : public Alerts {
public:
    int runModal(Alert const& alert) override;
    Response runModalWithSuppression(Alert const& alert) override;
};
