/*
 * Runs a private X server for a test, points this process and its children at it, and undoes it
 * all at the end. `start` makes the folders, then sets the environment, starts the server and, if
 * asked, the window manager; each step relies on the one before. Programs then run to their end
 * through `run` or stay in `m_children` through `startBackground`, and the xclip helpers build on
 * these two. Nearly all waiting goes through `waitUntil`, which spins a nested Qt event loop, so
 * this process can still answer X requests meanwhile.
 */
#include "support/XServerFixture.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QTimer>

#include <sys/prctl.h>

#include <algorithm>
#include <csignal>

namespace {

// Nothing the fixture starts may outlive a test run that crashed.
void dieWithParent(QProcess& process)
{
    // The modifier runs in the child between fork and exec, and the death signal setting survives
    // the exec, so it holds for the started program.
    process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
}

}

std::unique_ptr<XServerFixture> XServerFixture::start(Options options, QString* error)
{
    // From here each early return destroys the fixture, and its destructor stops what was started
    // and restores the variables set so far.
    std::unique_ptr<XServerFixture> fixture(new XServerFixture);
    if (!fixture->m_root.isValid()) {
        if (error)
            *error = QStringLiteral("no temporary folder");
        return nullptr;
    }
    for (QString const& dir :
        { fixture->home(), fixture->configHome(), fixture->dataHome(), fixture->runtimeDir(), fixture->tempDir() }) {
        QDir().mkpath(dir);
        // XDG requires the runtime folder to be accessible to its owner alone; the others get the
        // same mode.
        QFile::setPermissions(dir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    fixture->setEnvironment("HOME", QFile::encodeName(fixture->home()));
    fixture->setEnvironment("XDG_CONFIG_HOME", QFile::encodeName(fixture->configHome()));
    fixture->setEnvironment("XDG_DATA_HOME", QFile::encodeName(fixture->dataHome()));
    fixture->setEnvironment("XDG_RUNTIME_DIR", QFile::encodeName(fixture->runtimeDir()));
    // A child killed before it cleans up leaves its temporary files here, not in /tmp.
    fixture->setEnvironment("TMPDIR", QFile::encodeName(fixture->tempDir()));
    // An empty value unsets the variable, so toolkits that prefer Wayland don't connect to the
    // desktop session instead of this server.
    fixture->setEnvironment("WAYLAND_DISPLAY", {});
    if (!fixture->startServer(options, error))
        return nullptr;
    // The display number is known only once the server has reported it, and the window manager
    // needs it to connect.
    fixture->setEnvironment("DISPLAY", fixture->m_display);
    if (options.windowManager && !fixture->startWindowManager(error))
        return nullptr;
    return fixture;
}

XServerFixture::~XServerFixture()
{
    // Clients go before the server they are connected to, the latest first.
    for (auto it = m_children.rbegin(); it != m_children.rend(); ++it)
        stop(**it);
    if (m_server)
        stop(*m_server);
    // An empty optional marks a variable that was not set before, which differs from one set to an
    // empty string.
    for (auto it = m_savedEnvironment.rbegin(); it != m_savedEnvironment.rend(); ++it) {
        if (it->second)
            qputenv(it->first.constData(), *it->second);
        else
            qunsetenv(it->first.constData());
    }
}

bool XServerFixture::startServer(Options const& options, QString* error)
{
    m_server = std::make_unique<QProcess>();
    dieWithParent(*m_server);
    // -displayfd 1: the server picks a free display and writes its number once it accepts clients.
    QStringList arguments { QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
        QStringLiteral("0"), options.screen, QStringLiteral("-nolisten"), QStringLiteral("tcp"),
        QStringLiteral("-noreset") };
    m_server->start(QStringLiteral("Xvfb"), arguments + options.serverArguments);
    QByteArray out;
    bool const ready = waitUntil(
        [&] {
            // The number may arrive in pieces, so the newline marks it complete: "1" could be the
            // start of "12". A server that exits early ends the wait too.
            out += m_server->readAllStandardOutput();
            return out.contains('\n') || m_server->state() == QProcess::NotRunning;
        },
        std::chrono::seconds(10));
    bool ok = false;
    // Display 0 is valid, so `ok` decides and not the number. Output "99\n" gives the display
    // ":99"; no output fails here.
    int const number = out.trimmed().toInt(&ok);
    if (!ready || !ok) {
        if (error)
            *error = QStringLiteral("Xvfb did not start: ") + QString::fromLocal8Bit(m_server->readAllStandardError());
        return false;
    }
    m_display = ":" + QByteArray::number(number);
    return true;
}

bool XServerFixture::startWindowManager(QString* error)
{
    startBackground(QStringLiteral("openbox"), { QStringLiteral("--sm-disable") });
    bool const up = waitUntil(
        [&] {
            // The root window names a check window once a window manager that follows EWMH is
            // running. A probe under way at the deadline is still finished, so the wait can exceed
            // ten seconds.
            auto r = run(QStringLiteral("xprop"), { QStringLiteral("-root"), QStringLiteral("_NET_SUPPORTING_WM_CHECK") },
                {}, std::chrono::seconds(2));
            return r.exitCode == 0 && r.out.contains("window id");
        },
        std::chrono::seconds(10));
    if (!up && error)
        *error = QStringLiteral("openbox did not come up");
    return up;
}

void XServerFixture::setEnvironment(char const* name, QByteArray const& value)
{
    // Only the first change saves the old value; a second one would save the fixture's own and
    // restore that at the end.
    bool const saved = std::any_of(m_savedEnvironment.begin(), m_savedEnvironment.end(),
        [&](auto const& e) { return e.first == name; });
    if (!saved)
        m_savedEnvironment.emplace_back(name,
            qEnvironmentVariableIsSet(name) ? std::optional(qgetenv(name)) : std::nullopt);
    if (value.isEmpty())
        qunsetenv(name);
    else
        qputenv(name, value);
}

void XServerFixture::stop(QProcess& process)
{
    if (process.state() == QProcess::NotRunning)
        return;
    // A polite request first, so the program can clean up, then a kill after two seconds. This
    // blocks without running the event loop.
    process.terminate();
    if (!process.waitForFinished(2000)) {
        process.kill();
        process.waitForFinished(2000);
    }
}

XServerFixture::Result XServerFixture::run(QString const& program, QStringList const& arguments,
    QByteArray const& input, Duration timeout)
{
    QProcess process;
    dieWithParent(process);
    process.start(program, arguments);
    if (!process.waitForStarted(5000))
        return {};
    if (!input.isEmpty())
        process.write(input);
    // Programs that read their input to the end would wait forever without this. QProcess writes
    // what is still queued before it closes the channel.
    process.closeWriteChannel();
    Result result;
    // Read as it comes: a full pipe would stall the program.
    waitUntil(
        [&] {
            result.out += process.readAllStandardOutput();
            result.err += process.readAllStandardError();
            return process.state() == QProcess::NotRunning;
        },
        timeout);
    // After a timeout the result keeps the output read so far, with `finished` false and
    // `exitCode` -1, as when the program never started.
    if (process.state() != QProcess::NotRunning) {
        stop(process);
        return result;
    }
    // Output may have come in between the last read and the exit.
    result.out += process.readAllStandardOutput();
    result.err += process.readAllStandardError();
    // A crash leaves `finished` false; a non-zero exit code still counts as finished.
    result.finished = process.exitStatus() == QProcess::NormalExit;
    result.exitCode = process.exitCode();
    return result;
}

QProcess& XServerFixture::startBackground(QString const& program, QStringList const& arguments, QByteArray const& input)
{
    // Each process has its own allocation, so the returned reference stays valid while the list
    // grows.
    auto& process = *m_children.emplace_back(std::make_unique<QProcess>());
    dieWithParent(process);
    process.start(program, arguments);
    process.waitForStarted(5000);
    if (!input.isEmpty())
        process.write(input);
    process.closeWriteChannel();
    return process;
}

bool XServerFixture::offerWithXclip(QByteArray const& data, QString const& target, QString const& selection)
{
    // In the foreground (-quiet) xclip stays our child and says when it serves.
    auto& xclip = startBackground(QStringLiteral("xclip"),
        { QStringLiteral("-i"), QStringLiteral("-quiet"), QStringLiteral("-selection"), selection,
            QStringLiteral("-t"), target },
        data);
    // It announces each request for data it waits for; once it has answered one of ours, it is the owner.
    m_offer = { &xclip, {} };
    // The text gathered here stays in `m_offer`, where `waitUntilOfferIsRead` goes on adding to
    // it.
    QByteArray& err = m_offer.err;
    return waitUntil([&] {
        err += xclip.readAllStandardError();
        // True only ends the wait early; the state check after the wait turns it into a failure.
        if (xclip.state() == QProcess::NotRunning)
            return true;
        if (!err.contains("Waiting for selection request"))
            return false;
        run(QStringLiteral("xclip"), { QStringLiteral("-o"), QStringLiteral("-selection"), selection,
            QStringLiteral("-t"), target }, {}, std::chrono::seconds(5));
        err += xclip.readAllStandardError();
        return err.contains("request number 2");
    }) && xclip.state() == QProcess::Running;
}

bool XServerFixture::waitUntilOfferIsRead(Duration timeout)
{
    auto& [xclip, err] = m_offer;
    if (!xclip)
        return false;
    // The fixture's own read was the first request; xclip announces the one after each it answered.
    return waitUntil(
        [&] {
            err += xclip->readAllStandardError();
            return err.contains("request number 3");
        },
        timeout);
}

std::optional<QByteArray> XServerFixture::readWithXclip(QString const& target, QString const& selection)
{
    QStringList arguments { QStringLiteral("-o"), QStringLiteral("-selection"), selection };
    if (!target.isEmpty())
        arguments << QStringLiteral("-t") << target;
    auto result = run(QStringLiteral("xclip"), arguments);
    // An empty selection value that was read successfully gives an empty array, not nothing.
    if (!result.finished || result.exitCode != 0)
        return std::nullopt;
    return result.out;
}

bool XServerFixture::waitUntil(std::function<bool()> const& condition, Duration timeout)
{
    // A condition that already holds returns without running any events. Otherwise it is called
    // about every 5 ms, so it must bear repeated calls.
    if (condition())
        return true;
    QEventLoop loop;
    QTimer poll;
    QTimer deadline;
    bool met = false;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (condition()) {
            met = true;
            loop.quit();
        }
    });
    QObject::connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
    deadline.setSingleShot(true);
    poll.start(5);
    deadline.start(int(timeout.count()));
    loop.exec();
    // One last check catches a condition that came true between the final poll and the deadline.
    return met || condition();
}

bool XServerFixture::holdsFor(std::function<bool()> const& condition, Duration time)
{
    // Waits for the opposite: a failure ends the wait at once, a timeout means it held. A lapse
    // shorter than the polling interval can go unseen.
    return !waitUntil([&] { return !condition(); }, time);
}

void XServerFixture::drainEvents()
{
    bool reached = false;
    // Destroyed before `reached`, so a callback still pending after a timeout is dropped and
    // cannot write to a dead variable.
    QObject context;
    QTimer::singleShot(0, &context, [&] { reached = true; });
    waitUntil([&] { return reached; }, std::chrono::seconds(10));
}
