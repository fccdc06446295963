/*
 * Launches the program as a child process, gathers its output in one buffer and gives the desktop
 * tests their set-up and file helpers. Construction starts the process at once; the waits then
 * poll that buffer or the process state.
 */
#include "OrluneProcess.h"

#include <QDir>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <QSaveFile>

using namespace std::chrono_literals;

OrluneProcess::OrluneProcess(QString const& program, QProcessEnvironment const& changes)
{
    auto environment = QProcessEnvironment::systemEnvironment();
    for (auto const& name : changes.keys())
        environment.insert(name, changes.value(name));
    // Inserted after the changes, so xcb wins even when they name QT_QPA_PLATFORM themselves.
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    m_process.setProcessEnvironment(environment);
    m_process.setProcessChannelMode(QProcess::MergedChannels);
    QObject::connect(&m_process, &QProcess::readyRead, [this] { m_output += m_process.readAll(); });
    m_process.start(program, {});
}

OrluneProcess::~OrluneProcess()
{
    if (m_process.state() != QProcess::NotRunning) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
}

bool OrluneProcess::waitUntilStarted()
{
    return XServerFixture::waitUntil([this] { return output().contains(" started\n"); }, 20s);
}

bool OrluneProcess::waitUntilFinished(std::chrono::milliseconds timeout)
{
    return XServerFixture::waitUntil([this] { return m_process.state() == QProcess::NotRunning; }, timeout);
}

QByteArray OrluneProcess::output()
{
    // Takes bytes that readyRead has not handed over yet; readAll empties the device, so nothing
    // is appended twice.
    m_output += m_process.readAll();
    return m_output;
}

void OrluneDesktopTest::SetUp()
{
    desktop = InputDesktop::start();
    if (!desktop)
        GTEST_SKIP() << "Xvfb, openbox, xdotool, zenity or xclip missing";
}

QString OrluneDesktopTest::storeFile(QString const& name) const
{
    return desktop->x->dataHome() + QStringLiteral("/BrimvaleOrlune/") + name;
}

void OrluneDesktopTest::write(QString const& path, QByteArray const& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    // The bytes reach the final path at commit, so a program watching it does not meet a
    // half-written file.
    QSaveFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    ASSERT_TRUE(file.commit());
}
