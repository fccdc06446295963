/*
 * Checks a login item kept as a desktop entry in an autostart folder, from the quoting of one path
 * to the modes of the folders made for it. The cases that register an item build it on a fresh
 * temporary folder, call registerItem or unregisterItem, and then look at the disk through readAll
 * and modeOf. Both calls answer an optional text: nullopt is success, a value describes the
 * failure. One case hands the written entry to GLib's launcher, and another goes through
 * PreferencesManager to see what a failed registration prints and stores. The umask belongs to the
 * whole process, so it is changed within a Umask scope.
 */
#include "model/PreferencesManager.h"
#include "platform/MainBundle.h"
#include "platform/PrivateFolder.h"
#include "platform/qt/XdgLoginItem.h"
#include "support/InMemoryUserDefaults.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <sys/stat.h>

namespace {

// A missing or unreadable file reads as an empty string, so it shows up as a failed comparison in
// the calling test.
QString readAll(QString const& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll());
}

}

TEST(XdgLoginItemExec, QuotesThePathSoEveryCharacterSurvives)
{
    struct Case {
        char const* path;
        // The expected value with its outer quotes. One backslash in the path becomes two by
        // quoting and four by the string escapes; $ becomes \$ and then \\$. A real newline is
        // expected as the two characters \n, with a single backslash.
        char const* exec;
    };
    // Quoting escapes " ` $ \ with a backslash; the entry's string escapes then double
    // every backslash; % is doubled so it starts no field code.
    Case const cases[] = {
        { "/usr/bin/orlune", R"("/usr/bin/orlune")" },
        { "/opt/My Apps/orlune", R"("/opt/My Apps/orlune")" },
        { R"(/opt/a"b/orlune)", R"("/opt/a\\"b/orlune")" },
        { "/opt/it's/orlune", R"("/opt/it's/orlune")" },
        { "/opt/$HOME/orlune", R"("/opt/\\$HOME/orlune")" },
        { "/opt/`id`/orlune", R"("/opt/\\`id\\`/orlune")" },
        { R"(/opt/a\b/orlune)", R"("/opt/a\\\\b/orlune")" },
        { "/opt/100%/orlune", R"("/opt/100%%/orlune")" },
        { "/opt/a\nb/orlune", R"("/opt/a\nb/orlune")" },
    };
    for (auto const& c : cases)
        EXPECT_EQ(XdgLoginItem::execArgument(QString::fromUtf8(c.path)), QString::fromUtf8(c.exec)) << c.path;
}

// GLib's launcher reads the entry as the desktop would at login.
TEST(XdgLoginItemExec, ALauncherStartsTheProgramAtAnAwkwardPath)
{
    auto gio = QStandardPaths::findExecutable(QStringLiteral("gio"));
    if (gio.isEmpty())
        GTEST_SKIP() << "gio is not installed";
    QTemporaryDir dir;
    // GLib looks for the program before it expands %%, so a path with % cannot be shown here.
    auto folder = dir.filePath(QStringLiteral("My Apps \"new\" it's $HOME `id` back\\slash"));
    ASSERT_TRUE(QDir().mkpath(folder));
    auto program = folder + QStringLiteral("/orlune");
    auto marker = dir.filePath(QStringLiteral("started"));
    {
        // The scope closes the script before it is launched: that flushes it, and Linux refuses to
        // execute a file still open for writing.
        QFile script(program);
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        // The script records its own $0, so the marker proves which path was run, not just that
        // something ran. The marker's path comes in through the environment and needs no quoting
        // here.
        script.write("#!/bin/sh\nprintf '%s' \"$0\" > \"$MARKER\"\n");
    }
    // A file made by QFile::open has no execute bit.
    QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    XdgLoginItem item(dir.filePath(QStringLiteral("config")), QStringLiteral("com.brimvale.orlune"), program, QStringLiteral("Orlune"));
    ASSERT_EQ(item.registerItem(), std::nullopt);

    QProcess launcher;
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("MARKER"), marker);
    // Home, config, data and cache point into the temporary folder, so the launch does not depend
    // on those of the user running the tests.
    env.insert(QStringLiteral("HOME"), dir.path());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("XDG_DATA_HOME"), dir.filePath(QStringLiteral("data")));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), dir.filePath(QStringLiteral("cache")));
    launcher.setProcessEnvironment(env);
    launcher.start(gio, { QStringLiteral("launch"), item.entryPath() });
    ASSERT_TRUE(launcher.waitForFinished(10000));
    ASSERT_EQ(launcher.exitCode(), 0) << launcher.readAllStandardError().toStdString();

    // The launcher does not wait for the program it starts.
    QElapsedTimer waited;
    waited.start();
    // Running out of time just ends the loop; the comparison below then fails on an empty text.
    while (!QFileInfo::exists(marker) && waited.elapsed() < 10000)
        QThread::msleep(20);
    EXPECT_EQ(readAll(marker), program);
}

