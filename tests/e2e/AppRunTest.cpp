/*
 * Runs Orlune as a separate process on a test desktop and judges it from outside: by the history
 * file it saves, the windows it shows, the keys it holds and the text that arrives in a receiving
 * field. A test writes settings or stored clips first if it needs them, starts an Orlune, waits
 * until it has started, and then copies, presses keys or clicks. The AppRun fixture supplies the
 * helpers for this on the desktop it inherits, and AppRunWithTray adds a running tray. Since the
 * two sides share no memory, steps are joined by polling for a visible effect, and the order of
 * those waits is what keeps one step from being mistaken for another.
 */
#include "InputDesktop.h"
#include "OrluneProcess.h"
#include "ScriptedSelectionOwner.h"

#include "model/ClipSet.h"
#include "model/ClipboardItem.h"
#include "platform/MainBundle.h"
#include "platform/qt/QSettingsUserDefaults.h"
#include "platform/x11/X11InputConnection.h"
#include "platform/x11/X11Pasteboard.h"
#include "store/ClipboardStore.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSaveFile>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <X11/keysym.h>

#include <map>

using namespace std::chrono_literals;

namespace {

using Orlune = OrluneProcess;

struct AppRun : OrluneDesktopTest {
    // A missing file and an empty one both give an empty array, which savedHistory takes as no
    // history yet.
    static QByteArray read(QString const& path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    // The titles of the saved history, newest first; a torn file fails the test.
    QStringList savedHistory() const
    {
        auto bytes = read(storeFile(QStringLiteral("ClipHistory.json")));
        // Polling starts before the first save, so an absent file has to be an ordinary empty
        // answer.
        if (bytes.isEmpty())
            return {};
        QStringList titles;
        try {
            for (auto const& clip : ClipboardStore::readHistory(bytes))
                titles << clip->menuTitle;
        } catch (std::exception const& error) {
            // ADD_FAILURE marks the test failed but lets it go on. One unreadable state seen
            // during polling is therefore enough to fail the test, even if a later read succeeds.
            ADD_FAILURE() << "the saved history cannot be read: " << error.what();
        }
        return titles;
    }
    // The condition must cope with an empty list, which it gets until something has been saved.
    bool waitForSavedHistory(std::function<bool(QStringList const&)> const& condition, std::chrono::milliseconds timeout = 5s)
    {
        return XServerFixture::waitUntil([&] { return condition(savedHistory()); }, timeout);
    }
    // Waiting for each copy to reach the file keeps a quick series of copies from replacing one
    // another before they are recorded. On an empty list value(0) gives an empty string instead of
    // reading out of range.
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
            // The modification time is kept beside the bytes so that rewriting a file with the
            // same contents also counts as a change.
            files[path] = {read(path), QFileInfo(path).lastModified()};
        }
        return files;
    }
    // Orlune's windows but the one that says there is no tray and its two trigger icons ("H"
    // and "A") are its alerts; a window without a title yet is none that can be answered.
    std::vector<QByteArray> alertWindows()
    {
        std::vector<QByteArray> windows;
        for (auto const& window : desktop->visibleWindows(QStringLiteral("--classname"), QStringLiteral("^orlune$"))) {
            // A trigger icon's title starts with its letter.
            auto title = QString::fromUtf8(desktop->xdotool({QStringLiteral("getwindowname"), window}).out.trimmed());
            // The whole first word is compared, not its first character: "A" or "H" followed by a
            // space is a trigger icon, while a title starting with "History" would still count as
            // an alert.
            auto letter = title.section(u' ', 0, 0);
            if (!title.isEmpty() && !title.startsWith(u"Orlune is running") && letter != u"H" && letter != u"A")
                windows.push_back(window.toLatin1());
        }
        return windows;
    }
    void answerAlert(QByteArray const& window)
    {
        // With --sync xdotool waits until the window is active; without it Return could go to
        // whichever window had the focus before.
        desktop->xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), QString::fromLatin1(window)});
        desktop->xdotool({QStringLiteral("key"), QStringLiteral("--clearmodifiers"), QStringLiteral("Return")});
    }
    // ASSERT_TRUE needs a void function, and a failure leaves this helper, not the test that
    // called it.
    void setSettings(std::vector<std::pair<QString, QVariant>> const& values) { ASSERT_TRUE(InputDesktop::writeSettings(values)); }
    void key(QStringList const& keys) { desktop->xdotool(QStringList {QStringLiteral("key")} + keys); }
    // Orlune gives its Ctrl+V hotkey up to post a paste and takes it back a second later, long
    // after the field has fetched what was pasted.
    bool ctrlVIsOurs() { return desktop->keyTaken("v"); }
    // Recognises a paste by two edges: the hotkey becomes free, then is held again. It must be
    // held before the keys are pressed, or the first wait passes with no paste at all. It must
    // also be called soon after them, since the free phase lasts about a second and, once missed,
    // leaves the first wait to run into its ten seconds.
    bool waitUntilPasted()
    {
        return XServerFixture::waitUntil([&] { return !ctrlVIsOurs(); }, 10s)
            && XServerFixture::waitUntil([&] { return ctrlVIsOurs(); }, 10s);
    }
    // The key stays down on the X server across later calls until keyUp, so each keyDown needs its
    // partner.
    void keyDown(QString const& name) { desktop->xdotool({QStringLiteral("keydown"), name}); }
    void keyUp(QString const& name) { desktop->xdotool({QStringLiteral("keyup"), name}); }
};

