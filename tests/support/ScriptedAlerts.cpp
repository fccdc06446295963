#include "support/ScriptedAlerts.h"

int ScriptedAlerts::runModal(Alert const& alert)
{
    m_shown.push_back(alert);
    if (m_answers.empty())
        return 0;
    int answer = m_answers.front();
    m_answers.pop_front();
    return answer;
}
