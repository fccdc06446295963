#pragma once

#include <QString>
#include <QStringList>

// Modal alerts.
class Alerts {
public:
    enum class Style { warning, informational, critical };

    // A button's place, left to right from 0. It has no default, so that every alert says
    // which of its buttons is the cancel button.
    struct ButtonIndex {
        constexpr ButtonIndex(int index) : index(index) { }
        int index;
    };

    struct Alert {
        QString messageText = {};
        QString informativeText = {};
        // Left to right as shown; empty shows the platform's one default button.
        QStringList buttons = {};
        // The answer of an alert that ends with no button clicked: Escape, the window's
        // close button, or the alert's loop ended from outside. Never the first button by
        // chance: an alert that asks before doing something names the button that does nothing.
        ButtonIndex cancelButton;
        Style style = Style::warning;
        // The title of a check box shown below the text; empty shows none.
        QString suppressionButtonTitle = {};
    };

    struct Response {
        int button = 0;
        // The check box was on when the alert closed.
        bool suppressed = false;
    };

    virtual ~Alerts() = default;

    // Shows the alert and waits; answers the index of the button chosen.
    virtual int runModal(Alert const& alert) = 0;
    // The same, with the check box's state; alerts that cannot show one answer it off.
    virtual Response runModalWithSuppression(Alert const& alert) { return {runModal(alert), false}; }
};