TEST(XdgLoginItem, RegisterWritesTheEntryAndUnregisterRemovesIt)
{
    QTemporaryDir dir;
    XdgLoginItem item(dir.path(), QStringLiteral("com.brimvale.orlune"), QStringLiteral("/opt/Orlune App/orlune"), QStringLiteral("Orlune"));
    EXPECT_EQ(item.entryPath(), dir.path() + QStringLiteral("/autostart/com.brimvale.orlune.desktop"));

    EXPECT_EQ(item.registerItem(), std::nullopt);
    // Registering again over an existing entry must succeed and leave the same contents.
    EXPECT_EQ(item.registerItem(), std::nullopt);
    EXPECT_EQ(readAll(item.entryPath()),
        QStringLiteral("[Desktop Entry]\n"
                       "Type=Application\n"
                       "Name=Orlune\n"
                       "Exec=\"/opt/Orlune App/orlune\"\n"
                       "X-GNOME-Autostart-enabled=true\n"));
    // Hidden files count too, so a temporary file left behind by the write would raise the number
    // above one.
    EXPECT_EQ(QDir(dir.filePath(QStringLiteral("autostart"))).entryList(QDir::Files | QDir::Hidden).size(), 1);

    EXPECT_EQ(item.unregisterItem(), std::nullopt);
    EXPECT_FALSE(QFileInfo::exists(item.entryPath()));
    // Nothing to remove is no failure.
    EXPECT_EQ(item.unregisterItem(), std::nullopt);
}

TEST(XdgLoginItem, FailuresAnswerADescription)
{
    QTemporaryDir dir;
    // A plain file where the config folder should be: nothing can be created below it,
    // whoever runs the test.
    auto blocker = dir.filePath(QStringLiteral("not-a-folder"));
    QFile(blocker).open(QIODevice::WriteOnly);
    XdgLoginItem blocked(blocker, QStringLiteral("com.brimvale.orlune"), QStringLiteral("/usr/bin/orlune"), QStringLiteral("Orlune"));
    auto error = blocked.registerItem();
    ASSERT_TRUE(error);
    EXPECT_TRUE(error->contains(blocker)) << error->toStdString();
    // Below a plain file no entry can exist, so this is the case of nothing to remove and not a
    // failure.
    EXPECT_EQ(blocked.unregisterItem(), std::nullopt);

    // An entry that cannot be removed.
    XdgLoginItem stuck(dir.path(), QStringLiteral("stuck"), QStringLiteral("/usr/bin/orlune"), QStringLiteral("Orlune"));
    // Makes the entry's own path a folder with something in it, which removing a file cannot
    // delete.
    ASSERT_TRUE(QDir().mkpath(stuck.entryPath() + QStringLiteral("/inside")));
    EXPECT_TRUE(stuck.unregisterItem());

    XdgLoginItem escaping(dir.path(), QStringLiteral("../../elsewhere"), QStringLiteral("/usr/bin/orlune"), QStringLiteral("Orlune"));
    EXPECT_TRUE(escaping.registerItem());
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("elsewhere.desktop"))));
}

TEST(XdgLoginItem, AFailingRegistrationIsPrintedAndTheSettingStays)
{
    QTemporaryDir dir;
    auto blocker = dir.filePath(QStringLiteral("not-a-folder"));
    QFile(blocker).open(QIODevice::WriteOnly);
    XdgLoginItem item(blocker, QStringLiteral("com.brimvale.orlune"), QStringLiteral("/usr/bin/orlune"), QStringLiteral("Orlune"));
    InMemoryUserDefaults defaults;
    MainBundle bundle { QVariantMap {} };
    PreferencesManager prefs(defaults, bundle, item);

    testing::internal::CaptureStdout();
    // Nothing but the assignment runs under capture, so the failure has to be printed while the
    // setting is being changed.
    prefs.launchAtLogin = true;
    auto output = QString::fromStdString(testing::internal::GetCapturedStdout());

    EXPECT_TRUE(output.startsWith(QStringLiteral("Failed to update login item: "))) << output.toStdString();
    EXPECT_TRUE(output.contains(blocker));
    // One newline means one message on one line: neither a second attempt nor a multi-line text
    // would pass.
    EXPECT_EQ(output.count(u'\n'), 1);
    // A failed registration does not roll the choice back, neither in the property nor in the
    // stored defaults.
    EXPECT_TRUE(prefs.launchAtLogin());
    EXPECT_TRUE(defaults.boolForKey(QStringLiteral("LaunchAtLogin")));
}

