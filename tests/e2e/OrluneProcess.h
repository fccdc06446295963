#pragma once

#include "support/XServerFixture.h"

#include <QProcess>
#include <QProcessEnvironment>

#include <chrono>

// The real orlune program on the test's private desktop and folders.
class OrluneProcess {
public:
    OrluneProcess()
    {
        auto environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        m_process.setProcessEnvironment(environment);
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        QObject::connect(&m_process, &QProcess::readyRead, [this] { m_output += m_process.readAll(); });
        m_process.start(QStringLiteral(ORLUNE_APP_PATH), {});
    }
    ~OrluneProcess()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }
    OrluneProcess(OrluneProcess const&) = delete;
    OrluneProcess& operator=(OrluneProcess const&) = delete;

    bool waitUntilStarted()
    {
        return XServerFixture::waitUntil([this] { return output().contains(" started\n"); }, std::chrono::seconds(20));
    }
    bool waitUntilFinished(std::chrono::milliseconds timeout = std::chrono::seconds(10))
    {
        return XServerFixture::waitUntil([this] { return m_process.state() == QProcess::NotRunning; }, timeout);
    }
    QByteArray output()
    {
        m_output += m_process.readAll();
        return m_output;
    }
    QProcess& process() { return m_process; }

private:
    QProcess m_process;
    QByteArray m_output;
};
