#pragma once

#include "platform/Alerts.h"

#include <QString>

#include <optional>

// A modal alert with one text field holding `fieldText`: the field's text when the first
// button was chosen, nothing otherwise.
std::optional<QString> runTextFieldAlert(Alerts::Alert const& alert, QString const& fieldText);
