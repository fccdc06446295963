#include "InputDesktop.h"
#include "OrluneProcess.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

#include <csignal>
#include <sys/xattr.h>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {

// The program copied to where a browser would have saved it, started the way the AppImage
// runtime starts what it holds: APPIMAGE names the file, APPDIR the folder it runs from.
// The runtime mounts its image there with FUSE; nothing is mounted here, so the program is
// started in a mount namespace of its own whose mount table says so.
struct MoveOffer : OrluneDesktopTest {
    void SetUp() override
    {
        if (QProcess::execute(QStringLiteral("unshare"), namespaceArguments() << QStringLiteral("true")) != 0)
            GTEST_SKIP() << "no mount namespace can be made here (unshare --mount)";
        OrluneDesktopTest::SetUp();
    }
    static QStringList namespaceArguments()
    {
        // Without root, a user namespace of its own maps this user to root within it.
        return ::geteuid() == 0 ? QStringList {QStringLiteral("--mount")}
                                : QStringList {QStringLiteral("--map-root-user"), QStringLiteral("--mount")};
    }
    // The program with the type-2 AppImage mark in its ELF header's padding (bytes 8 to 10),
    // which the loader ignores: still the same program, and it runs.
    static QByteArray markedImage()
    {
        QFile original(QStringLiteral(ORLUNE_APP_PATH));
        if (!original.open(QIODevice::ReadOnly))
            return {};
        auto bytes = original.readAll();
        bytes.replace(8, 3, QByteArray("AI\x02", 3));
        return bytes;
    }

    QString home() const { return desktop->x->home(); }
    QString downloaded() const { return home() + QStringLiteral("/Downloads/BrimvaleOrlune.AppImage"); }
    QString destination() const { return home() + QStringLiteral("/Applications/BrimvaleOrlune.AppImage"); }
    QString log() const { return desktop->x->tempDir() + QStringLiteral("/orlune.log"); }

    std::unique_ptr<QProcess> startAppImage(QString const& appImage)
    {
        auto appDir = QFileInfo(appImage).absolutePath();
        // The real table and, on top, the runtime's mount of the image at APPDIR.
        QFile real(QStringLiteral("/proc/self/mountinfo"));
        real.open(QIODevice::ReadOnly);
        static int tables = 0;
        auto table = desktop->x->tempDir() + QStringLiteral("/mountinfo-%1").arg(++tables);
        write(table, real.readAll() + "4242 29 0:77 / " + QFile::encodeName(appDir).replace(" ", "\\040")
                + " ro,nosuid,nodev,relatime - fuse.BrimvaleOrlune.AppImage BrimvaleOrlune.AppImage ro,user_id=0,group_id=0\n");

        auto process = std::make_unique<QProcess>();
        auto environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        environment.insert(QStringLiteral("APPIMAGE"), appImage);
        environment.insert(QStringLiteral("APPDIR"), appDir);
        process->setProcessEnvironment(environment);
        // A file, not a pipe: the relaunched copy writes on after this process has gone.
        process->setStandardOutputFile(log(), QIODevice::Append);
        process->setStandardErrorFile(log(), QIODevice::Append);
        // The table goes over the shell's own /proc/<pid>/mountinfo; the shell then becomes
        // the program, in the same process.
        process->start(QStringLiteral("unshare"),
            namespaceArguments() << QStringLiteral("sh") << QStringLiteral("-c")
                                 << QStringLiteral("mount --bind \"$1\" /proc/$$/mountinfo && exec \"$2\"") << QStringLiteral("sh") << table
                                 << appImage);
        return process;
    }
    QByteArray output() const
    {
        QFile file(log());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    // The process running the program file at the path, found among this user's processes.
    static std::optional<qint64> processRunning(QString const& path)
    {
        for (auto const& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
            bool number = false;
            auto pid = entry.toLongLong(&number);
            if (number && QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).symLinkTarget() == path)
                return pid;
        }
        return std::nullopt;
    }
    // The process's alerts: its windows but the one that says there is no tray and the
    // trigger icons ("H", "A").
    std::vector<QString> alertsOf(qint64 pid)
    {
        std::vector<QString> windows;
        for (auto const& window : desktop->visibleWindows(QStringLiteral("--pid"), QString::number(pid))) {
            auto title = QString::fromUtf8(desktop->xdotool({QStringLiteral("getwindowname"), window}).out.trimmed());
            auto letter = title.section(u' ', 0, 0);
            if (!title.isEmpty() && !title.startsWith(u"Orlune is running") && letter != u"H" && letter != u"A")
                windows.push_back(window);
        }
        return windows;
    }
};

