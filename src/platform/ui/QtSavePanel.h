#pragma once

#include "platform/SavePanel.h"

// The save panel as a Qt file dialog, brought to the front over whatever has the focus.
class QtSavePanel final : public SavePanel {
public:
    std::optional<QString> run(Request const& request) override;
};