// The text serves as both content and title, so what a field receives can be compared with what
// was stored.
std::shared_ptr<ClipboardItem> textClip(QString const& text)
{
    return ClipboardItem::create({{PasteboardType::string, text.toUtf8()}}, text, std::nullopt);
}

}

TEST_F(AppRun, HistorySurvivesATerminationAndCtrl3PastesTheThirdNewest)
{
    {
        // The scope ends the first process before a second one is started on the same saved files.
        Orlune orlune;
        ASSERT_TRUE(orlune.waitUntilStarted()) << orlune.output().toStdString();
        for (auto text : {"first", "second", "third", "fourth"})
            ASSERT_TRUE(copyAndWaitUntilSaved(QString::fromLatin1(text))) << text;
        orlune.process().terminate();
        ASSERT_TRUE(orlune.waitUntilFinished());
        // A process that SIGTERM kills by default counts as crashed in QProcess, so a normal exit
        // shows that the signal was handled.
        EXPECT_EQ(orlune.process().exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(orlune.process().exitCode(), 0);
    }
    auto saved = savedHistory();
    EXPECT_EQ(saved, (QStringList {QStringLiteral("fourth"), QStringLiteral("third"), QStringLiteral("second"), QStringLiteral("first")}));

    Orlune restarted;
    ASSERT_TRUE(restarted.waitUntilStarted()) << restarted.output().toStdString();
    auto receiver = desktop->startReceiver(QStringLiteral("Paste here"));
    ASSERT_TRUE(receiver);
    // Slots count from the newest: 1 is "fourth", 2 is "third", and 3 is "second".
    key({QStringLiteral("ctrl+3")});
    ASSERT_TRUE(waitUntilPasted());
    EXPECT_TRUE(desktop->waitForText(*receiver, QStringLiteral("second")));
    EXPECT_EQ(desktop->finish(*receiver), QStringLiteral("second"));
    EXPECT_FALSE(restarted.output().contains("paused")) << restarted.output().toStdString();
}

TEST_F(AppRun, KillDuringABurstOfCopiesKeepsEveryClipSavedBeforeIt)
{
    // An optional lets one variable hold the killed process first and its successor later; emplace
    // destroys the old one before making the new.
    std::optional<Orlune> orlune(std::in_place);
    ASSERT_TRUE(orlune->waitUntilStarted()) << orlune->output().toStdString();
    // Sixty copies with pauses of 0.07 seconds take at least 4.2 seconds, which leaves time to
    // kill the program between copies.
    auto& burst = desktop->x->startBackground(QStringLiteral("sh"),
        {QStringLiteral("-c"), QStringLiteral("for i in $(seq 1 60); do printf 'burst %s' $i | xclip -selection clipboard -i; sleep 0.07; done")});
    ASSERT_TRUE(waitForSavedHistory([](QStringList const& titles) { return titles.size() >= 4; }, 15s));
    // SIGKILL cannot be handled, so nothing gets saved on the way out and the file holds just what
    // earlier saves put there.
    orlune->process().kill();
    ASSERT_TRUE(orlune->waitUntilFinished());
    // Read after the process is gone, so the list can no longer change under the comparison.
    auto savedBeforeKill = savedHistory();
    ASSERT_GE(savedBeforeKill.size(), 4);
    // The rest of the burst has to pass first; otherwise the restarted program would record those
    // copies too and the lists would differ.
    ASSERT_TRUE(XServerFixture::waitUntil([&] { return burst.state() == QProcess::NotRunning; }, 60s));

    orlune.emplace();
    ASSERT_TRUE(orlune->waitUntilStarted()) << orlune->output().toStdString();
    ASSERT_TRUE(copyAndWaitUntilSaved(QStringLiteral("after the restart"))) << orlune->output().toStdString();
    auto savedAfter = savedHistory();
    // The new copy is at index 0 and mid(1) drops it. Saving it wrote the history anew, so the
    // titles behind it show what the restart loaded, not merely a file left untouched.
    EXPECT_EQ(savedAfter.mid(1), savedBeforeKill) << "the restart opened every clip saved before the kill";
}

TEST_F(AppRun, SecondInstanceShowsTheAlertAndLeavesTheSavedClipsAlone)
{
    Orlune first;
    ASSERT_TRUE(first.waitUntilStarted()) << first.output().toStdString();
    ASSERT_TRUE(copyAndWaitUntilSaved(QStringLiteral("kept by the first")));
    // Taken once the copy is on disk, so a save by the first instance is not blamed on the second.
    auto before = snapshot();

    Orlune second;
    std::vector<QByteArray> windows;
    // The condition stores its result as it polls, so windows holds the alerts seen by the last,
    // successful look.
    ASSERT_TRUE(XServerFixture::waitUntil([&] { return !(windows = alertWindows()).empty(); }, 20s)) << second.output().toStdString();
    answerAlert(windows.front());
    ASSERT_TRUE(second.waitUntilFinished());
    EXPECT_EQ(second.process().exitCode(), 0);
    // The second instance has to give up before it reports a start, while the first keeps running.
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
    // The program holds Ctrl+V itself, so the key gets to the field when the program lets go of it
    // and posts the paste; this wait sees that happen.
    ASSERT_TRUE(waitUntilPasted());
    EXPECT_TRUE(desktop->waitForText(*receiver, QStringLiteral("an ordinary paste")));
    EXPECT_EQ(desktop->finish(*receiver), QStringLiteral("an ordinary paste"));
}

TEST_F(AppRun, CtrlVThenASlotKeyPastesTheArchivedClipUntilEightSecondsHavePassed)
{
    // The order must hold through the pastes. If pasting [h2] moved it to the front, Ctrl+2 at the
    // end would give [h0] instead of the expected [h1].
    setSettings({{QStringLiteral("isLastClipOnTop"), false}});
    // The newest comes first, so Ctrl+1 is [h0], Ctrl+2 is [h1] and Ctrl+3 is [h2].
    ClipboardStore::Clips history {textClip(QStringLiteral("[h0]")), textClip(QStringLiteral("[h1]")), textClip(QStringLiteral("[h2]"))};
    write(storeFile(QStringLiteral("ClipHistory.json")), ClipboardStore::encodeHistory(history));
    auto archived = textClip(QStringLiteral("[slot 2]"));
    // Uses the same digit as a history slot on purpose: the pasted text then tells which of the
    // two meanings the key had.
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
    // Ctrl goes down on its own so that V and 2 fall within one hold; pressing ctrl+v as a chord
    // would release Ctrl between them.
    keyDown(QStringLiteral("ctrl"));
    key({QStringLiteral("v")});
    // Pressed before the listening starts, 2 would be the ordinary Ctrl+2 and paste [h1].
    ASSERT_TRUE(XServerFixture::waitUntil(listening));
    key({QStringLiteral("2")});
    keyUp(QStringLiteral("ctrl"));
    ASSERT_TRUE(waitUntilPasted());
    // The first listening must be over, or the wait for the second one below could succeed on what
    // is left of it.
    ASSERT_TRUE(XServerFixture::waitUntil([&] { return !listening(); }));
    // The field is never cleared, so each check expects the earlier pastes in front of the new
    // one.
    ASSERT_TRUE(desktop->waitForText(*receiver, QStringLiteral("[h2][slot 2]")));

    // Held past the listening window, Ctrl+2 is the history's second clip again.
    keyDown(QStringLiteral("ctrl"));
    key({QStringLiteral("v")});
    ASSERT_TRUE(XServerFixture::waitUntil(listening));
    QElapsedTimer held;
    held.start();
    ASSERT_TRUE(XServerFixture::waitUntil([&] { return !listening(); }, 15s));
    // The clock starts when polling notices the listening, a little after it began, so the
    // measured time can fall short of eight seconds; the bound leaves one second for that.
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
    // A well-formed history, so what stops the saving is that the file changed and not that it
    // cannot be read.
    QByteArray theirs = ClipboardStore::encodeHistory({textClip(QStringLiteral("written by another program"))});
    write(storeFile(QStringLiteral("ClipHistory.json")), theirs);

    // The change is noticed through the next copy, which gives the program something to save.
    ASSERT_TRUE(desktop->x->offerWithXclip("next", QStringLiteral("UTF8_STRING")));
    std::vector<QByteArray> windows;
    ASSERT_TRUE(XServerFixture::waitUntil([&] { return !(windows = alertWindows()).empty(); }, 10s)) << orlune.output().toStdString();
    // Once Orlune has read a copy it would have saved it, and alerted again by now.
    ASSERT_TRUE(desktop->x->offerWithXclip("and more", QStringLiteral("UTF8_STRING")));
    ASSERT_TRUE(desktop->x->waitUntilOfferIsRead());
    // The absence of a second alert has no event to wait for, so the condition has to stay true
    // for a whole stretch of time.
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
    // Neither the copies made after the alert nor the shutdown may write over the other program's
    // bytes.
    EXPECT_EQ(read(storeFile(QStringLiteral("ClipHistory.json"))), theirs);
}

namespace {

// Whether another client holds Ctrl with this key: a grab of our own is refused then.
bool ctrlKeyHeldByAnotherClient(QByteArray const& display, std::uint32_t keysym)
{
    // Grabs conflict between clients, so the probe opens a connection of its own.
    auto connection = X11InputConnection::open(display);
    auto keycode = connection ? connection->keycodeForKeysym(keysym) : std::nullopt;
    // False also covers a display that cannot be opened and a keysym without a key, so it does not
    // by itself prove that the key is free.
    if (!keycode)
        return false;
    auto* xcb = connection->xcb();
    // The checked form lets xcb_request_check wait for the server's verdict on this very request.
    // The grab is for Ctrl alone, without Lock or Num Lock.
    auto cookie = xcb_grab_key_checked(xcb, 1, connection->root(), XCB_MOD_MASK_CONTROL, *keycode, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
    std::unique_ptr<xcb_generic_error_t, decltype(&std::free)> refused(xcb_request_check(xcb, cookie), &std::free);
    // A grab that succeeded is handed back at once; kept, it would take the key from the program
    // being tested.
    if (!refused) {
        xcb_ungrab_key(xcb, *keycode, connection->root(), XCB_MOD_MASK_CONTROL);
        xcb_flush(xcb);
    }
    return refused != nullptr;
}

}

TEST_F(AppRun, CtrlHeldThroughOurPassedOnPasteIsReleasedOnlyByTheUser)
{
    setSettings({{QStringLiteral("ClipBrowserOpenMode"), 2}});
    Orlune orlune;
    ASSERT_TRUE(orlune.waitUntilStarted()) << orlune.output().toStdString();
    // This owner records the requests made to it, which shows when the field fetches the clipboard
    // and not just what it ends up with.
    ScriptedSelectionOwner owner(desktop->x->display(), X11Pasteboard::generalSelection, {{"UTF8_STRING", "P"}});
    ASSERT_TRUE(owner.owning());
    ASSERT_TRUE(waitForSavedHistory([](QStringList const& titles) { return titles.value(0) == u"P"; }));
    auto receiver = desktop->startReceiver(QStringLiteral("Paste here"));
    ASSERT_TRUE(receiver);
    // Gives the closing Ctrl+A something to select besides the pasted text.
    desktop->xdotool({QStringLiteral("type"), QStringLiteral("abc")});
    // The program has already read this selection for its history, so just a growth beyond this
    // count tells of the paste.
    auto askedBefore = owner.requested().size();

    keyDown(QStringLiteral("ctrl"));
    // V is held down separately as well, because the test needs to see the state before it is
    // released.
    keyDown(QStringLiteral("v"));
    EXPECT_TRUE(XServerFixture::waitUntil([&] { return ctrlKeyHeldByAnotherClient(desktop->x->display(), XK_a); }))
        << "the archive slot keys listen while Ctrl is held";
    // Our Ctrl+V waits for the user's V to come up, then lets Ctrl go and presses it again.
    keyUp(QStringLiteral("v"));
    // The field asks the clipboard's owner once our passed-on Ctrl+V reaches it.
    EXPECT_TRUE(XServerFixture::waitUntil([&] { return owner.requested().size() > askedBefore; }));
    EXPECT_TRUE(ctrlKeyHeldByAnotherClient(desktop->x->display(), XK_a)) << "still listening while the user holds Ctrl";
    keyUp(QStringLiteral("ctrl"));
    // The release we caused ourselves ended nothing; the user's own ends the listening at once.
    EXPECT_TRUE(XServerFixture::waitUntil([&] { return !ctrlKeyHeldByAnotherClient(desktop->x->display(), XK_a); }, 3s));
    // A final check on the keyboard. With Ctrl+A free again and Ctrl up, the contents are selected
    // and x replaces them. A key still held would leave the old text in place, and a stuck Ctrl
    // would turn x into a shortcut.
    key({QStringLiteral("ctrl+a")});
    desktop->xdotool({QStringLiteral("type"), QStringLiteral("x")});
    EXPECT_EQ(desktop->finish(*receiver), QStringLiteral("x"));
}

namespace {

// xdotool takes a regular expression; the anchors keep longer titles that contain these words from
// matching.
QString const noTrayTitle = QStringLiteral("^Orlune is running$");

}

TEST_F(AppRun, WithoutATrayAWindowSaysWhatOrluneDoesUntilATrayAppears)
{
    Orlune orlune;
    ASSERT_TRUE(orlune.waitUntilStarted()) << orlune.output().toStdString();
    QStringList windows;
    ASSERT_TRUE(XServerFixture::waitUntil([&] { return !(windows = desktop->visibleWindows(QStringLiteral("--name"), noTrayTitle)).isEmpty(); }))
        << orlune.output().toStdString();
    auto output = QString::fromUtf8(orlune.output());
    EXPECT_TRUE(output.contains(QStringLiteral("without a tray icon"))) << output.toStdString();
    EXPECT_TRUE(output.contains(QStringLiteral("Ctrl+1 … Ctrl+0: paste one of the ten newest clips"))) << output.toStdString();
    auto geometry = desktop->windowGeometry(windows.front());
    EXPECT_LE(geometry.width(), 640);
    // The picture reaches 34 pixels above the window and 8 beyond its other sides, so it shows the
    // surroundings too.
    EXPECT_TRUE(desktop->screenshot(QStringLiteral("no-tray-window"), geometry.adjusted(-8, -34, 8, 8)));

    ASSERT_TRUE(desktop->startTray());
    EXPECT_TRUE(XServerFixture::waitUntil([&] { return desktop->visibleWindows(QStringLiteral("--name"), noTrayTitle).isEmpty(); }, 10s))
        << "the window goes once a tray is there";
    EXPECT_TRUE(orlune.output().contains("A system tray is there now")) << orlune.output().toStdString();
    // The icon went into the tray: the tray shows, and clicking the icon opens the menu.
    auto before = desktop->visibleWindows(QStringLiteral("--classname"), QStringLiteral("^orlune$"));
    // A click made before the icon has docked opens nothing. Each try therefore gets one second to
    // bring up a window more than before, and the outer wait clicks again for up to ten.
    EXPECT_TRUE(XServerFixture::waitUntil([&] {
        return desktop->clickTrayIcon()
            && XServerFixture::waitUntil([&] { return desktop->visibleWindows(QStringLiteral("--classname"), QStringLiteral("^orlune$")).size() > before.size(); }, 1s);
    }, 10s));
}

// Here the tray is running before the program starts, the reverse of the test above, where it
// appears later.
struct AppRunWithTray : AppRun {
    void SetUp() override
    {
        AppRun::SetUp();
        // A skip in the base SetUp returns from that function alone; without this check the code
        // below would go on with a desktop that may not be there.
        if (IsSkipped())
            return;
        if (QStandardPaths::findExecutable(QStringLiteral("trayer")).isEmpty())
            GTEST_SKIP() << "trayer missing";
        ASSERT_TRUE(desktop->startTray());
    }


    void clickAt(QPoint point)
    {
        desktop->xdotool({QStringLiteral("mousemove"), QString::number(point.x()), QString::number(point.y()), QStringLiteral("click"), QStringLiteral("1")});
    }

    // Clicks Orlune's icon in the tray (it shows once the icon has docked); answers the
    // menu window that opened.
    QString openTrayMenu()
    {
        // The callers read an empty answer as no menu having opened.
        return desktop->untilNewOrluneWindow([&] { desktop->clickTrayIcon(); });
    }
};

TEST_F(AppRunWithTray, TheMenuOfALongHistoryScrollsInOneColumnWithinTheScreen)
{
    ClipboardStore::Clips history;
    for (int i = 1; i <= 45; ++i)
        history.push_back(textClip(QStringLiteral("Clip number %1 of a long history").arg(i)));
    write(storeFile(QStringLiteral("ClipHistory.json")), ClipboardStore::encodeHistory(history));
    Orlune orlune;
    ASSERT_TRUE(orlune.waitUntilStarted()) << orlune.output().toStdString();
    auto menu = openTrayMenu();
    ASSERT_FALSE(menu.isEmpty()) << orlune.output().toStdString();
    auto geometry = desktop->windowGeometry(menu);
    // QRect::bottom is the last row inside the rectangle, top + height - 1: a menu 800 high that
    // starts at 0 ends at 799.
    EXPECT_LE(geometry.bottom(), 800);
    EXPECT_GE(geometry.top(), 0);
    EXPECT_LE(geometry.width(), 500) << "one column of items";
    EXPECT_TRUE(desktop->screenshot(QStringLiteral("tray-menu-long")));
}

TEST_F(AppRunWithTray, AboutBoxShowsTheIconNameAndVersion)
{
    Orlune orlune;
    ASSERT_TRUE(orlune.waitUntilStarted()) << orlune.output().toStdString();
    auto menu = openTrayMenu();
    ASSERT_FALSE(menu.isEmpty());
    // The application submenu comes first, About first in it; the pointer reaches a menu
    // the moment it shows, the keyboard only once the menu has grabbed it.
    auto top = desktop->windowGeometry(menu);
    auto submenu = desktop->untilNewOrluneWindow([&] { clickAt(top.topLeft() + QPoint(40, 10)); });
    ASSERT_FALSE(submenu.isEmpty());
    // The same offset is used inside the submenu: 40 right and 10 down from its corner falls on
    // its first item.
    auto item = desktop->windowGeometry(submenu).topLeft() + QPoint(40, 10);
    auto about = desktop->untilNewOrluneWindow([&] { clickAt(item); });
    // The wait answers whichever window is new, so its identity is checked by looking for it among
    // the windows with this title.
    ASSERT_TRUE(desktop->visibleWindows(QStringLiteral("--name"), QStringLiteral("^About Orlune$")).contains(about)) << orlune.output().toStdString();
    auto geometry = desktop->windowGeometry(about);
    EXPECT_GE(geometry.width(), 300);
    EXPECT_GE(geometry.height(), 200);
    EXPECT_TRUE(desktop->screenshot(QStringLiteral("about-box"), geometry.adjusted(-8, -34, 8, 8)));
}

TEST_F(AppRunWithTray, TheSearchWindowFindsOnReturnAndAClickOpensTheDrawer)
{
    // Two of the three clips contain the searched word, so the search has both something to find
    // and something to leave out.
    write(storeFile(QStringLiteral("ClipHistory.json")),
        ClipboardStore::encodeHistory({textClip(QStringLiteral("apple pie")), textClip(QStringLiteral("plum")), textClip(QStringLiteral("apple tart"))}));
    Orlune orlune;
    ASSERT_TRUE(orlune.waitUntilStarted()) << orlune.output().toStdString();
    auto menu = openTrayMenu();
    ASSERT_FALSE(menu.isEmpty());
    // The search item follows the application and tools submenus.
    QStringList found;
    XServerFixture::waitUntil([&] {
        // Keys sent before the menu has the keyboard are lost, so the whole sequence is repeated
        // until the window shows, with one second for each try.
        desktop->xdotool({QStringLiteral("key"), QStringLiteral("Down"), QStringLiteral("Down"), QStringLiteral("Down"), QStringLiteral("Return")});
        return XServerFixture::waitUntil([&] {
            return !(found = desktop->visibleWindows(QStringLiteral("--name"), QStringLiteral("^Search Clips$"))).isEmpty();
        }, 1s);
    }, 8s);
    // Exactly one: the repeated keys must not have opened the window twice.
    ASSERT_EQ(found.size(), 1) << orlune.output().toStdString();
    auto window = desktop->windowGeometry(found.front());
    EXPECT_TRUE(desktop->screenshot(QStringLiteral("search-empty"), window.adjusted(-8, -34, 8, 8)));

    // The field has the focus: typing and Return search, and the rows above the field show
    // what was found.
    QRect rows(window.x(), window.y(), window.width(), window.height() - 50);
    // Grabbed before typing, as the picture that the results have to differ from.
    auto placeholders = desktop->grabRect(rows);
    desktop->xdotool({QStringLiteral("type"), QStringLiteral("apple")});
    desktop->xdotool({QStringLiteral("key"), QStringLiteral("Return")});
    EXPECT_TRUE(desktop->stillPicture(rows, [&](QImage const& now) { return now != placeholders; })) << "no results";
    EXPECT_TRUE(desktop->screenshot(QStringLiteral("search-results"), window.adjusted(-8, -34, 8, 8)));
    // The drawer is a window of its own, told from the program's others by its width of exactly
    // 250.
    auto drawers = [&] {
        QStringList wide;
        for (auto const& id : desktop->visibleWindows(QStringLiteral("--classname"), QStringLiteral("^orlune$")))
            if (desktop->windowGeometry(id).width() == 250)
                wide << id;
        return wide;
    };
    EXPECT_TRUE(drawers().isEmpty()) << "a search leaves the drawer closed";

    // The first row, placed against the window itself.
    desktop->xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"), found.front(), QStringLiteral("100"), QStringLiteral("10"),
        QStringLiteral("click"), QStringLiteral("1")});
    ASSERT_TRUE(XServerFixture::waitUntil([&] { return !drawers().isEmpty(); }, 5s)) << orlune.output().toStdString();
    // The area is extended 270 pixels to the left, room for the 250 of the drawer and 20 more. It
    // has to stop moving first, or the screenshot would catch it halfway.
    EXPECT_TRUE(desktop->stillPicture(window.adjusted(-270, 0, 0, 0))) << "the drawer did not come to rest";
    EXPECT_TRUE(desktop->screenshot(QStringLiteral("search-drawer"), window.adjusted(-270, -34, 8, 8)));
}
