#pragma once

#include "platform/Alerts.h"

#include <deque>
#include <vector>

// Alerts that answer from a script (the first button once it runs out) and keep
// every alert shown.
class ScriptedAlerts final : public Alerts {
public:
    int runModal(Alert const& alert) override;

    void answerNext(int index) { m_answers.push_back(index); }
    std::vector<Alert> const& shown() const { return m_shown; }

private:
    std::deque<int> m_answers;
    std::vector<Alert> m_shown;
};
