/*
 * Starts the beta and private-testing programs on a history written beforehand and checks whether
 * each goes on silently, asks first or refuses. A test saves the history before it starts the
 * process, because the gate acts during start-up, then answers the alert if one comes and judges
 * the outcome mostly from the files on disk. The helpers take the data folder as a parameter, so
 * the same checks serve the plain data home and the release container's folder.
 */
#include "InputDesktop.h"
#include "OrluneProcess.h"

#include "model/ClipboardItem.h"
#include "store/ClipboardStore.h"
#include "store/StartupHistoryBackup.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

// The beta and private-testing programs on a real desktop, each answering its gate.
struct StartupGate : OrluneDesktopTest {
    // Where the release build's Flatpak keeps its data, inside the test's own home.
    QString containerData() const { return desktop->x->home() + QStringLiteral("/.var/app/com.brimvale.orlune/data"); }

    // Each text is both the content and the title of its clip, so savedHistory, which reads
    // titles, gives back the same list in the same order.
    void saveHistory(QString const& dataFolder, QStringList const& texts)
    {
        ClipboardStore::Clips clips;
        for (auto const& text : texts)
            clips.push_back(ClipboardItem::create({{PasteboardType::string, text.toUtf8()}}, text, std::nullopt));
        write(dataFolder + QStringLiteral("/BrimvaleOrlune/ClipHistory.json"), ClipboardStore::encodeHistory(clips));
    }
    // A file that is missing or does not decode gives an empty list instead of an error, so
    // copyLandsOnTop can call this repeatedly while the program is still saving.
    static QStringList savedHistory(QString const& dataFolder)
    {
        QFile file(dataFolder + QStringLiteral("/BrimvaleOrlune/ClipHistory.json"));
        if (!file.open(QIODevice::ReadOnly))
            return {};
        QStringList titles;
        try {
            for (auto const& clip : ClipboardStore::readHistory(file.readAll()))
                titles << clip->menuTitle;
        } catch (std::exception const&) {
        }
        return titles;
    }
    // The one proved backup of the saved clips.
    static bool holdsOneProvedBackup(QString const& dataFolder)
    {
        auto folder = dataFolder + QStringLiteral("/BrimvaleOrlune Verified Backups");
        auto backups = QDir(folder).entryList({QStringLiteral("Before-Opening-*")}, QDir::Dirs | QDir::Hidden);
        // Two backups fail the check just as none does, and backups[0] below is in range only
        // after this.
        if (backups.size() != 1)
            return false;
        PosixFileSystem fileSystem;
        try {
            auto manifest = StartupHistoryBackup::readVerifiedManifest(folder + QLatin1Char('/') + backups[0], fileSystem);
            // A verified backup counts only if it was taken from this very data folder.
            return manifest.sourcePath == dataFolder + QStringLiteral("/BrimvaleOrlune");
        } catch (std::exception const&) {
            return false;
        }
    }
    // Before start-up ends, the gate's alert is the program's only window.
    QString waitForAlert(OrluneProcess& orlune)
    {
        QStringList windows;
        // The search result is assigned inside the condition, so the last one found is still in
        // windows after the wait. The pattern has no end anchor, so longer class names that begin
        // with orlune match too.
        XServerFixture::waitUntil([&] { return !(windows = desktop->visibleWindows(QStringLiteral("--classname"), QStringLiteral("^orlune"))).isEmpty(); }, 20s);
        EXPECT_FALSE(windows.isEmpty()) << orlune.output().toStdString();
        // Gives an empty string when no window came, which callers must check before they send
        // keys to it.
        return windows.value(0);
    }
    void picture(QString const& window, QString const& name)
    {
        // Widens the picture beyond the window to show what surrounds it: a window of 300 by 150
        // at (100, 100) is pictured from (92, 66) at 316 by 192.
        EXPECT_TRUE(desktop->screenshot(name, desktop->windowGeometry(window).adjusted(-8, -34, 8, 8)));
    }
    // The alert's buttons are Quit first (the default), then the one that goes on.
    void chooseSecondButton(QString const& window)
    {
        // The keys below go to whichever window has the focus, so --sync waits until the alert is
        // active.
        desktop->xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), window});
        // Tab moves the focus off Quit and space presses the button that then has it.
        desktop->xdotool({QStringLiteral("key"), QStringLiteral("--clearmodifiers"), QStringLiteral("Tab"), QStringLiteral("space")});
    }
    // A copy recorded on top of the history it opened proves that history was loaded.
    bool copyLandsOnTop(QString const& dataFolder, QString const& text, QStringList const& before)
    {
        // The whole list is compared: for "after the gate" over "newest" and "older" the file must
        // hold those three in that order. A program that had started empty would save the new text
        // without the other two.
        return desktop->x->offerWithXclip(text.toUtf8(), QStringLiteral("UTF8_STRING"))
            && XServerFixture::waitUntil([&] { return savedHistory(dataFolder) == QStringList {text} + before; }, 10s);
    }
    void quit(OrluneProcess& orlune)
    {
        orlune.process().terminate();
        ASSERT_TRUE(orlune.waitUntilFinished());
        EXPECT_EQ(orlune.process().exitCode(), 0);
    }

    QStringList const history {QStringLiteral("newest"), QStringLiteral("older")};
};

