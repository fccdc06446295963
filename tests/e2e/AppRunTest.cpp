#include "InputDesktop.h"
#include "OrluneProcess.h"

#include "model/ClipSet.h"
#include "model/ClipboardItem.h"
#include "store/ClipboardStore.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSaveFile>

#include <gtest/gtest.h>

#include <map>

using namespace std::chrono_literals;

namespace {

using Orlune = OrluneProcess;

struct AppRun : ::testing::Test {
    std::unique_ptr<InputDesktop> desktop;

    void SetUp() override
    {
        desktop = InputDesktop::start();
        if (!desktop)
            GTEST_SKIP() << "Xvfb, openbox, xdotool, zenity or xclip missing";
    }

    QString storeFile(QString const& name) const { return desktop->x->dataHome() + QStringLiteral("/BrimvaleOrlune/") + name; }
    static QByteArray read(QString const& path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    static void write(QString const& path, QByteArray const& bytes)
    {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QSaveFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        ASSERT_TRUE(file.commit());
    }
    // The titles of the saved history, newest first; a torn file fails the test.
    QStringList savedHistory() const
    {
        auto bytes = read(storeFile(QStringLiteral("ClipHistory.json")));
        if (bytes.isEmpty())
            return {};
        QStringList titles;
        try {
            for (auto const& clip : ClipboardStore::readHistory(bytes))
                titles << clip->menuTitle;
        } catch (std::exception const& error) {
            ADD_FAILURE() << "the saved history cannot be read: " << error.what();
        }
        return titles;
    }
    bool waitForSavedHistory(std::function<bool(QStringList const&)> const& condition, std::chrono::milliseconds timeout = 5s)
    {
        return XServerFixture::waitUntil([&] { return condition(savedHistory()); }, timeout);
    }
    bool copyAndWaitUntilSaved(QString const& text)
    {
        return desktop->x->offerWithXclip(text.toUtf8(), QStringLiteral("UTF8_STRING"))
            && waitForSavedHistory([&](QStringList const& titles) { return titles.value(0) == text; });
    }
    // Every file of the saved-clips folder with its bytes and modification time.
    std::map<QString, std::pair<QByteArray, QDateTime>> snapshot() const
    {
        std::map<QString, std::pair<QByteArray, QDateTime>> files;
        QDirIterator it(desktop->x->dataHome() + QStringLiteral("/BrimvaleOrlune"), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            auto path = it.next();
            files[path] = {read(path), QFileInfo(path).lastModified()};
        }
        return files;
    }
    // Orlune's only windows here besides its two trigger icons ("H" and "A") are its alerts.
    std::vector<QByteArray> alertWindows()
    {
        auto r = desktop->xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--classname"), QStringLiteral("^orlune$")});
        std::vector<QByteArray> windows;
        for (auto const& line : r.out.split('\n')) {
            auto id = line.trimmed();
            if (id.isEmpty())
                continue;
            // Qt adds the program's name to each title: "H — Orlune".
            auto letter = desktop->xdotool({QStringLiteral("getwindowname"), QString::fromLatin1(id)}).out.trimmed().split(' ').value(0);
            if (letter != "H" && letter != "A")
                windows.push_back(id);
        }
        return windows;
    }
    void answerAlert(QByteArray const& window)
    {
        desktop->xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), QString::fromLatin1(window)});
        desktop->xdotool({QStringLiteral("key"), QStringLiteral("--clearmodifiers"), QStringLiteral("Return")});
    }
    void setSettings(std::vector<std::pair<QString, QVariant>> const& values) { ASSERT_TRUE(InputDesktop::writeSettings(values)); }
    void key(QStringList const& keys) { desktop->xdotool(QStringList {QStringLiteral("key")} + keys); }
    // Orlune gives its Ctrl+V hotkey up to post a paste and takes it back a second later, long
    // after the field has fetched what was pasted.
    bool ctrlVIsOurs() { return desktop->keyTaken("v"); }
    bool waitUntilPasted()
    {
        return XServerFixture::waitUntil([&] { return !ctrlVIsOurs(); }) && XServerFixture::waitUntil([&] { return ctrlVIsOurs(); });
    }
    void keyDown(QString const& name) { desktop->xdotool({QStringLiteral("keydown"), name}); }
    void keyUp(QString const& name) { desktop->xdotool({QStringLiteral("keyup"), name}); }
};

std::shared_ptr<ClipboardItem> textClip(QString const& text)
{
    return ClipboardItem::create({{PasteboardType::string, text.toUtf8()}}, text, std::nullopt);
}

}