namespace {

mode_t modeOf(QString const& path)
{
    struct stat info {};
    // The mask drops the file type, so a folder's 040755 compares as 0755. On failure the answer
    // has bits above 07777 and equals no real mode.
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_mode & 07777 : mode_t(-1);
}

// Sets the process's umask for one scope.
class Umask {
public:
    // umask hands back the previous mask as it sets the new one, so one call both saves and
    // replaces it.
    explicit Umask(mode_t mask) : m_saved(::umask(mask)) { }
    ~Umask() { ::umask(m_saved); }

private:
    mode_t m_saved;
};

}

TEST(XdgLoginItem, FolderAndEntryAreTheOwnersAloneWhateverTheUmask)
{
    struct Case {
        char const* name;
        mode_t umask;
        // The autostart folder's mode before, or 0 when it does not exist yet.
        mode_t existingAutostart;
    };
    // With 0277 a folder asked for as 0777 comes out as 0500 and a file asked for as 0666 as 0400.
    // The modes expected below therefore cannot come from creation flags alone.
    Case const cases[] = {
        {"nothing masked, new folders", 0, 0},
        {"the usual mask, new folders", 022, 0},
        {"a mask that would leave the owner without write", 0277, 0},
        {"an existing folder readable by all is tightened", 0, 0755},
        {"an existing folder open to all is tightened", 022, 0777},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        auto config = dir.filePath(QStringLiteral("config"));
        auto autostart = config + QStringLiteral("/autostart");
        if (c.existingAutostart) {
            ASSERT_TRUE(QDir().mkpath(autostart));
            // chmod ignores the umask, unlike folder creation, so the starting mode is exact.
            ASSERT_EQ(::chmod(QFile::encodeName(autostart).constData(), c.existingAutostart), 0);
        }
        XdgLoginItem item(config, QStringLiteral("com.brimvale.orlune"), QStringLiteral("/usr/bin/orlune"), QStringLiteral("Orlune"));
        {
            // The mask covers the registration alone and is restored even when the assertion
            // leaves the test early.
            Umask mask(c.umask);
            ASSERT_EQ(item.registerItem(), std::nullopt);
        }
        EXPECT_EQ(modeOf(autostart), mode_t(0700));
        EXPECT_EQ(modeOf(item.entryPath()), mode_t(0600));
        // In the other cases the test itself made the config folder, so its mode says nothing
        // about the registration.
        if (!c.existingAutostart) {
            EXPECT_EQ(modeOf(config), mode_t(0700)) << "a config folder made for the entry";
        }
    }
}

TEST(PrivateFolder, FoldersAboveThatExistAndOthersFoldersAreLeftAlone)
{
    QTemporaryDir dir;
    auto parent = dir.filePath(QStringLiteral("shared"));
    ASSERT_TRUE(QDir().mkpath(parent));
    ASSERT_EQ(::chmod(QFile::encodeName(parent).constData(), 0755), 0);
    // Two levels are missing here: both are created as 0700, while the existing folder above them
    // keeps its 0755.
    EXPECT_EQ(preparePrivateFolder(parent + QStringLiteral("/mine/inner")), std::nullopt);
    EXPECT_EQ(modeOf(parent), mode_t(0755));
    EXPECT_EQ(modeOf(parent + QStringLiteral("/mine")), mode_t(0700));
    EXPECT_EQ(modeOf(parent + QStringLiteral("/mine/inner")), mode_t(0700));

    // A file in the way is reported, not replaced.
    auto file = dir.filePath(QStringLiteral("a-file"));
    QFile(file).open(QIODevice::WriteOnly);
    auto error = preparePrivateFolder(file);
    ASSERT_TRUE(error);
    EXPECT_TRUE(error->contains(file)) << error->toStdString();
    EXPECT_TRUE(QFileInfo(file).isFile());
}
