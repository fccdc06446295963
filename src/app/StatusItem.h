#pragma once

#include "app/StatusMenu.h"

#include <QString>

#include <functional>

// The program's item in the desktop's status area (the system tray), with its menu.
class StatusItem {
public:
    virtual ~StatusItem() = default;

    // The image resource of that name; without one, the desktop's symbol of that name and the
    // description read out in its place.
    virtual void setImage(QString const& name, QString const& fallbackSymbol, QString const& accessibilityDescription) = 0;
    virtual void setToolTip(QString const& text) = 0;
    // Replaces the whole menu.
    virtual void setMenu(StatusMenu const& menu) = 0;

    // Called with the item the user chose.
    std::function<void(StatusMenuItem const&)> onChoose;
};