// Ends the relaunched copy, which is no child of this test, however the test ends.
struct EndsProcess {
    std::optional<qint64> pid;
    ~EndsProcess()
    {
        if (pid)
            ::kill(pid_t(*pid), SIGKILL);
    }
};

}

TEST_F(MoveOffer, YesMovesTheAppImageIntoApplicationsAndTheCopyStartsFromThere)
{
    QDir().mkpath(QFileInfo(downloaded()).absolutePath());
    auto const image = markedImage();
    ASSERT_FALSE(image.isEmpty());
    write(downloaded(), image);
    ASSERT_TRUE(QFile::setPermissions(downloaded(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    ASSERT_EQ(::setxattr(QFile::encodeName(downloaded()).constData(), "user.xdg.origin.url", "https://example.org/a", 21, 0), 0);

    auto first = startAppImage(downloaded());
    ASSERT_TRUE(first->waitForStarted());
    std::vector<QString> alerts;
    ASSERT_TRUE(XServerFixture::waitUntil([&] { return !(alerts = alertsOf(first->processId())).empty(); }, 20s))
        << output().toStdString();
    auto geometry = desktop->windowGeometry(alerts.front());
    // The window manager draws the frame and title around the alert.
    EXPECT_TRUE(desktop->screenshot(QStringLiteral("move-offer-desktop"), geometry.adjusted(-8, -34, 8, 8)));
    desktop->xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), alerts.front()});
    desktop->xdotool({QStringLiteral("key"), QStringLiteral("--clearmodifiers"), QStringLiteral("Return")});

    ASSERT_TRUE(XServerFixture::waitUntil([&] { return first->state() == QProcess::NotRunning; }, 10s)) << output().toStdString();
    EndsProcess relaunched;
    ASSERT_TRUE(XServerFixture::waitUntil([&] { return bool(relaunched.pid = processRunning(destination())); }, 10s))
        << output().toStdString();
    ASSERT_TRUE(XServerFixture::waitUntil([&] { return output().count(" started\n") == 2; }, 20s))
        << "the copy started, though the first held the instance lock until it ended\n"
        << output().toStdString();
    EXPECT_TRUE(alertsOf(*relaunched.pid).empty()) << "no offer from ~/Applications";

    QFile copy(destination());
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
    EXPECT_TRUE(image == copy.readAll());
    char mark[64];
    EXPECT_LT(::getxattr(QFile::encodeName(destination()).constData(), "user.xdg.origin.url", mark, sizeof mark), 0);
    EXPECT_TRUE(QFile::exists(downloaded())) << "the downloaded copy waits for the launch of the AppImage from there";

    ::kill(pid_t(*relaunched.pid), SIGTERM);
    ASSERT_TRUE(XServerFixture::waitUntil([&] { return !processRunning(destination()); }, 10s));
    relaunched.pid.reset();

    // As the runtime would start it from ~/Applications: the copy it came from goes to the trash.
    auto third = startAppImage(destination());
    auto trashed = desktop->x->dataHome() + QStringLiteral("/Trash/files/BrimvaleOrlune.AppImage");
    EXPECT_TRUE(XServerFixture::waitUntil([&] { return QFile::exists(trashed) && !QFile::exists(downloaded()); }, 20s))
        << output().toStdString();
    EXPECT_TRUE(QFile::exists(desktop->x->dataHome() + QStringLiteral("/Trash/info/BrimvaleOrlune.AppImage.trashinfo")));
    third->terminate();
    EXPECT_TRUE(third->waitForFinished(10000));
}
