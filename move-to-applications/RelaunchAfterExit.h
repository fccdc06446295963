#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>

// Starts a program once a process has ended, from a detached waiter that outlives this
// process: no shell, the arguments handed over as they are, nothing of ours inherited but
// the environment and the standard output and error.
class RelaunchAfterExit {
public:
    // False when the waiter could not be started.
    static bool start(std::int64_t processIdentifier, QString const& program, QStringList const& arguments);
};