TEST_F(AppRun, HistorySurvivesATerminationAndCtrl3PastesTheThirdNewest)
{
    {
        Orlune orlune;
        ASSERT_TRUE(orlune.waitUntilStarted()) << orlune.output().toStdString();
        for (auto text : {"first", "second", "third", "fourth"})
            ASSERT_TRUE(copyAndWaitUntilSaved(QString::fromLatin1(text))) << text;
        orlune.process().terminate();
        ASSERT_TRUE(orlune.waitUntilFinished());
        EXPECT_EQ(orlune.process().exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(orlune.process().exitCode(), 0);
    }
    auto saved = savedHistory();
    EXPECT_EQ(saved, (QStringList {QStringLiteral("fourth"), QStringLiteral("third"), QStringLiteral("second"), QStringLiteral("first")}));

    Orlune restarted;
    ASSERT_TRUE(restarted.waitUntilStarted()) << restarted.output().toStdString();
    auto receiver = desktop->startReceiver(QStringLiteral("Paste here"));
    ASSERT_TRUE(receiver);
    key({QStringLiteral("ctrl+3")});
    ASSERT_TRUE(waitUntilPasted());
    EXPECT_TRUE(desktop->waitForText(*receiver, QStringLiteral("second")));
    EXPECT_EQ(desktop->finish(*receiver), QStringLiteral("second"));
    EXPECT_FALSE(restarted.output().contains("paused")) << restarted.output().toStdString();
}

TEST_F(AppRun, KillDuringABurstOfCopiesKeepsEveryClipSavedBeforeIt)
{
    std::optional<Orlune> orlune(std::in_place);
    ASSERT_TRUE(orlune->waitUntilStarted()) << orlune->output().toStdString();
    auto& burst = desktop->x->startBackground(QStringLiteral("sh"),
        {QStringLiteral("-c"), QStringLiteral("for i in $(seq 1 60); do printf 'burst %s' $i | xclip -selection clipboard -i; sleep 0.07; done")});
    ASSERT_TRUE(waitForSavedHistory([](QStringList const& titles) { return titles.size() >= 4; }, 15s));
    orlune->process().kill();
    ASSERT_TRUE(orlune->waitUntilFinished());
    auto savedBeforeKill = savedHistory();
    ASSERT_GE(savedBeforeKill.size(), 4);
    ASSERT_TRUE(XServerFixture::waitUntil([&] { return burst.state() == QProcess::NotRunning; }, 20s));

    orlune.emplace();
    ASSERT_TRUE(orlune->waitUntilStarted()) << orlune->output().toStdString();
    ASSERT_TRUE(copyAndWaitUntilSaved(QStringLiteral("after the restart"))) << orlune->output().toStdString();
    auto savedAfter = savedHistory();
    EXPECT_EQ(savedAfter.mid(1), savedBeforeKill) << "the restart opened every clip saved before the kill";
}

TEST_F(AppRun, SecondInstanceShowsTheAlertAndLeavesTheSavedClipsAlone)
{
    Orlune first;
    ASSERT_TRUE(first.waitUntilStarted()) << first.output().toStdString();
    ASSERT_TRUE(copyAndWaitUntilSaved(QStringLiteral("kept by the first")));
    auto before = snapshot();

    Orlune second;
    std::vector<QByteArray> windows;
    ASSERT_TRUE(XServerFixture::waitUntil([&] { return !(windows = alertWindows()).empty(); }, 20s)) << second.output().toStdString();
    answerAlert(windows.front());
    ASSERT_TRUE(second.waitUntilFinished());
    EXPECT_EQ(second.process().exitCode(), 0);
    EXPECT_FALSE(second.output().contains(" started")) << second.output().toStdString();
    EXPECT_EQ(snapshot(), before);
    EXPECT_EQ(first.process().state(), QProcess::Running);
}

TEST_F(AppRun, OrdinaryCtrlVReachesTheFieldWhenTheClipBarOpensOnNothing)
{
    setSettings({{QStringLiteral("ClipBrowserOpenMode"), 2}});
    Orlune orlune;
    ASSERT_TRUE(orlune.waitUntilStarted()) << orlune.output().toStdString();
    ASSERT_TRUE(copyAndWaitUntilSaved(QStringLiteral("an ordinary paste")));
    auto receiver = desktop->startReceiver(QStringLiteral("Paste here"));
    ASSERT_TRUE(receiver);
    key({QStringLiteral("ctrl+v")});
    ASSERT_TRUE(waitUntilPasted());
    EXPECT_TRUE(desktop->waitForText(*receiver, QStringLiteral("an ordinary paste")));
    EXPECT_EQ(desktop->finish(*receiver), QStringLiteral("an ordinary paste"));
}

TEST_F(AppRun, CtrlVThenASlotKeyPastesTheArchivedClipUntilEightSecondsHavePassed)
{
    setSettings({{QStringLiteral("isLastClipOnTop"), false}});
    ClipboardStore::Clips history {textClip(QStringLiteral("[h0]")), textClip(QStringLiteral("[h1]")), textClip(QStringLiteral("[h2]"))};
    write(storeFile(QStringLiteral("ClipHistory.json")), ClipboardStore::encodeHistory(history));
    auto archived = textClip(QStringLiteral("[slot 2]"));
    archived->hotkeyID = 2;
    auto archive = ClipSet::create(QStringLiteral("Work"), {archived});
    write(storeFile(QStringLiteral("ClipSets/") + ClipboardStore::defaultArchiveFileName(archive->id())), ClipboardStore::encodeClipSet(*archive));
    write(storeFile(QStringLiteral("metadata.json")),
        ClipboardStore::encodeMetadata({QStringLiteral("Work"), QDateTime::currentDateTimeUtc()}));

    Orlune orlune;
    ASSERT_TRUE(orlune.waitUntilStarted()) << orlune.output().toStdString();
    auto receiver = desktop->startReceiver(QStringLiteral("Paste here"));
    ASSERT_TRUE(receiver);

    // A letter slot key is Orlune's only while it listens for one.
    auto listening = [&] { return desktop->keyTaken("a"); };

    // A history paste takes our Ctrl+V hotkey away for a second; after that it is ours again.
    ASSERT_TRUE(XServerFixture::waitUntil([&] { return ctrlVIsOurs(); }));
    key({QStringLiteral("ctrl+3")});
    ASSERT_TRUE(waitUntilPasted());
    ASSERT_TRUE(desktop->waitForText(*receiver, QStringLiteral("[h2]")));
    keyDown(QStringLiteral("ctrl"));
    key({QStringLiteral("v")});
    ASSERT_TRUE(XServerFixture::waitUntil(listening));
    key({QStringLiteral("2")});
    keyUp(QStringLiteral("ctrl"));
    ASSERT_TRUE(waitUntilPasted());
    ASSERT_TRUE(XServerFixture::waitUntil([&] { return !listening(); }));
    ASSERT_TRUE(desktop->waitForText(*receiver, QStringLiteral("[h2][slot 2]")));

    // Held past the listening window, Ctrl+2 is the history's second clip again.
    keyDown(QStringLiteral("ctrl"));
    key({QStringLiteral("v")});
    ASSERT_TRUE(XServerFixture::waitUntil(listening));
    QElapsedTimer held;
    held.start();
    ASSERT_TRUE(XServerFixture::waitUntil([&] { return !listening(); }, 15s));
    EXPECT_GE(held.elapsed(), 7000) << "the listening window is eight seconds";
    key({QStringLiteral("2")});
    keyUp(QStringLiteral("ctrl"));
    ASSERT_TRUE(waitUntilPasted());
    EXPECT_TRUE(desktop->waitForText(*receiver, QStringLiteral("[h2][slot 2][h1]")));
    EXPECT_EQ(desktop->finish(*receiver), QStringLiteral("[h2][slot 2][h1]"));
}

TEST_F(AppRun, FolderChangedByAnotherProgramStopsSavingWithOneAlert)
{
    Orlune orlune;
    ASSERT_TRUE(orlune.waitUntilStarted()) << orlune.output().toStdString();
    ASSERT_TRUE(copyAndWaitUntilSaved(QStringLiteral("mine")));
    QByteArray theirs = ClipboardStore::encodeHistory({textClip(QStringLiteral("written by another program"))});
    write(storeFile(QStringLiteral("ClipHistory.json")), theirs);

    ASSERT_TRUE(desktop->x->offerWithXclip("next", QStringLiteral("UTF8_STRING")));
    std::vector<QByteArray> windows;
    ASSERT_TRUE(XServerFixture::waitUntil([&] { return !(windows = alertWindows()).empty(); }, 10s)) << orlune.output().toStdString();
    // Once Orlune has read a copy it would have saved it, and alerted again by now.
    ASSERT_TRUE(desktop->x->offerWithXclip("and more", QStringLiteral("UTF8_STRING")));
    ASSERT_TRUE(desktop->x->waitUntilOfferIsRead());
    EXPECT_TRUE(XServerFixture::holdsFor([&] { return alertWindows().size() < 2; }, 300ms));
    EXPECT_EQ(alertWindows().size(), 1u);
    answerAlert(windows.front());
    ASSERT_TRUE(XServerFixture::waitUntil([&] { return alertWindows().empty(); }, 5s));
    ASSERT_TRUE(desktop->x->offerWithXclip("even more", QStringLiteral("UTF8_STRING")));
    ASSERT_TRUE(desktop->x->waitUntilOfferIsRead());
    EXPECT_TRUE(XServerFixture::holdsFor([&] { return alertWindows().empty(); }, 300ms)) << "the alert is shown once";

    orlune.process().terminate();
    ASSERT_TRUE(orlune.waitUntilFinished());
    EXPECT_EQ(orlune.process().exitCode(), 0);
    EXPECT_EQ(read(storeFile(QStringLiteral("ClipHistory.json"))), theirs);
}
