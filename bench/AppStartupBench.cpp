// The orlune program itself on a private X server: start-up until it answers (event loop
// running, hotkeys registered), quit on SIGTERM, resident memory and idle CPU, with an
// empty store and with 1000 saved clips of which 50 are 2 MB pictures.
#include "model/ClipboardItem.h"
#include "store/ClipboardStore.h"
#include "support/NoiseImage.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>

#include <unistd.h>

namespace {

// Measures the real program as a child process on a private X display. Each benchmark takes the
// shared Desktop, whose first use starts the X server and window manager, and asks it for an
// environment pointing at the folders for one clip count. An Orlune launched with that environment
// must be waited on until ready before its memory or CPU is read, and those readings must come
// before quit, because they go through the live process's /proc entries. Both benchmarks report
// manual times, so pauses and folder setup stay out of the result.
QString orlunePath()
{
    auto self = std::filesystem::read_symlink("/proc/self/exe");
    return QString::fromStdString((self.parent_path().parent_path() / "orlune").string());
}


// One private display with a window manager, and throw-away folders for each store size.
class Desktop {
public:
    static Desktop& shared()
    {
        // Built on first use and kept until exit, so all runs share one server and each clip
        // count's folder is filled once.
        static Desktop desktop;
        return desktop;
    }
    ~Desktop()
    {
        // The window manager is a client of the server, so it is stopped first, while its display
        // still exists.
        for (auto* process : {&m_windowManager, &m_server}) {
            process->terminate();
            if (!process->waitForFinished(3000))
                process->kill();
        }
    }

    // The display name stays empty when the server reports no number within ten seconds.
    bool ready() const { return !m_display.isEmpty(); }

    QProcessEnvironment environment(int clips)
    {
        auto& root = folderFor(clips);
        auto environment = base();
        environment.insert(QStringLiteral("HOME"), root.filePath(QStringLiteral("home")));
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), root.filePath(QStringLiteral("config")));
        environment.insert(QStringLiteral("XDG_DATA_HOME"), root.filePath(QStringLiteral("data")));
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), root.filePath(QStringLiteral("runtime")));
        return environment;
    }

private:
    Desktop()
    {
        // With -displayfd 1 the server picks a free display number and writes it to standard
        // output once it accepts clients, so that output doubles as the readiness signal.
        m_server.start(QStringLiteral("Xvfb"), {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                                                   QStringLiteral("0"), QStringLiteral("1280x800x24"), QStringLiteral("-nolisten"), QStringLiteral("tcp")});
        if (!m_server.waitForReadyRead(10000))
            return;
        // Output of "99\n" becomes ":99".
        m_display = ':' + m_server.readAllStandardOutput().trimmed();
        m_windowManager.setProcessEnvironment(base());
        m_windowManager.start(QStringLiteral("openbox"), {});
        m_windowManager.waitForStarted();
        // waitForStarted only tells that the process was launched; the pause gives it time to take
        // over the display.
        QThread::msleep(500);
    }

    QProcessEnvironment base() const
    {
        auto environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DISPLAY"), QString::fromLatin1(m_display));
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
        return environment;
    }

    QTemporaryDir& folderFor(int clips)
    {
        // A count not seen before gets a null slot here. Later calls return the same folder, so
        // whatever the program saved in one run is there for the next.
        auto& slot = m_folders[clips];
        if (slot)
            return *slot;
        slot = std::make_unique<QTemporaryDir>();
        for (auto name : {"home", "config", "data/BrimvaleOrlune", "runtime"})
            QDir().mkpath(slot->filePath(QString::fromLatin1(name)));
        QFile::setPermissions(slot->filePath(QStringLiteral("runtime")), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        if (clips > 0)
            writeHistory(slot->filePath(QStringLiteral("data/BrimvaleOrlune/ClipHistory.json")), clips);
        // The history keeps 50 clips unless told to keep more.
        QDir().mkpath(slot->filePath(QStringLiteral("config/BrimvaleOrlune")));
        QFile settings(slot->filePath(QStringLiteral("config/BrimvaleOrlune/com.brimvale.orlune.conf")));
        settings.open(QIODevice::WriteOnly);
        settings.write("[General]\nMaxHistoryClips=1000\n");
        return *slot;
    }

    static void writeHistory(QString const& path, int count)
    {
        auto picture = noisePng(820, QImage::Format_RGB32);
        ClipboardStore::Clips clips;
        for (int i = 0; i < count; ++i) {
            // With 1000 clips the step is 20, so i = 0, 20, ... 980 become the 50 pictures. The
            // count must be at least 50, or the step is zero.
            if (i % (count / 50) == 0) {
                auto bytes = picture;
                // Writing to the copy detaches it from the shared picture. For 1000 clips the 50
                // values of char(i) all differ, so no two pictures have equal bytes.
                bytes[bytes.size() - 20] = char(i);
                clips.push_back(ClipboardItem::create({{PasteboardType::png, bytes}}, {}, std::nullopt));
            } else {
                auto text = QStringLiteral("Clip number %1: some ordinary copied text of a few words").arg(i);
                clips.push_back(ClipboardItem::create({{PasteboardType::string, text.toUtf8()}}, text, std::nullopt));
            }
        }
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write(ClipboardStore::encodeHistory(clips));
    }

    QProcess m_server;
    QProcess m_windowManager;
    QByteArray m_display;
    // Each folder is deleted from disk with its entry, which happens after the destructor body has
    // stopped both processes.
    std::map<int, std::unique_ptr<QTemporaryDir>> m_folders;
};

