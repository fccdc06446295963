#pragma once

#include "platform/Alerts.h"

#include <deque>
#include <vector>

// Alerts that answer from a script (once it runs out, as nobody answers: the cancel button)
// and keep every alert shown. An alert whose cancel button is not one of its buttons fails
// the test.
class ScriptedAlerts final : public Alerts {
public:
    int runModal(Alert const& alert) override;
    Response runModalWithSuppression(Alert const& alert) override;

    // An alert's check box is answered only where the alert shows one.
    void answerNext(int index, bool suppressed = false) { m_answers.push_back({index, suppressed}); }
    std::vector<Alert> const& shown() const { return m_shown; }

private:
    std::deque<Response> m_answers;
    std::vector<Alert> m_shown;
};
