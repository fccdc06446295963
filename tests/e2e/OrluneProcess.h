#pragma once

#include "InputDesktop.h"
#include "support/XServerFixture.h"

#include <QByteArray>
#include <QProcess>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

// The real orlune program on the test's private desktop and folders; killed when it goes.
class OrluneProcess {
public:
    // The ordinary build, or another build of the program, with some variables of the
    // environment changed.
    explicit OrluneProcess(QString const& program = QStringLiteral(ORLUNE_APP_PATH), QProcessEnvironment const& changes = {});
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

// A private desktop with openbox and the tools the tests drive; the test skips without them.
struct OrluneDesktopTest : ::testing::Test {
    std::unique_ptr<InputDesktop> desktop;

    void SetUp() override;
    // A file of the saved-clips folder.
    QString storeFile(QString const& name) const;
    static void write(QString const& path, QByteArray const& bytes);
};