class Orlune {
public:
    explicit Orlune(QProcessEnvironment const& environment)
    {
        m_process.setProcessEnvironment(environment);
        // The ready message is found whether it goes to standard output or standard error.
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        // Started before the process, so launching it counts as start-up time.
        m_clock.start();
        m_process.start(orlunePath(), {});
    }
    ~Orlune()
    {
        // Covers runs left early, such as a failed start, and a program that outlasted the wait in
        // quit.
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }
    // Seconds from the start until the program says it answers; negative on failure.
    double waitUntilReady()
    {
        // Output is accumulated because the message may arrive split over two reads. The 60
        // seconds limit each wait for more output, not the whole start-up.
        while (!m_output.contains(" started\n")) {
            if (!m_process.waitForReadyRead(60000))
                return -1;
            m_output += m_process.readAll();
        }
        return double(m_clock.nsecsElapsed()) / 1e9;
    }
    // Sends SIGTERM and returns the seconds until exit, or about 60 if the program is still
    // running by then.
    double quit()
    {
        QElapsedTimer clock;
        clock.start();
        m_process.terminate();
        m_process.waitForFinished(60000);
        return double(clock.nsecsElapsed()) / 1e9;
    }
    qint64 pid() const { return m_process.processId(); }

    // The kernel gives the value in kB: "VmRSS: 51200 kB" yields 50.0. Without such a line the
    // result is -1.
    double residentMegabytes() const
    {
        QFile status(QStringLiteral("/proc/%1/status").arg(pid()));
        status.open(QIODevice::ReadOnly);
        for (auto const& line : status.readAll().split('\n'))
            if (line.startsWith("VmRSS:"))
                return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
        return -1;
    }
    double cpuSeconds() const
    {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid()));
        stat.open(QIODevice::ReadOnly);
        auto text = stat.readAll();
        // The name in parentheses may itself hold spaces or brackets, so splitting starts after
        // the last one. At 100 ticks a second, 30 user and 20 system ticks give 0.5 s.
        auto fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
        // utime and stime are fields 14 and 15 of the line, 12 and 13 after the name.
        return (fields.value(11).toDouble() + fields.value(12).toDouble()) / double(::sysconf(_SC_CLK_TCK));
    }

private:
    QProcess m_process;
    QElapsedTimer m_clock;
    QByteArray m_output;
};

void BM_AppStartupToReady(benchmark::State& state)
{
    auto& desktop = Desktop::shared();
    if (!desktop.ready()) {
        state.SkipWithError("Xvfb did not start");
        return;
    }
    // Fetched before the loop, so the history is written before the first launch.
    auto environment = desktop.environment(int(state.range(0)));
    double resident = 0;
    double quitSeconds = 0;
    for (auto _ : state) {
        Orlune orlune(environment);
        auto seconds = orlune.waitUntilReady();
        if (seconds < 0) {
            state.SkipWithError("orlune did not start");
            return;
        }
        state.SetIterationTime(seconds);
        QThread::msleep(300);
        // Keeps the highest reading of the runs, whereas the quit time is averaged over them.
        resident = std::max(resident, orlune.residentMegabytes());
        quitSeconds += orlune.quit();
    }
    state.counters["resident_MB"] = resident;
    state.counters["quit_ms"] = quitSeconds * 1000.0 / double(state.iterations());
}
BENCHMARK(BM_AppStartupToReady)->Arg(0)->Arg(1000)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

// The reported time is CPU time used during the minute, not wall time: 0.03 s used gives a
// cpu_percent of 0.05.
void BM_AppIdleCpuOverAMinute(benchmark::State& state)
{
    auto& desktop = Desktop::shared();
    if (!desktop.ready()) {
        state.SkipWithError("Xvfb did not start");
        return;
    }
    for (auto _ : state) {
        Orlune orlune(desktop.environment(int(state.range(0))));
        if (orlune.waitUntilReady() < 0) {
            state.SkipWithError("orlune did not start");
            return;
        }
        // Lets work left over from start-up finish before the first CPU reading.
        QThread::msleep(1000);
        auto before = orlune.cpuSeconds();
        QThread::msleep(60000);
        auto used = orlune.cpuSeconds() - before;
        state.SetIterationTime(used);
        state.counters["cpu_percent"] = used / 60.0 * 100.0;
        state.counters["resident_MB"] = orlune.residentMegabytes();
        orlune.quit();
    }
}
BENCHMARK(BM_AppIdleCpuOverAMinute)->Arg(0)->Arg(1000)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

}
