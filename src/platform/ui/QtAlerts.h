#pragma once

#include "platform/Alerts.h"

#include <QString>

// Alerts as Qt message boxes, brought to the front over whatever has the focus.
class QtAlerts final : public Alerts {
public:
    // An alert has no title of its own: its window carries this one (the application's name).
    explicit QtAlerts(QString windowTitle = {}) : m_windowTitle(std::move(windowTitle)) {}

    int runModal(Alert const& alert) override;
    Response runModalWithSuppression(Alert const& alert) override;

private:
    QString m_windowTitle;
};
