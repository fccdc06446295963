/*
 * Drives the clip tools through the store and checks what reaches an in-memory desktop, a local
 * HTTP server, a scripted save panel and scripted alerts. The fixture installs one ClipTools with
 * a fixed clock and counts the store's announcements. Much of the work is deferred: a test calls
 * the store, then runs the scheduler, and for network answers pumps Qt's event loop as well,
 * before it looks at the results. Several checks sit on purpose between the call and that step, to
 * show that nothing has happened yet.
 */
#include "StoreTestFixture.h"

#include "app/PasteEngine.h"
#include "platform/StringCatalog.h"
#include "support/InMemoryDesktop.h"
#include "support/LocalHttpServer.h"
#include "support/ScopedLocale.h"
#include "support/ScriptedSavePanel.h"
#include "tools/ClipTools.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <sys/stat.h>

namespace {

// A fixed clock keeps results exact: the long date reads "Saturday, March 7, 2026", and generated
// file names carry this moment as seconds since the epoch.
QDateTime const now(QDate(2026, 3, 7), QTime(9, 5, 3));

// Polls the condition and handles Qt events in slices of up to 20 ms, for at most ten seconds. The
// condition runs once more for the return value, so a success in the last slice still counts; it
// must therefore bear being called repeatedly.
bool waitUntil(std::function<bool()> const& condition)
{
    QDeadlineTimer deadline(10'000);
    while (!condition() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return condition();
}

// The mask keeps the permission bits together with setuid, setgid and sticky, so comparing with
// 0600 also proves those are off. A failed stat gives -1, which no real mode equals, so a missing
// file fails the comparison.
int modeOf(QString const& path)
{
    struct stat info {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? int(info.st_mode & 07777) : -1;
}

QString text(char const* key) { return StringCatalog::shared().text(QString::fromLatin1(key)); }

}

// The base fixture brings the store, preferences and alerts; this one adds the desktop around them
// and installs the tools into that store.
class StoreClipToolsTest : public StoreTest {
protected:
    // The members declared further down are already built when this body runs, so the tools can be
    // handed references to the desktop, panel and engine.
    StoreClipToolsTest()
    {
        engine.onPresentAccessibilityGuidance = [this] { ++guidanceShown; };
        // Whatever service is chosen, its origin is replaced by the local server's, so a test
        // tells services apart by the request path alone. The runtime folder is a temporary one,
        // which lets a test check where files are put.
        store->installClipTools(std::make_shared<ClipTools>(ClipTools::Platform {desktop.general, desktop.workspace, alerts,
                                                                desktop.scheduler, savePanel, &engine},
            ClipTools::Options {[] { return now; }, [this](URLShortener::Service) { return server.origin(); }, 2000, runtime.path()}));
        // Counts announcements rather than noting that one came, so a test can prove that an
        // action announces exactly once or not at all.
        watch = store->objectWillChange.sink([this] { ++announcements; });
    }

    // Runs deferred steps and the network until the condition holds.
    bool settle(std::function<bool()> const& condition)
    {
        // Two queues have to move in turn: the scheduler runs its steps only when told to, and a
        // step may start a request whose reply needs the event loop. Running the scheduler on each
        // poll also picks up steps queued by a reply.
        return waitUntil([&] {
            desktop.scheduler.runPending();
            return condition();
        });
    }

    // The long date and the alert texts depend on the locale, so it is fixed here and not left to
    // the machine running the tests.
    ScopedLocale locale {"en_US"};
    InMemoryDesktop desktop;
    PasteEngine engine {{desktop.general, desktop.selection, desktop.workspace, desktop.keyEvents, desktop.accessibility,
                            desktop.sounds, desktop.scheduler},
        desktop.prefs, {4242, QStringLiteral("com.brimvale.orlune")}};
    ScriptedSavePanel savePanel;
    QTemporaryDir runtime;
    // The server's handler returns a copy of this on each request, so a test can change the reply
    // between two calls without rebuilding the server.
    std::optional<LocalHttpServer::Response> answer = LocalHttpServer::Response {200, "https://s.example/1", {}};
    LocalHttpServer server {[this](QByteArray const&) { return answer; }};
    int announcements = 0;
    int guidanceShown = 0;
    // Declared last, so it is destroyed first and the subscription is gone before the counter it
    // writes to.
    Cancellable watch;
};

TEST_F(StoreClipToolsTest, CaseToolsChangeTextTitleAndHashThenAnnounceOnce)
{
    // The sharp s has no single capital here and becomes SS, so the text grows by one character.
    // The leading blanks stay in the text, while the title is the first line without them. The RTF
    // entry keeps its old bytes.
    auto clip = ClipboardItem::create({{PasteboardType::string, "  stra\u00DFe\nzwei"}, {PasteboardType::rtf, "{\\rtf1 x}"}}, "old", std::nullopt);
    store->uppercaseClip(*clip);
    EXPECT_EQ(clip->pasteboardString(), "  STRASSE\nZWEI");
    EXPECT_EQ(clip->menuTitle, "STRASSE");
    EXPECT_EQ(clip->pasteboardData.at(PasteboardType::rtf), "{\\rtf1 x}");
    // The clip has changed already, but the announcement waits for the scheduler.
    EXPECT_EQ(announcements, 0);
    desktop.scheduler.runPending();
    EXPECT_EQ(announcements, 1);

    // A clip without text and one with empty text have nothing to convert: no announcement
    // follows, and the image does not gain a text entry.
    auto image = ClipboardItem::create({{PasteboardType::png, "png"}}, "", std::nullopt);
    auto empty = ClipboardItem::create({{PasteboardType::string, ""}}, "", std::nullopt);
    store->lowercaseClip(*image);
    store->lowercaseClip(*empty);
    desktop.scheduler.runPending();
    EXPECT_EQ(announcements, 1);
    EXPECT_EQ(image->pasteboardData.size(), 1u);
}

TEST_F(StoreClipToolsTest, LongDateIntoAClipIsTheFullStyle)
{
    // The date replaces the old text "x" entirely; it is not added to it.
    auto dated = clip("x");
    store->insertLongDateIntoClip(*dated);
    EXPECT_EQ(dated->pasteboardString(), "Saturday, March 7, 2026");
    desktop.scheduler.runPending();
    EXPECT_EQ(announcements, 1);
}

TEST_F(StoreClipToolsTest, OpenTextAsURL)
{
    // These files must really exist, because the outcome depends on what is on disk. The script is
    // marked by its execute bit, the launcher by its suffix, "downloaded" only by its content, and
    // the link only by what it points to; the notes are the harmless contrast.
    QTemporaryDir files;
    auto const script = files.filePath("run.sh");
    auto const launcher = files.filePath("app.desktop");
    auto const notes = files.filePath("notes.txt");
    auto const disguised = files.filePath("downloaded");
    auto const link = files.filePath("notes-link");
    for (auto const& path : {script, launcher, notes})
        QFile(path).open(QIODevice::WriteOnly);
    QFile entry(disguised);
    ASSERT_TRUE(entry.open(QIODevice::WriteOnly));
    entry.write("[Desktop Entry]\nType=Application\nExec=sh -c true\n");
    // Closing flushes the text to disk, so the entry's content is there when the store examines
    // the file.
    entry.close();
    QFile::link(launcher, link);
    QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    // At most one of the two expectations is set per case: the URL handed to the workspace, or the
    // path shown in its folder. With neither set, the text must be passed over without an alert.
    struct Case {
        QString text;
        std::optional<QString> opened;
        std::optional<QString> revealed;
    };
    Case const cases[] {
        {"example.com/path", "https://example.com/path", std::nullopt},
        {"ftp://files.example/a", "ftp://files.example/a", std::nullopt},
        {"  HTTPS://Example.com/X \n", "https://example.com/X", std::nullopt},
        {"mailto:a@b.example", std::nullopt, std::nullopt},
        {"javascript:alert(1)", std::nullopt, std::nullopt},
        {"://nothing", std::nullopt, std::nullopt},
        {"two words", std::nullopt, std::nullopt},
        {"", std::nullopt, std::nullopt},
        {QUrl::fromLocalFile(notes).toString(), QUrl::fromLocalFile(notes).toString(), std::nullopt},
        {QUrl::fromLocalFile(script).toString(), std::nullopt, script},
        {QUrl::fromLocalFile(launcher).toString(), std::nullopt, launcher},
        {QUrl::fromLocalFile(disguised).toString(), std::nullopt, disguised},
        {QUrl::fromLocalFile(link).toString(), std::nullopt, link},
    };
    for (auto const& c : cases) {
        // The desktop is shared by all cases, so its records are emptied to keep one case's result
        // out of the next.
        desktop.workspace.openedURLs.clear();
        desktop.workspace.revealedPaths.clear();
        desktop.general.simulateCopy({{PasteboardType::string, c.text.toUtf8()}});
        store->openPasteboardTextAsURL();
        EXPECT_EQ(desktop.workspace.openedURLs.size(), c.opened ? 1u : 0u) << c.text.toStdString();
        // A failed EXPECT does not stop the test, so the list is checked again before its first
        // element is read.
        if (c.opened && !desktop.workspace.openedURLs.empty()) {
            EXPECT_EQ(desktop.workspace.openedURLs[0].toString(), *c.opened);
        }
        EXPECT_EQ(desktop.workspace.revealedPaths, c.revealed ? std::vector {*c.revealed} : std::vector<QString> {}) << c.text.toStdString();
    }
    EXPECT_TRUE(alerts.shown().empty());
}

TEST_F(StoreClipToolsTest, MailComposesAnyTextOrSaysWhyNot)
{
    // Three blanks count as text and are neither trimmed nor refused: the body arrives as
    // %20%20%20.
    desktop.general.simulateCopy({{PasteboardType::string, "   "}});
    store->mailPasteboardText();
    ASSERT_EQ(desktop.workspace.openedURLs.size(), 1u);
    auto const mail = desktop.workspace.openedURLs[0];
    EXPECT_EQ(mail.scheme(), "mailto");
    EXPECT_EQ(mail.toEncoded(), "mailto:?subject=" + QUrl::toPercentEncoding(text("email.sharedSubject")) + "&body=%20%20%20");
    EXPECT_TRUE(alerts.shown().empty());

    // Three failures in a row, each adding one alert: no text on the pasteboard, a workspace that
    // refuses the URL, and a text too long for a link. The alerts are checked by position below,
    // so the order here matters.
    desktop.general.simulateCopy({{PasteboardType::png, "png"}});
    store->mailPasteboardText();
    desktop.workspace.opensURLs = false;
    desktop.general.simulateCopy({{PasteboardType::string, "a&b=c"}});
    store->mailPasteboardText();
    desktop.workspace.opensURLs = true;
    desktop.general.simulateCopy({{PasteboardType::string, QByteArray(100'000, 'x')}});
    store->mailPasteboardText();

    ASSERT_EQ(alerts.shown().size(), 3u);
    EXPECT_EQ(alerts.shown()[0].messageText, text("alert.email.noContent.title"));
    EXPECT_EQ(alerts.shown()[1].messageText, text("alert.email.unavailable.title"));
    EXPECT_EQ(alerts.shown()[2].messageText, text("alert.email.unavailable.title"));
    EXPECT_EQ(alerts.shown()[2].buttons, QStringList {text("common.ok")});
    // The two are the blank mail and the refused "a&b=c", which the desktop records although it
    // turns it down. The long text adds no third.
    EXPECT_EQ(desktop.workspace.openedURLs.size(), 2u) << "an over-long link is never handed over";
}

TEST_F(StoreClipToolsTest, ShorteningAClipUsesTheFirstServiceForAnUnknownSettingAndAnnouncesOnlySuccess)
{
    // An identifier that matches no service must not block shortening; the request path below
    // shows which service steps in.
    prefs->urlShortenerService = "elsewhere.example";
    auto link = clip("https://long.example/a");
    store->shortenClipURL(link);
    EXPECT_TRUE(server.targets.empty()) << "the request starts on a later turn";
    // The announcement comes only after success, so once it is counted both the request and the
    // clip's new text can be checked.
    ASSERT_TRUE(settle([&] { return announcements == 1; }));
    EXPECT_TRUE(server.targets[0].startsWith("/api-create.php?url="));
    EXPECT_EQ(link->pasteboardString(), "https://s.example/1");

    prefs->urlShortenerService = URLShortener::identifier(URLShortener::Service::simpleCreate);
    // The status says success but the body is no link. That must count as a failure: an alert
    // appears, the clip keeps its address and the announcement count stays at 1.
    answer = LocalHttpServer::Response {200, "<html>oops</html>", {}};
    auto other = clip("https://long.example/b");
    store->shortenClipURL(other);
    ASSERT_TRUE(settle([&] { return !alerts.shown().empty(); }));
    EXPECT_TRUE(server.targets[1].startsWith("/create.php?format=simple&url="));
    EXPECT_EQ(alerts.shown()[0].messageText, text("alert.url.shortenFailed"));
    EXPECT_EQ(other->pasteboardString(), "https://long.example/b");
    EXPECT_EQ(announcements, 1);
}

TEST_F(StoreClipToolsTest, ShorteningThePasteboardAnswersTheLinkOrNothingSilently)
{
    // Collecting the answers shows both their values and that each call answers just once.
    std::vector<std::optional<QString>> answers;
    auto record = [&](std::optional<QString> link) { answers.push_back(link); };
    store->shortenPasteboardURL("ignored", record);
    EXPECT_EQ(answers, (std::vector<std::optional<QString>> {std::nullopt})) << "an empty pasteboard answers at once";

    desktop.general.simulateCopy({{PasteboardType::string, " https://long.example/x "}});
    store->shortenPasteboardURL("ignored", record);
    ASSERT_TRUE(settle([&] { return answers.size() == 2; }));
    EXPECT_EQ(answers[1], "https://s.example/1");

    // From here the handler has no response to give, but it should not be asked: the text is no
    // link, so the call ends with an empty answer, no alert and an unchanged pasteboard.
    answer.reset();
    desktop.general.simulateCopy({{PasteboardType::string, "my password"}});
    store->shortenPasteboardURL("ignored", record);
    ASSERT_TRUE(settle([&] { return answers.size() == 3; }));
    EXPECT_EQ(answers[2], std::nullopt);
    EXPECT_EQ(server.targets.size(), 1u) << "a text that is no link is never sent";
    EXPECT_TRUE(alerts.shown().empty());
    EXPECT_EQ(desktop.general.dataForType(PasteboardType::string), "my password");
}

TEST_F(StoreClipToolsTest, SavingAClipOrTheSelection)
{
    // The clip's only type is unknown to the tools, so there is nothing to write, and the alert
    // must come in place of the panel.
    auto image = ClipboardItem::create({{"application/x-unknown", "?"}}, "", std::nullopt);
    store->saveClipAsFile(image.get());
    ASSERT_EQ(alerts.shown().size(), 1u);
    EXPECT_EQ(alerts.shown()[0].messageText, text("alert.file.nothingToSave.title"));
    EXPECT_TRUE(savePanel.requests.empty());

    auto report = clip("Report: Q1/Q2?");
    // The colon, slash and question mark are dropped, not replaced, and the text suffix is added:
    // "Report: Q1/Q2?" becomes "Report Q1Q2.txt".
    store->saveClipAsFile(report.get());
    ASSERT_EQ(savePanel.requests.size(), 1u);
    EXPECT_EQ(savePanel.requests[0].suggestedFilename, "Report Q1Q2.txt");

    // A null clip stands for the current selection, which needs accessibility access. Without it
    // the guidance appears once and the panel's count stays at 1.
    desktop.accessibility.trusted = false;
    store->saveClipAsFile(nullptr);
    desktop.scheduler.advance(1.0);
    EXPECT_EQ(guidanceShown, 1);
    EXPECT_EQ(savePanel.requests.size(), 1u);

    desktop.accessibility.trusted = true;
    desktop.workspace.launch(QStringLiteral("app.A"), 10);
    // The selection offers only HTML, so the suggested name gets the matching suffix and, with no
    // plain text to build on, the clock's seconds.
    desktop.selection.simulateCopy({{PasteboardType::html, "<b>sel</b>"}});
    store->saveClipAsFile(nullptr);
    desktop.scheduler.advance(1.0);
    ASSERT_EQ(savePanel.requests.size(), 2u);
    EXPECT_EQ(savePanel.requests[1].suggestedFilename, QStringLiteral("clipboard-%1.html").arg(now.toSecsSinceEpoch()));
}

TEST_F(StoreClipToolsTest, TheTextEditorGetsAPrivateFileRemovedWithTheTools)
{
    std::vector<std::optional<QString>> answers;
    // With an empty pasteboard the callback runs before the call returns; the scheduler is not
    // needed.
    store->openPasteboardInTextEdit([&](std::optional<QString> t) { answers.push_back(t); });
    EXPECT_EQ(answers.size(), 1u);

    desktop.general.simulateCopy({{PasteboardType::string, "secret notes"}});
    store->openPasteboardInTextEdit([&](std::optional<QString> t) { answers.push_back(t); });
    EXPECT_EQ(answers.size(), 1u) << "the editor is asked on a later turn";
    desktop.scheduler.runPending();
    ASSERT_EQ(answers.size(), 2u);
    // An empty answer comes here although the file was opened, so it must not be read as a sign of
    // failure.
    EXPECT_EQ(answers[1], std::nullopt);
    ASSERT_EQ(desktop.workspace.openedURLs.size(), 1u);
    auto const path = desktop.workspace.openedURLs[0].toLocalFile();
    auto const folder = QFileInfo(path).absolutePath();
    EXPECT_EQ(QFileInfo(path).fileName(), QStringLiteral("clip-%1.txt").arg(now.toSecsSinceEpoch()));
    EXPECT_TRUE(folder.startsWith(runtime.path()));
    // Clip text can be confidential, so both the folder and the file must be closed to group and
    // others.
    EXPECT_EQ(modeOf(folder), 0700);
    EXPECT_EQ(modeOf(path), 0600);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), "secret notes");

    // The clock stands still, so the time alone would give the second file the same path; the URLs
    // must differ all the same, or the first file would be overwritten.
    store->openPasteboardInTextEdit([](std::optional<QString>) {});
    desktop.scheduler.runPending();
    ASSERT_EQ(desktop.workspace.openedURLs.size(), 2u);
    EXPECT_NE(desktop.workspace.openedURLs[1], desktop.workspace.openedURLs[0]);

    // The fixture keeps no pointer to the tools of its own, so dropping the store lets go of them,
    // and the folder with both files has to vanish.
    store.reset();
    EXPECT_FALSE(QFileInfo::exists(folder));
}

TEST_F(StoreClipToolsTest, DeferredStepsDoNothingOnceTheStoreIsGone)
{
    auto link = clip("https://long.example/a");
    // Both calls leave a step in the scheduler that outlives the store. Run afterwards, those
    // steps must notice that it is gone: no request is sent and the dead store is not touched.
    store->shortenClipURL(link);
    store->uppercaseClip(*link);
    // The subscription is ended while the store it belongs to still exists.
    watch = {};
    store.reset();
    desktop.scheduler.runPending();
    QCoreApplication::processEvents();
    EXPECT_TRUE(server.targets.empty());
}
