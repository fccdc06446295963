/*
 * Answers alerts from a queue without showing them. Both calls take the same path, so a plain
 * runModal also uses up one scripted answer.
 */
#include "support/ScriptedAlerts.h"

#include <gtest/gtest.h>

#include <algorithm>

int ScriptedAlerts::runModal(Alert const& alert) { return runModalWithSuppression(alert).button; }

Alerts::Response ScriptedAlerts::runModalWithSuppression(Alert const& alert)
{
    m_shown.push_back(alert);
    // No buttons given is the platform's one.
    auto count = std::max<qsizetype>(alert.buttons.size(), 1);
    // A failed expectation marks the test as failed but lets the call go on and answer.
    EXPECT_TRUE(alert.cancelButton.index >= 0 && alert.cancelButton.index < count)
        << "the cancel button " << alert.cancelButton.index << " of \"" << alert.messageText.toStdString() << "\" is not one of its "
        << count << " buttons";
    if (m_answers.empty())
        return {alert.cancelButton.index, false};
    auto answer = m_answers.front();
    m_answers.pop_front();
    answer.suppressed = answer.suppressed && !alert.suppressionButtonTitle.isEmpty();
    return answer;
}
