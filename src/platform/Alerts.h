#pragma once

#include <QString>
#include <QStringList>

// Modal alerts.
class Alerts {
public:
    enum class Style { warning, informational, critical };

    struct Alert {
        QString messageText;
        QString informativeText;
        // Left to right as shown; empty shows the platform's one default button.
        QStringList buttons;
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
