#include "support/ScriptedAlerts.h"

int ScriptedAlerts::runModal(Alert const& alert) { return runModalWithSuppression(alert).button; }

Alerts::Response ScriptedAlerts::runModalWithSuppression(Alert const& alert)
{
    m_shown.push_back(alert);
    if (m_answers.empty())
        return {};
    auto answer = m_answers.front();
    m_answers.pop_front();
    answer.suppressed = answer.suppressed && !alert.suppressionButtonTitle.isEmpty();
    return answer;
}
