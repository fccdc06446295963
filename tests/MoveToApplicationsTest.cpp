/*
 * Exercises the offer to move a running AppImage into ~/Applications, the move itself, the
 * clean-up at the next launch, and the desktop trash that takes replaced files. MoveRig sets up a
 * temporary home and a mover whose alerts, defaults, scheduler and relaunches the test can
 * inspect. A test arranges files, environment, stored keys and queued answers first, then calls
 * start() or launch(), and reads the outcome from those objects and the disk. That order matters,
 * because start() builds the mover from the environment and launch() runs the scheduled offer at
 * once. The trash tests drive DesktopTrash directly, one of them over SecondDrive, which imitates
 * a drive boundary.
 */
#include "app/AppDelegate.h"
#include "move-to-applications/ApplicationsMover.h"
#include "move-to-applications/DesktopTrash.h"
#include "move-to-applications/ExtendedAttributes.h"
#include "platform/FileSystem.h"
#include "platform/MainBundle.h"
#include "support/FaultyFileSystem.h"
#include "support/InMemoryUserDefaults.h"
#include "support/ManualScheduler.h"
#include "support/ScriptedAlerts.h"
#include "StoreTestFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <cerrno>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace {

// Serves both as the bundle identifier in configuration() and as the ending of the defaults keys
// below, so the tests look at the keys the mover uses.
QString const identifier = QStringLiteral("com.brimvale.orlune");
// An ELF header whose padding carries the type-2 AppImage mark at bytes 8 to 10.
QByteArray const marked = QByteArray("\x7f" "ELF\x02\x01\x01\x00" "AI\x02\x00\x00\x00\x00\x00", 16);
// Built from marked, which must therefore be defined first. 16 bytes plus 100,000 times 13 make
// 1,300,016 bytes, against 28 for oldBytes, so the two images differ in size as well as in text.
QByteArray const newBytes = marked + QByteArray("new AppImage ").repeated(100'000);
QByteArray const oldBytes = marked + QByteArray("old AppImage");

// What /proc/self/mountinfo says of the AppImage runtime's mount, and of an ordinary folder.
QByteArray fuseMount(QString const& folder)
{
    // The kernel writes a space in a mount path as \040, since spaces separate the fields. The
    // rig's "mount point" folder has a space on purpose, so the mover must undo the escape to find
    // its mount. The closing newline lets several entries be joined with +.
    return "1480 29 0:77 / " + QFile::encodeName(folder).replace(" ", "\\040")
        + " ro,nosuid,nodev,relatime - fuse.BrimvaleOrlune.AppImage BrimvaleOrlune.AppImage ro,user_id=1000,group_id=1000\n";
}
QByteArray diskMount(QString const& folder)
{
    // Same layout as the FUSE line; what sets them apart is the file system type after the lone
    // dash, here ext4.
    return "29 1 259:2 / " + QFile::encodeName(folder).replace(" ", "\\040") + " rw,relatime shared:1 - ext4 /dev/nvme0n1p2 rw\n";
}

ApplicationsInstallConfiguration configuration(ApplicationsInstallStrictness strictness = ApplicationsInstallStrictness::recommended)
{
    return ApplicationsInstallConfiguration::make(QStringLiteral("BrimvaleOrlune"), QStringLiteral("BrimvaleOrlune.AppImage"),
        identifier, strictness, nullptr, MainBundle(QVariantMap {}));
}

// These three keys must match the mover's own spelling exactly. With a mistyped key, the checks
// that a key is absent would pass without testing anything.
QString skipKey() { return QStringLiteral("moveNewAppToAppFolder.skipPrompt.") + identifier; }
QString pendingKey() { return QStringLiteral("moveNewAppToAppFolder.pendingTrashCopyPath.") + identifier; }
QString identityKey() { return QStringLiteral("moveNewAppToAppFolder.pendingTrashCopyIdentity.") + identifier; }

// Reads an extended attribute of the path itself, not of a link's target. A missing attribute, one
// longer than 256 bytes and an empty one all come back as an empty array, so a test can't tell
// them apart through this helper.
QByteArray attribute(QString const& path, char const* name)
{
    char value[256];
    auto size = ::lgetxattr(QFile::encodeName(path).constData(), name, value, sizeof value);
    return size < 0 ? QByteArray() : QByteArray(value, int(size));
}

// One call of the relaunch callback, kept for inspection instead of starting a process.
struct Relaunch {
    std::int64_t processIdentifier;
    QString program;
    QStringList arguments;
};

// A temporary home with a downloaded AppImage in ~/Downloads, run from its own mount.
struct MoveRig {
    StoreTestFolder home;
    PosixFileSystem posix;
    // Wraps posix, so posix has to be declared before it. Without a failAt() call the steps work
    // on the real temporary folder.
    FaultyFileSystem files {posix};
    InMemoryUserDefaults defaults;
    ScriptedAlerts alerts;
    ManualScheduler scheduler;
    std::vector<Relaunch> relaunches;
    int terminations = 0;
    ApplicationsMover::Environment environment;
    // Declared last so that it is destroyed first, while the objects it was given still exist.
    std::unique_ptr<ApplicationsMover> mover;

    // Sets up the one situation in which the offer is due: an owned, executable, marked image
    // whose process runs from a FUSE mount. Tests then change single conditions, so a different
    // outcome can be put down to that change.
    MoveRig()
    {
        home.write(QStringLiteral("Downloads/BrimvaleOrlune.AppImage"), newBytes);
        // The copy is later expected to be executable, so the source has to be.
        QFile::setPermissions(downloaded(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        environment.appImage = downloaded();
        environment.appDir = home.path(QStringLiteral("mount point"));
        // Lies below appDir, which ties the running process to the mounted image. Moving it
        // elsewhere is how one case imitates inherited variables.
        environment.executablePath = home.path(QStringLiteral("mount point/usr/bin/orlune"));
        // The disk entry for / comes first, so every path has some mount above it and the FUSE
        // entry is the closer match for appDir.
        environment.mountTable = diskMount(QStringLiteral("/")) + fuseMount(environment.appDir);
        // The files written here belong to the effective user, so the ownership check passes until
        // a case alters this number.
        environment.userId = ::geteuid();
        environment.homeFolder = home.root();
        environment.dataHome = home.path(QStringLiteral(".local/share"));
        environment.processIdentifier = 4242;
    }

    QString downloaded() const { return home.path(QStringLiteral("Downloads/BrimvaleOrlune.AppImage")); }
    QString destination() const { return home.path(QStringLiteral("Applications/BrimvaleOrlune.AppImage")); }
    QString trashed(QString const& name = QStringLiteral("BrimvaleOrlune.AppImage")) const
    {
        return home.path(QStringLiteral(".local/share/Trash/files/") + name);
    }
    // The record is named after the whole trashed name, extension included:
    // BrimvaleOrlune.AppImage gives BrimvaleOrlune.AppImage.trashinfo.
    QString trashRecord(QString const& name = QStringLiteral("BrimvaleOrlune.AppImage")) const
    {
        return home.path(QStringLiteral(".local/share/Trash/info/") + name + QStringLiteral(".trashinfo"));
    }
    // Hidden names are listed too, so that a temporary file left by a copy shows up. A missing
    // folder gives an empty list, the same as an empty one.
    QStringList entries(QString const& folder) const
    {
        return QDir(home.path(folder)).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    }

    // Builds a new mover from the present environment and drops any earlier one. Since files and
    // defaults stay, calling it twice in a test acts out two launches in a row. Changes to the
    // environment belong before the call.
    ApplicationsMover& start()
    {
        mover = std::make_unique<ApplicationsMover>(ApplicationsMover::Platform {defaults, alerts, scheduler, files, [] { },
                                                        [this] { ++terminations; },
                                                        [this](std::int64_t pid, QString const& program, QStringList const& arguments) {
                                                            // The callbacks capture this, so a MoveRig must stay
                                                            // where it was built while its mover lives.
                                                            // Returning true reports a successful relaunch,
                                                            // after which the mover goes on to terminate.
                                                            relaunches.push_back({pid, program, arguments});
                                                            return true;
                                                        }},
            environment);
        return *mover;
    }
    // The launch: the offer is shown on a later turn, as start-up goes on.
    void launch()
    {
        // Answers must be queued with answerNext() before this, because the alert is shown and
        // answered inside runPending().
        start().offerMoveIfNeeded(configuration());
        scheduler.runPending();
    }
    // Leaves the file in Downloads in place, so expectNothingMoved() can still be used afterwards.
    // Call it before start().
    void runFromDestination()
    {
        home.write(QStringLiteral("Applications/BrimvaleOrlune.AppImage"), newBytes);
        environment.appImage = destination();
    }
    // Checks the source, the relaunch, the termination and the pending key, but not
    // ~/Applications, which differs between the callers.
    void expectNothingMoved()
    {
        EXPECT_TRUE(relaunches.empty());
        EXPECT_EQ(terminations, 0);
        EXPECT_FALSE(defaults.hasStoredValue(pendingKey()));
        QFile source(downloaded());
        // A failed ASSERT returns from this helper and not from the test, and it needs a void
        // return type to compile.
        ASSERT_TRUE(source.open(QIODevice::ReadOnly));
        EXPECT_EQ(source.readAll(), newBytes);
    }
};

// A missing file, a folder and an empty file all give an empty array. Where that difference
// matters, the tests check existence as well.
QByteArray contents(QString const& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

}

// Each case changes the rig before start(), and the mover is then asked twice in the same launch.
// One alert at most may follow.
TEST(MoveToApplicationsOffer, IsShownOnlyToADownloadedAppImage)
{
    struct Case {
        char const* name;
        std::function<void(MoveRig&)> arrange;
        bool shown;
    };
    Case const cases[] {
        {"downloaded AppImage", [](MoveRig&) { }, true},
        {"run from ~/Applications already", [](MoveRig& rig) { rig.runFromDestination(); }, false},
        {"not an AppImage (a package install)", [](MoveRig& rig) { rig.environment.appImage.clear(); }, false},
        {"\"Don't ask again\" stored", [](MoveRig& rig) { rig.defaults.setBool(true, skipKey()); }, false},
        // A build or a package started from inside another AppImage inherits its variables.
        {"a build with another AppImage's variables",
            [](MoveRig& rig) { rig.environment.executablePath = rig.home.path(QStringLiteral("build/orlune")); }, false},
        {"run from ~/Applications through a linked home",
            [](MoveRig& rig) {
                // The image's path goes through the real home while the destination goes through
                // the link, so the two strings differ but name the same file. The mover has to
                // compare files, not text, to see that it's already in place.
                rig.runFromDestination();
                QFile::link(rig.home.root(), rig.home.path(QStringLiteral("linked-home")));
                rig.environment.homeFolder = rig.home.path(QStringLiteral("linked-home"));
            },
            false},
        {"another file name in ~/Applications",
            [](MoveRig& rig) {
                // Being in the right folder isn't enough: the destination includes the configured
                // file name, so Orlune-0.1.AppImage still gets the offer.
                rig.home.write(QStringLiteral("Applications/Orlune-0.1.AppImage"), newBytes);
                rig.environment.appImage = rig.home.path(QStringLiteral("Applications/Orlune-0.1.AppImage"));
            },
            true},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        MoveRig rig;
        c.arrange(rig);
        // Buttons count from 0, so 2 is "Don't move — continue", which lets the offer end without
        // a move.
        rig.alerts.answerNext(2);
        rig.start().offerMoveIfNeeded(configuration());
        // Nothing may appear before runPending(), as the offer is merely scheduled at this point.
        EXPECT_TRUE(rig.alerts.shown().empty()) << "shown only after the start-up work";
        // A second request before the first has run must not lead to a second alert.
        rig.mover->offerMoveIfNeeded(configuration());
        rig.scheduler.runPending();
        ASSERT_EQ(rig.alerts.shown().size(), c.shown ? 1U : 0U) << "and once per launch";
        // Stays false when the offer was withheld, so the flag tells of an offer made and not of a
        // request.
        EXPECT_EQ(rig.mover->hasOffered(), c.shown);
        rig.expectNothingMoved();
    }
}

// $APPIMAGE is only a variable: whatever it names is neither offered nor moved unless it is
// the image this process runs from, as far as the system can tell.
TEST(MoveToApplicationsOffer, OnlyTheRunningImageIsOfferedOrMoved)
{
    struct Case {
        char const* name;
        std::function<void(MoveRig&)> arrange;
    };
    // Returns a function that captures by value, because bytes and permissions are gone by the
    // time a case is arranged.
    auto replaceDownload = [](QByteArray const& bytes, QFile::Permissions permissions) {
        return [=](MoveRig& rig) {
            QFile::remove(rig.downloaded());
            rig.home.write(QStringLiteral("Downloads/BrimvaleOrlune.AppImage"), bytes);
            QFile::setPermissions(rig.downloaded(), permissions);
        };
    };
    auto const readable = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther;
    // The marks differ in small ways: one file has an ELF header with zeros at bytes 8 to 10, one
    // has byte 10 changed from 2 to 1, and one ends after 4 bytes, before the mark could begin.
    // All must be refused.
    Case const cases[] {
        {"a shell script", replaceDownload("#!/bin/sh\ntouch \"$HOME/ran\"\n", readable)},
        {"a text file", replaceDownload("Shopping list\n", readable)},
        {"an ELF without the mark", replaceDownload(QByteArray("\x7f" "ELF\x02\x01\x01\x00", 8) + QByteArray(200, '\0'), readable | QFile::ExeOwner)},
        {"a type-1 AppImage mark", replaceDownload(QByteArray(marked).replace(10, 1, "\x01") + "x", readable | QFile::ExeOwner)},
        {"too short for the mark", replaceDownload("\x7f" "ELF", readable)},
        {"a FIFO",
            [](MoveRig& rig) {
                // The regular file must go first, as a FIFO can't be made over an existing name. A
                // plain blocking open of a FIFO without a writer doesn't return, so a check that
                // opened it that way would hang the test.
                QFile::remove(rig.downloaded());
                rig.home.fifo(QStringLiteral("Downloads/BrimvaleOrlune.AppImage"));
            }},
        {"a link to a marked image",
            [](MoveRig& rig) {
                // The link's target would pass every check on its own; it's the link at the named
                // path that must be refused.
                rig.home.write(QStringLiteral("elsewhere.AppImage"), newBytes);
                QFile::remove(rig.downloaded());
                rig.home.symlink(rig.home.path(QStringLiteral("elsewhere.AppImage")), QStringLiteral("Downloads/BrimvaleOrlune.AppImage"));
            }},
        {"another user's file", [](MoveRig& rig) { rig.environment.userId += 1; }},
        {"APPDIR not a FUSE mount",
            [](MoveRig& rig) { rig.environment.mountTable = diskMount(QStringLiteral("/")) + diskMount(rig.environment.appDir); }},
        {"APPDIR not mounted at all", [](MoveRig& rig) { rig.environment.mountTable = diskMount(QStringLiteral("/")); }},
        {"APPDIR mounted over by a disk",
            [](MoveRig& rig) { rig.environment.mountTable += diskMount(rig.environment.appDir); }},
        {"no APPDIR", [](MoveRig& rig) { rig.environment.appDir.clear(); }},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        MoveRig rig;
        c.arrange(rig);
        // Queues "Yes, move to Applications", so an offer shown by mistake would go on to a move
        // and fail the checks below.
        rig.alerts.answerNext(0);
        rig.launch();
        EXPECT_TRUE(rig.alerts.shown().empty());
        // Calls the move directly, without the offer. It must repeat the checks itself and not
        // depend on the offer having made them.
        EXPECT_FALSE(rig.mover->moveAndRelaunch(configuration()));
        EXPECT_FALSE(rig.home.exists(QStringLiteral("Applications/BrimvaleOrlune.AppImage")));
        EXPECT_TRUE(rig.relaunches.empty());
        EXPECT_EQ(rig.terminations, 0);
        EXPECT_FALSE(rig.defaults.hasStoredValue(pendingKey()));
        EXPECT_FALSE(rig.home.exists(QStringLiteral("ran")));
    }
}

// The offer says which file it would move.
TEST(MoveToApplicationsOffer, NamesTheFileItWouldMove)
{
    MoveRig rig;
    rig.alerts.answerNext(2);
    rig.launch();
    // ASSERT and not EXPECT, because the next line indexes the list.
    ASSERT_EQ(rig.alerts.shown().size(), 1U);
    EXPECT_EQ(rig.alerts.shown()[0].informativeText,
        QStringLiteral("Most AppImage apps are best organized in the Applications folder and avoid certain issues there.\n\n"
                       "Would you like us to move BrimvaleOrlune there for you?\n\nFile to move: ")
            + rig.downloaded());
}

TEST(MoveToApplicationsOffer, AnswersDecideBetweenMovingExplainingAndNeverAskingAgain)
{
    struct Case {
        char const* name;
        // Answers are used up in order, one per alert: the button's index, then whether the "Don't
        // ask again" box was on.
        std::vector<Alerts::Response> answers;
        std::vector<QString> alerts;
        bool skipStored;
        bool moved;
    };
    QString const offer = QStringLiteral("Move BrimvaleOrlune to Applications?");
    QString const why = QStringLiteral("Why Applications folder?");
    // The box counts only together with "Don't move — continue" in the first alert. It's ignored
    // when the user moves, and also after asking why, even if the second alert is then declined.
    // The second alert has two buttons, so there 0 moves and 1 continues, whereas in the first 1
    // asks for the reasons.
    Case const cases[] {
        {"continue with the box on", {{2, true}}, {offer}, true, false},
        {"continue with the box off", {{2, false}}, {offer}, false, false},
        {"move with the box on", {{0, true}}, {offer}, false, true},
        {"why with the box on, then continue", {{1, true}, {1, true}}, {offer, why}, false, false},
        {"why, then move", {{1, false}, {0, false}}, {offer, why}, false, true},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        MoveRig rig;
        for (auto answer : c.answers)
            rig.alerts.answerNext(answer.button, answer.suppressed);
        rig.launch();
        ASSERT_EQ(rig.alerts.shown().size(), c.alerts.size());
        for (std::size_t i = 0; i < c.alerts.size(); ++i)
            EXPECT_EQ(rig.alerts.shown()[i].messageText, c.alerts[i]);
        auto const& first = rig.alerts.shown().front();
        EXPECT_EQ(first.buttons, (QStringList {"Yes, move to Applications", "Tell me why it's a good idea", "Don't move — continue"}));
        EXPECT_EQ(first.suppressionButtonTitle, QStringLiteral("Don't ask again"));
        // The explanation has no box of its own, which is why asking why can't lead to a stored
        // skip.
        if (c.alerts.size() > 1) {
            EXPECT_EQ(rig.alerts.shown()[1].buttons, (QStringList {"Move to Applications", "Don't move — continue"}));
            EXPECT_TRUE(rig.alerts.shown()[1].suppressionButtonTitle.isEmpty());
        }
        EXPECT_EQ(rig.defaults.hasStoredValue(skipKey()), c.skipStored);
        EXPECT_EQ(rig.relaunches.size(), c.moved ? 1U : 0U);
        EXPECT_EQ(QFile::exists(rig.destination()), c.moved);
    }
}

TEST(MoveToApplicationsOffer, TextsFollowTheStrictness)
{
    auto recommended = configuration();
    auto extensions = configuration(ApplicationsInstallStrictness::requiredForExtensions);
    EXPECT_EQ(ApplicationsInstallPrompt::title(extensions), QStringLiteral("BrimvaleOrlune works best from Applications"));
    EXPECT_TRUE(ApplicationsInstallPrompt::message(recommended)
                    .endsWith(QStringLiteral(" there.\n\nWould you like us to move BrimvaleOrlune there for you?")));
    EXPECT_TRUE(ApplicationsInstallPrompt::message(extensions).startsWith(QStringLiteral("File manager actions")));
    auto recommendedReasons = ApplicationsInstallPrompt::reasons(recommended).split(QLatin1Char('\n'));
    auto extensionReasons = ApplicationsInstallPrompt::reasons(extensions).split(QLatin1Char('\n'));
    EXPECT_EQ(recommendedReasons.size(), 5);
    // An ASSERT because index 1 is read next. The stricter setting adds one reason, 6 against 5,
    // and it stands second in the list.
    ASSERT_EQ(extensionReasons.size(), 6);
    EXPECT_TRUE(extensionReasons[1].startsWith(QStringLiteral("• File manager actions — ")));
    for (auto const& line : extensionReasons) {
        // Each reason must fit on one line with a bullet and a dash, as a line break inside one
        // would upset the counts above.
        EXPECT_TRUE(line.startsWith(QStringLiteral("• "))) << line.toStdString();
        EXPECT_TRUE(line.contains(QStringLiteral(" — "))) << line.toStdString();
    }
}

TEST(MoveToApplications, CopiesTheAppImageWholeRecordsItsOriginAndRelaunchesTheCopy)
{
    MoveRig rig;
    // The lengths passed below leave out the closing NUL, 21 and 20 bytes for the two addresses,
    // since attribute() returns the stored bytes and they are compared exactly.
    auto source = QFile::encodeName(rig.downloaded());
    ::lsetxattr(source.constData(), "user.xdg.origin.url", "https://example.org/o", 21, 0);
    ::lsetxattr(source.constData(), "user.xdg.referrer.url", "https://example.org/", 20, 0);
    ::lsetxattr(source.constData(), "user.note", "kept", 4, 0);

    ASSERT_TRUE(rig.start().moveAndRelaunch(configuration()));

    EXPECT_EQ(contents(rig.destination()), newBytes);
    EXPECT_TRUE(QFileInfo(rig.destination()).isExecutable());
    // An unrelated attribute survives while the two that record the download's origin are dropped
    // from the copy.
    EXPECT_EQ(attribute(rig.destination(), "user.note"), "kept");
    EXPECT_TRUE(attribute(rig.destination(), "user.xdg.origin.url").isEmpty());
    EXPECT_TRUE(attribute(rig.destination(), "user.xdg.referrer.url").isEmpty());
    EXPECT_EQ(attribute(rig.downloaded(), "user.xdg.origin.url"), "https://example.org/o") << "the original is left as it was";
    EXPECT_EQ(contents(rig.downloaded()), newBytes);
    // The listing includes hidden names, so this also shows that no temporary file of the copy
    // remains.
    EXPECT_EQ(rig.entries(QStringLiteral("Applications")), QStringList {"BrimvaleOrlune.AppImage"});
    // The original isn't trashed during the move. Its path is stored here, and the launch from the
    // destination deals with it.
    EXPECT_EQ(rig.defaults.stringForKey(pendingKey()), rig.downloaded());
    ASSERT_EQ(rig.relaunches.size(), 1U);
    EXPECT_EQ(rig.relaunches[0].processIdentifier, 4242);
    EXPECT_EQ(rig.relaunches[0].program, rig.destination());
    // The copy is started without arguments, and the process identifier goes along so the relaunch
    // knows which process it follows.
    EXPECT_TRUE(rig.relaunches[0].arguments.isEmpty());
    EXPECT_EQ(rig.terminations, 1);
}

// A read-only copy in ~/Applications is no obstacle: it moves to the trash (a move needs only
// the folder's permission) and the new copy takes its place.
TEST(MoveToApplications, SendsAnOlderReadOnlyCopyToTheDesktopTrash)
{
    MoveRig rig;
    rig.home.write(QStringLiteral("Applications/BrimvaleOrlune.AppImage"), oldBytes);
    // Takes away write permission from the file alone; renaming it depends on the folder.
    QFile::setPermissions(rig.destination(), QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther);

    ASSERT_TRUE(rig.start().moveAndRelaunch(configuration()));

    EXPECT_EQ(contents(rig.destination()), newBytes);
    EXPECT_EQ(contents(rig.trashed()), oldBytes);
    auto record = contents(rig.trashRecord());
    // The path is compared unescaped, which works as long as the temporary folder's path has no
    // characters that the record writes as percent codes.
    EXPECT_TRUE(record.startsWith("[Trash Info]\nPath=" + QFile::encodeName(rig.destination()) + "\nDeletionDate=")) << record.constData();
    // The date is local in form, without a zone, and the record ends right after its newline.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("DeletionDate=\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\n$")).match(QString::fromUtf8(record)).hasMatch());
}

TEST(MoveToApplications, AFailedStepLeavesTheOriginalAndNoHalfCopy)
{
    // pathPart narrows the failure to one step. In the last case the older copy also leaves from
    // Applications/BrimvaleOrlune.AppImage, yet that rename must succeed, so for a rename the part
    // has to match the target path.
    struct Case {
        char const* name;
        FileStep step;
        int error;
        char const* pathPart;
        bool olderCopyTrashed;
    };
    Case const cases[] {
        // The older copy stays where it is when it cannot be trashed.
        {"~/Applications refuses the trash", FileStep::renameNoReplace, EACCES, "Trash/files", false},
        {"the trash record cannot be written", FileStep::write, ENOSPC, ".trashinfo", false},
        // As on every system: a failed copy leaves the older copy in the trash.
        {"the disk fills during the copy", FileStep::write, ENOSPC, ".moving-", true},
        {"the copy cannot be flushed", FileStep::syncFile, EIO, ".moving-", true},
        {"the copy cannot be put in place", FileStep::renameNoReplace, EIO, "Applications/BrimvaleOrlune.AppImage", true},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        MoveRig rig;
        rig.home.write(QStringLiteral("Applications/BrimvaleOrlune.AppImage"), oldBytes);
        rig.files.failAt(c.step, c.error, c.pathPart);
        rig.alerts.answerNext(0);
        rig.launch();

        // The offer is the first alert and the failure message the second.
        ASSERT_EQ(rig.alerts.shown().size(), 2U);
        EXPECT_EQ(rig.alerts.shown()[1].messageText, QStringLiteral("Could not move to Applications"));
        EXPECT_EQ(rig.alerts.shown()[1].informativeText,
            QStringLiteral("Linux would not copy BrimvaleOrlune into ~/Applications. Drag the app to Applications yourself, then open it from there."));
        // Also checks that the pending key is absent: it may not be stored before the copy is in
        // place, or a later launch could act on a move that didn't happen.
        rig.expectNothingMoved();
        // An empty list means the half-written ".moving-" file was removed too. If trashing
        // failed, the older copy must be the one entry.
        EXPECT_EQ(rig.entries(QStringLiteral("Applications")),
            c.olderCopyTrashed ? QStringList {} : QStringList {"BrimvaleOrlune.AppImage"});
        if (!c.olderCopyTrashed) {
            EXPECT_EQ(contents(rig.destination()), oldBytes);
        }
        EXPECT_EQ(QFile::exists(rig.trashed()), c.olderCopyTrashed);
        // File and record go together. When trashing fails, a record written beforehand may not
        // stay behind without its file.
        EXPECT_EQ(QFile::exists(rig.trashRecord()), c.olderCopyTrashed);
    }
}

TEST(MoveToApplications, AFileInPlaceOfTheApplicationsFolderIsAFailure)
{
    MoveRig rig;
    // Creates a regular file where the folder should be; it must be neither replaced nor trashed.
    rig.home.write(QStringLiteral("Applications"), "not a folder");
    EXPECT_FALSE(rig.start().moveAndRelaunch(configuration()));
    rig.expectNothingMoved();
    EXPECT_EQ(contents(rig.home.path(QStringLiteral("Applications"))), "not a folder");
}

// The keys can be edited between the move and the next launch: only the file the move left
// behind, still the same file, goes to the trash.
TEST(MoveToApplications, TheLaunchFromTheDestinationTrashesOnlyTheCopyItMovedAwayFrom)
{
    struct Case {
        char const* name;
        // Runs between the two launches, after the move has stored its keys and before the mover
        // is built again.
        std::function<void(MoveRig&)> tamper;
        bool trashed;
    };
    Case const cases[] {
        {"the copy it moved away from", [](MoveRig&) { }, true},
        {"the path pointed at another file",
            [](MoveRig& rig) {
                rig.home.write(QStringLiteral("Documents/thesis.odt"), "my thesis");
                // Changes the path and leaves the stored identity, which then belongs to a
                // different file.
                rig.defaults.setObject(rig.home.path(QStringLiteral("Documents/thesis.odt")), pendingKey());
            },
            false},
        {"a path recorded without its identity", [](MoveRig& rig) { rig.defaults.removeObject(identityKey()); }, false},
        {"another file put in its place",
            [](MoveRig& rig) {
                // The replacement has the same bytes and size as the original, so neither can
                // prove that it's the same file. rename() puts another inode at the path.
                rig.home.write(QStringLiteral("Downloads/other"), newBytes);
                ASSERT_EQ(::rename(rig.home.bytesPath(QStringLiteral("Downloads/other")).c_str(), QFile::encodeName(rig.downloaded()).constData()), 0);
            },
            false},
        {"the copy changed size since", [](MoveRig& rig) { rig.home.write(QStringLiteral("Downloads/BrimvaleOrlune.AppImage"), oldBytes); }, false},
        {"this very copy", [](MoveRig& rig) { rig.defaults.setObject(rig.destination(), pendingKey()); }, false},
        {"a path gone since", [](MoveRig& rig) { QFile::remove(rig.downloaded()); }, false},
        {"a folder now",
            [](MoveRig& rig) {
                QFile::remove(rig.downloaded());
                rig.home.makeFolder(QStringLiteral("Downloads/BrimvaleOrlune.AppImage"));
            },
            false},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        MoveRig rig;
        ASSERT_TRUE(rig.start().moveAndRelaunch(configuration()));
        // Makes sure an identity was stored at all; otherwise the refusals below could come from
        // its absence and prove nothing about the tampering.
        ASSERT_TRUE(rig.defaults.dictionaryForKey(identityKey()));
        c.tamper(rig);
        auto pending = rig.defaults.stringForKey(pendingKey()).value_or(QString());
        // Read after the tampering and before the second launch, so it holds what the clean-up
        // must leave alone. For a path that is gone or a folder it's empty both times.
        auto before = contents(pending);
        rig.environment.appImage = rig.destination();
        // Builds a new mover that runs from the destination, with the defaults left by the first.
        rig.launch();
        EXPECT_TRUE(rig.alerts.shown().empty());
        // Both keys go in every case, including the refused ones, so a record that doesn't fit
        // isn't tried again at each launch.
        EXPECT_FALSE(rig.defaults.hasStoredValue(pendingKey()));
        EXPECT_FALSE(rig.defaults.hasStoredValue(identityKey()));
        EXPECT_EQ(QFile::exists(rig.trashed()), c.trashed);
        if (!c.trashed) {
            // Needed besides the trash check: thesis.odt would be trashed under its own name,
            // which the check for BrimvaleOrlune.AppImage wouldn't notice.
            EXPECT_EQ(contents(pending), before) << "left where it is";
        }
        EXPECT_EQ(contents(rig.destination()), newBytes);
    }
}

TEST(MoveToApplications, PendingCleanUpWaitsForTheLaunchFromTheDestination)
{
    MoveRig rig;
    // Suppresses the offer, so what remains to observe is the clean-up.
    rig.defaults.setBool(true, skipKey());
    rig.defaults.setObject(rig.downloaded(), pendingKey());
    rig.environment.appImage = rig.home.path(QStringLiteral("Desktop/BrimvaleOrlune.AppImage"));
    rig.home.write(QStringLiteral("Desktop/BrimvaleOrlune.AppImage"), newBytes);
    rig.launch();
    EXPECT_TRUE(rig.alerts.shown().empty());
    // No identity was stored, and a launch from the destination would drop such a record. The key
    // still being there shows that the clean-up didn't run at all, not just that it spared the
    // file.
    EXPECT_EQ(rig.defaults.stringForKey(pendingKey()), rig.downloaded());
    EXPECT_TRUE(QFile::exists(rig.downloaded()));
}

TEST(DesktopTrash, KeepsItemsOfTheSameNameApartWithTheirOrigins)
{
    StoreTestFolder home;
    PosixFileSystem files;
    // The second argument is the data folder; Trash with its files and info folders is created
    // below it.
    DesktopTrash trash(files, home.bytesPath(QStringLiteral("data")));
    home.write(QStringLiteral("a/It's mine.AppImage"), "first");
    home.write(QStringLiteral("b/It's mine.AppImage"), "second");
    auto first = trash.trashItem(home.bytesPath(QStringLiteral("a/It's mine.AppImage")));
    auto second = trash.trashItem(home.bytesPath(QStringLiteral("b/It's mine.AppImage")));
    EXPECT_EQ(QString::fromStdString(first), home.path(QStringLiteral("data/Trash/files/It's mine.AppImage")));
    // The number goes before the extension, so the second item stays an AppImage by name. Its
    // record must use the same changed name, or the two couldn't be matched.
    EXPECT_EQ(QString::fromStdString(second), home.path(QStringLiteral("data/Trash/files/It's mine.2.AppImage")));
    EXPECT_EQ(contents(QString::fromStdString(second)), "second");
    auto record = contents(home.path(QStringLiteral("data/Trash/info/It's mine.2.AppImage.trashinfo")));
    // The record keeps the original name and folder, not the numbered one, with the apostrophe as
    // %27 and the space as %20.
    EXPECT_TRUE(record.contains("Path=" + QFile::encodeName(home.path(QStringLiteral("b/It%27s%20mine.AppImage"))) + "\n"))
        << record.constData();
    // Qt keeps group permissions in 0x0070 and those of others in 0x0007, in hexadecimal and not
    // in octal. A result of 0 means that nobody but the owner can enter the trash.
    EXPECT_EQ(QFileInfo(home.path(QStringLiteral("data/Trash"))).permissions() & 0x0077, 0);
}

TEST(MoveToApplicationsOffer, NamesFollowTheBuild)
{
    struct Case {
        char const* name;
        bool beta;
        bool privateTesting;
        // Empty where no offer configuration may be made, which is so for private testing builds
        // whether or not they are beta.
        std::optional<QString> displayName;
    };
    Case const cases[] {
        {"ordinary", false, false, QStringLiteral("BrimvaleOrlune")},
        {"beta", true, false, QStringLiteral("Brimvale Orlune Beta")},
        {"private testing", false, true, std::nullopt},
        {"private testing beta", true, true, std::nullopt},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts from the built-in values and overrides three of them, so the result doesn't
        // depend on how the test program itself was built.
        auto info = MainBundle::builtInInfo();
        info.insert(QStringLiteral("BVBetaRelease"), c.beta);
        info.insert(QStringLiteral("BVPrivateTesting"), c.privateTesting);
        info.insert(QStringLiteral("CFBundleIdentifier"), QStringLiteral("org.example.orlune"));
        auto made = AppDelegate::moveOfferConfiguration(MainBundle(info));
        // Once this holds, a made configuration also means that the case has a name, so the
        // dereferences below are valid.
        ASSERT_EQ(made.has_value(), c.displayName.has_value());
        if (!made)
            continue;
        EXPECT_EQ(made->displayName, *c.displayName);
        EXPECT_EQ(made->bundleFileName, *c.displayName + QStringLiteral(".AppImage"));
        EXPECT_EQ(made->bundleIdentifier, QStringLiteral("org.example.orlune"));
        // The file name follows the display name, spaces included: the beta gives
        // /home/u/Applications/Brimvale Orlune Beta.AppImage.
        EXPECT_EQ(made->destinationPath(QStringLiteral("/home/u")), QStringLiteral("/home/u/Applications/") + made->bundleFileName);
    }
}

namespace {

// A second drive mounted at a folder: what lies below it reports another device, and nothing
// moves across its edge in one step.
class SecondDrive final : public FileSystem {
public:
    // Expects the path without a closing slash, because inside() adds one.
    explicit SecondDrive(std::string mount) : m_mount(std::move(mount)) {}

    FileAttributes linkAttributes(std::string const& path) override
    {
        auto attributes = m_posix.linkAttributes(path);
        // Any offset would do as long as the number differs from the parent's. The change of
        // device between the folder and its parent marks the drive's top.
        if (inside(path))
            attributes.device += 1000;
        return attributes;
    }
    void renameNoReplace(std::string const& from, std::string const& to) override
    {
        // Fails with EXDEV as the kernel does when a rename would cross file systems. Renames
        // within one side go through, so a trash on the drive itself works.
        if (inside(from) != inside(to))
            throw FileSystemError(EXDEV, "renameat2", to);
        m_posix.renameNoReplace(from, to);
    }
    // The remaining steps pass straight to the real file system and know nothing of the boundary.
    std::vector<std::string> directoryNames(std::string const& path) override { return m_posix.directoryNames(path); }
    std::unique_ptr<ReadableFile> openForReading(std::string const& path) override { return m_posix.openForReading(path); }
    std::unique_ptr<WritableFile> createFile(std::string const& path, unsigned mode) override { return m_posix.createFile(path, mode); }
    void makeDirectory(std::string const& path, unsigned mode) override { m_posix.makeDirectory(path, mode); }
    void link(std::string const& existing, std::string const& newPath) override { m_posix.link(existing, newPath); }
    void replace(std::string const& from, std::string const& to) override { m_posix.replace(from, to); }
    void syncDirectory(std::string const& path) override { m_posix.syncDirectory(path); }
    void removeFile(std::string const& path) override { m_posix.removeFile(path); }
    void removeDirectory(std::string const& path) override { m_posix.removeDirectory(path); }

private:
    // The added slash keeps a sibling out: with /t/drive as the mount, /t/drive/a is inside and
    // /t/drive2 is not. The paths are compared as text, so they must be spelled the same way as
    // the mount.
    bool inside(std::string const& path) const { return path == m_mount || path.starts_with(m_mount + "/"); }

    PosixFileSystem m_posix;
    std::string m_mount;
};

}

TEST(DesktopTrash, AnItemOnAnotherDriveGoesToThatDrivesOwnTrash)
{
    struct Case {
        char const* name;
        // The drive's shared trash, if any, with its mode.
        std::optional<unsigned> sharedTrash;
        // Relative to the drive's top. For user 1000 it's .Trash/1000 within a usable shared trash
        // and .Trash-1000 otherwise.
        QString trash;
    };
    auto user = QString::number(::getuid());
    Case const cases[] {
        {"no shared trash", std::nullopt, QStringLiteral(".Trash-") + user},
        {"a shared trash", 01777, QStringLiteral(".Trash/") + user},
        // Without the sticky bit any user could empty it: it is not used.
        {"a shared trash open to all", 0777, QStringLiteral(".Trash-") + user},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        StoreTestFolder root;
        root.write(QStringLiteral("drive/Downloads/BrimvaleOrlune.AppImage"), oldBytes);
        if (c.sharedTrash) {
            // The folder's mode is then set with chmod, since mkpath() follows the umask and
            // wouldn't give the exact bits, the sticky one among them.
            QDir().mkpath(root.path(QStringLiteral("drive/.Trash")));
            ::chmod(root.bytesPath(QStringLiteral("drive/.Trash")).c_str(), *c.sharedTrash);
        }
        SecondDrive files(root.bytesPath(QStringLiteral("drive")));
        // The home trash lies outside the drive, so a rename into it would be refused.
        DesktopTrash trash(files, root.bytesPath(QStringLiteral("home/.local/share")));

        auto place = trash.trashItem(root.bytesPath(QStringLiteral("drive/Downloads/BrimvaleOrlune.AppImage")));

        auto folder = root.path(QStringLiteral("drive/") + c.trash);
        EXPECT_EQ(QString::fromStdString(place), folder + QStringLiteral("/files/BrimvaleOrlune.AppImage"));
        EXPECT_EQ(contents(QString::fromStdString(place)), oldBytes);
        // On a drive's own trash the recorded path is relative to the drive's top folder, so it
        // still holds when the drive is mounted elsewhere. The home trash records full paths
        // instead.
        EXPECT_TRUE(contents(folder + QStringLiteral("/info/BrimvaleOrlune.AppImage.trashinfo"))
                        .startsWith("[Trash Info]\nPath=Downloads/BrimvaleOrlune.AppImage\n"));
        // The home trash must not even be created, since the item never belongs there.
        EXPECT_FALSE(QFile::exists(root.path(QStringLiteral("home/.local/share/Trash"))));
    }
}
