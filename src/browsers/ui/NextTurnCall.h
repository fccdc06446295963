#pragma once

#include <QObject>

#include <functional>

// Runs its action once on the next turn of the event loop, however often it is asked before;
// nothing runs once the owner is gone.
class NextTurnCall {
public:
    NextTurnCall(QObject* owner, std::function<void()> action);

    void request();

private:
    QObject* m_owner;
    std::function<void()> m_action;
    bool m_pending = false;
};
