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
    };

    virtual ~Alerts() = default;

    // Shows the alert and waits; answers the index of the button chosen.
    virtual int runModal(Alert const& alert) = 0;
};