TEST_F(StartupGate, BetaBuildWithSavingOnOpensTheSavedClipsAfterAProvedBackupWithoutAsking)
{
    saveHistory(desktop->x->dataHome(), history);
    OrluneProcess orlune(QStringLiteral(ORLUNE_BETA_APP_PATH));
    ASSERT_TRUE(orlune.waitUntilStarted()) << orlune.output().toStdString();
    EXPECT_TRUE(desktop->visibleWindows(QStringLiteral("--name"), QStringLiteral("Keep your saved clips")).isEmpty());
    EXPECT_TRUE(holdsOneProvedBackup(desktop->x->dataHome()));
    EXPECT_TRUE(copyLandsOnTop(desktop->x->dataHome(), QStringLiteral("after the gate"), history));
    quit(orlune);
}

TEST_F(StartupGate, BetaBuildWithSavingOffAsksAndKeepsTheSavedClips)
{
    // The setting must be on disk before the process starts, since it decides whether the beta
    // asks.
    ASSERT_TRUE(InputDesktop::writeSettings({{QStringLiteral("SaveClips"), false}}));
    saveHistory(desktop->x->dataHome(), history);
    OrluneProcess orlune(QStringLiteral(ORLUNE_BETA_APP_PATH));
    auto alert = waitForAlert(orlune);
    ASSERT_FALSE(alert.isEmpty());
    EXPECT_TRUE(holdsOneProvedBackup(desktop->x->dataHome())) << "backed up before asking";
    picture(alert, QStringLiteral("startup-gate-beta-keep"));
    chooseSecondButton(alert);
    ASSERT_TRUE(orlune.waitUntilStarted()) << orlune.output().toStdString();
    // Saving was off at the start, so a new copy reaching the file shows that the answer turned it
    // on as well.
    EXPECT_TRUE(copyLandsOnTop(desktop->x->dataHome(), QStringLiteral("kept and saving"), history));
    quit(orlune);
}

TEST_F(StartupGate, PrivateTestingBuildConfirmsTheBackupInTheReleaseContainer)
{
    saveHistory(containerData(), history);
    QProcessEnvironment container;
    // Makes the container's folder the program's data home. The refusing test below starts the
    // same program without this.
    container.insert(QStringLiteral("XDG_DATA_HOME"), containerData());
    OrluneProcess orlune(QStringLiteral(ORLUNE_PRIVATE_TESTING_APP_PATH), container);
    auto alert = waitForAlert(orlune);
    ASSERT_FALSE(alert.isEmpty());
    EXPECT_TRUE(holdsOneProvedBackup(containerData()));
    picture(alert, QStringLiteral("startup-gate-private-confirmation"));
    chooseSecondButton(alert);
    ASSERT_TRUE(orlune.waitUntilStarted()) << orlune.output().toStdString();
    EXPECT_TRUE(copyLandsOnTop(containerData(), QStringLiteral("after the confirmation"), history));
    quit(orlune);
}

TEST_F(StartupGate, PrivateTestingBuildOutsideTheContainerRefusesToStart)
{
    saveHistory(desktop->x->dataHome(), history);
    OrluneProcess orlune(QStringLiteral(ORLUNE_PRIVATE_TESTING_APP_PATH));
    auto alert = waitForAlert(orlune);
    ASSERT_FALSE(alert.isEmpty());
    picture(alert, QStringLiteral("startup-gate-private-refused"));
    desktop->xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), alert});
    // Return presses the default button, and ending this alert must end the program too.
    desktop->xdotool({QStringLiteral("key"), QStringLiteral("--clearmodifiers"), QStringLiteral("Return")});
    ASSERT_TRUE(orlune.waitUntilFinished());
    EXPECT_EQ(orlune.process().exitCode(), 1);
    EXPECT_TRUE(orlune.output().contains("Orlune has not opened your saved clips")) << orlune.output().toStdString();
    // A refusal leaves the disk as it was: the same clips in the file and no backup folder beside
    // it.
    EXPECT_EQ(savedHistory(desktop->x->dataHome()), history);
    EXPECT_FALSE(QFile::exists(desktop->x->dataHome() + QStringLiteral("/BrimvaleOrlune Verified Backups")));
}

} // namespace
