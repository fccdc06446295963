#pragma once

#include "support/XServerFixture.h"

#include <QByteArray>
#include <QProcess>

#include <chrono>

// The real orlune program on the test's private desktop and folders; killed when it goes.
class OrluneProcess {
public:
    OrluneProcess();
    ~OrluneProcess();
    OrluneProcess(OrluneProcess const&) = delete;
    OrluneProcess& operator=(OrluneProcess const&) = delete;

    bool waitUntilStarted();
    bool waitUntilFinished(std::chrono::milliseconds timeout = std::chrono::seconds(10));
    QByteArray output();
    QProcess& process() { return m_process; }

private:
    QProcess m_process;
    QByteArray m_output;
};
