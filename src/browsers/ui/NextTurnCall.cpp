#include "browsers/ui/NextTurnCall.h"

#include <QTimer>

NextTurnCall::NextTurnCall(QObject* owner, std::function<void()> action)
    : m_owner(owner)
    , m_action(std::move(action))
{
}

void NextTurnCall::request()
{
    if (m_pending)
        return;
    m_pending = true;
    // The owner is the timer's context, so the call dies with it.
    QTimer::singleShot(0, m_owner, [this] {
        m_pending = false;
        m_action();
    });
}
