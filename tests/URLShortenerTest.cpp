/*
 * Runs the URL shortener against a local HTTP server that records each request's target and sends
 * whatever answer the test has set. Most tests start a request through the fixture's shortenClip,
 * which turns Qt's event loop until the callback arrives and returns the error, if there was one.
 * They then compare the clip's data and the recorded targets. The last test puts URLService on top
 * and checks when it alerts and when it completes. A QCoreApplication must exist, as replies are
 * delivered through the event loop.
 */
#include "tools/URLService.h"
#include "tools/URLShortener.h"

#include "model/ClipboardItem.h"
#include "platform/StringCatalog.h"
#include "support/LocalHttpServer.h"
#include "support/ScriptedAlerts.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTcpServer>

using Code = URLShortener::Error::Code;
using Response = LocalHttpServer::Response;

namespace {

// Runs the event loop until the condition holds or ten seconds have passed.
bool waitUntil(std::function<bool()> const& condition)
{
    QDeadlineTimer deadline(10'000);
    while (!condition() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    // Asked once more after the loop, so a condition met by the last batch of events counts even
    // if the deadline passed meanwhile.
    return condition();
}

std::shared_ptr<ClipboardItem> textClip(QByteArray text)
{
    // The HTML entry is there so that a test can see that only the plain text gets replaced.
    return ClipboardItem::create({{PasteboardType::string, text}, {PasteboardType::html, "<a>x</a>"}}, "title", std::nullopt);
}

}

class URLShortenerTest : public ::testing::Test {
protected:
    // Read by the server at each request, so a test can change it between requests. An empty
    // optional means that the server stays silent. The default ends in a newline, which has to be
    // trimmed before the link is stored.
    std::optional<Response> answer = Response {200, "https://s.example/abc\n", {}};
    LocalHttpServer server {[this](QByteArray const& target) -> std::optional<Response> {
        // The redirect leads to a target that doesn't start with /moved, so the second request
        // gets the normal answer and no loop arises.
        if (target.startsWith("/moved"))
            return Response {302, {}, {{"Location", "/create.php?format=simple&url=x"}}};
        return answer;
    }};
    // Both services are sent to the local server; they differ only in the path and query that the
    // shortener appends. Declared after the server because its lambda uses it.
    URLShortener shortener {[this](URLShortener::Service) { return server.origin(); }, 500};

    std::optional<URLShortener::Error> shortenClip(std::shared_ptr<ClipboardItem> const& clip,
        URLShortener::Service service = URLShortener::Service::simpleCreate)
    {
        bool finished = false;
        std::optional<URLShortener::Error> failure;
        shortener.shortenClip(clip, service, [&](std::optional<URLShortener::Error> error) {
            failure = error;
            finished = true;
        });
        // Holds for refused links too, where nothing is sent: the callers may rely on the callback
        // never running before shortenClip has returned.
        EXPECT_FALSE(finished) << "answered inside the call";
        EXPECT_TRUE(waitUntil([&] { return finished; }));
        return failure;
    }
};

TEST_F(URLShortenerTest, SendsTheTrimmedLinkWithEverythingButUnreservedCharactersEncoded)
{
    struct Case {
        QByteArray text;
        URLShortener::Service service;
        QByteArray target;
    };
    // Outer white space is trimmed, but a space inside the path becomes %20. A percent sign is
    // encoded itself, so "%20" in the link arrives as "%2520" and decodes back to what the user
    // copied. The sharp s is two UTF-8 bytes and gives %C3%9F. Its literal is split before the
    // "e", since a hex escape would take that letter as another digit.
    Case const cases[] {
        {"  https://x.example/?a=1&b=2\n", URLShortener::Service::simpleCreate,
            "/create.php?format=simple&url=https%3A%2F%2Fx.example%2F%3Fa%3D1%26b%3D2"},
        {"https://x.example/a+b#frag%20", URLShortener::Service::apiCreate,
            "/api-create.php?url=https%3A%2F%2Fx.example%2Fa%2Bb%23frag%2520"},
        {"http://x.example/~a_b-c.d/stra\xc3\x9f" "e", URLShortener::Service::simpleCreate,
            "/create.php?format=simple&url=http%3A%2F%2Fx.example%2F~a_b-c.d%2Fstra%C3%9Fe"},
        {"\thttps://x.example/my file.pdf ", URLShortener::Service::simpleCreate,
            "/create.php?format=simple&url=https%3A%2F%2Fx.example%2Fmy%20file.pdf"},
    };
    for (auto const& c : cases) {
        // Emptied so that the size check below proves one request for each case.
        server.targets.clear();
        EXPECT_EQ(shortenClip(textClip(c.text), c.service), std::nullopt);
        ASSERT_EQ(server.targets.size(), 1u);
        EXPECT_EQ(server.targets[0], c.target);
    }
}

TEST_F(URLShortenerTest, StoresOnlyAnAnswerThatIsOneWebLink)
{
    struct Case {
        char const* name;
        std::optional<Response> response;
        std::optional<Code> failure;
    };
    // The 400 case carries a valid link and must still fail, so the status counts before the body.
    // Two links in one answer are refused whole, not cut to the first. Bytes that aren't UTF-8 are
    // refused as well, and so is a link of 200,018 characters. Silence ends as a transfer error,
    // the same code as a refused connection.
    Case const cases[] {
        {"link", Response {200, " https://s.example/abc\r\n", {}}, std::nullopt},
        {"empty", Response {200, "", {}}, Code::cannotParseResponse},
        {"html", Response {200, "<html><body>Error</body></html>", {}}, Code::cannotParseResponse},
        {"two links", Response {200, "https://a.example/x https://b.example/y", {}}, Code::cannotParseResponse},
        {"other scheme", Response {200, "javascript:alert(1)", {}}, Code::cannotParseResponse},
        {"invalid UTF-8", Response {200, "https://s.example/\xff", {}}, Code::cannotParseResponse},
        {"too long", Response {200, "https://s.example/" + QByteArray(200'000, 'a'), {}}, Code::cannotParseResponse},
        {"bad request", Response {400, "https://s.example/abc", {}}, Code::badServerResponse},
        {"server error", Response {503, "", {}}, Code::badServerResponse},
        {"silent", std::nullopt, Code::transfer},
    };
    for (auto const& c : cases) {
        answer = c.response;
        auto clip = textClip("https://long.example/path");
        auto const before = clip->pasteboardData;
        auto const failure = shortenClip(clip);
        ASSERT_EQ(failure.has_value(), c.failure.has_value()) << c.name;
        if (failure) {
            EXPECT_EQ(failure->code, *c.failure) << c.name;
            EXPECT_FALSE(failure->description.isEmpty()) << c.name;
            // A failure must leave every entry as it was, so the user keeps the long link.
            EXPECT_EQ(clip->pasteboardData, before) << c.name;
        } else {
            EXPECT_EQ(clip->pasteboardString(), "https://s.example/abc");
            EXPECT_EQ(clip->menuTitle, "https://s.example/abc");
            EXPECT_EQ(clip->pasteboardData.at(PasteboardType::html), "<a>x</a>");
            // The hash covers the pasteboard data, so storing the short link has to bring it up to
            // date.
            EXPECT_EQ(clip->contentHash, ClipboardItem::computeContentHash(clip->pasteboardData));
        }
    }
}

TEST_F(URLShortenerTest, FollowsARedirectToTheAnswer)
{
    // The shortener appends its path to this origin, so the request starts with /moved and is
    // redirected to /create.php, which gives the answer.
    URLShortener redirected([this](URLShortener::Service) { return server.origin() + "/moved"; }, 2000);
    std::optional<URLShortener::Result> result;
    redirected.shorten("https://x.example", URLShortener::Service::apiCreate, [&](URLShortener::Result r) { result = r; });
    ASSERT_TRUE(waitUntil([&] { return result.has_value(); }));
    ASSERT_TRUE(std::holds_alternative<QString>(*result));
    EXPECT_EQ(std::get<QString>(*result), "https://s.example/abc");
}

TEST_F(URLShortenerTest, SendsNothingButWebLinks)
{
    for (QByteArray text : {QByteArray("hunter2"), QByteArray("ftp://x.example/f"), QByteArray("https://x .example/a"), QByteArray("https://x.example/a\nb"),
             QByteArray("my password is https://x.example"),
             QByteArray("mailto:a@b.example"), QByteArray("\xff\xfe"), QByteArray("https://")}) {
        auto clip = textClip(text);
        auto const failure = shortenClip(clip);
        ASSERT_TRUE(failure) << text.toStdString();
        EXPECT_EQ(failure->code, Code::badURL);
    }
    // A clip with no text at all gets the same error as text that is no link.
    auto image = ClipboardItem::create({{PasteboardType::png, "png"}}, "", std::nullopt);
    EXPECT_EQ(shortenClip(image)->code, Code::badURL);
    // Checked after all nine clips: none of them caused a request.
    EXPECT_TRUE(server.targets.empty());
}

TEST_F(URLShortenerTest, ARefusedConnectionIsATransferError)
{
    // Listening without naming a port lets the system choose a free one. Once closed, nothing
    // listens there and a connection to it is refused.
    QTcpServer closed;
    closed.listen(QHostAddress::LocalHost);
    auto const port = closed.serverPort();
    closed.close();
    URLShortener refused([port](URLShortener::Service) { return QStringLiteral("http://127.0.0.1:%1").arg(port); });
    std::optional<URLShortener::Result> result;
    refused.shorten("https://x.example", URLShortener::Service::apiCreate, [&](URLShortener::Result r) { result = r; });
    ASSERT_TRUE(waitUntil([&] { return result.has_value(); }));
    ASSERT_TRUE(std::holds_alternative<URLShortener::Error>(*result));
    EXPECT_EQ(std::get<URLShortener::Error>(*result).code, Code::transfer);
}

TEST_F(URLShortenerTest, AClipChangedWhileTheRequestWasOutKeepsItsNewText)
{
    auto clip = textClip("https://long.example/path");
    bool finished = false;
    std::optional<URLShortener::Error> failure;
    shortener.shortenClip(clip, URLShortener::Service::simpleCreate, [&](std::optional<URLShortener::Error> error) {
        failure = error;
        finished = true;
    });
    // Edited before the event loop runs again, so the request has started but its answer hasn't
    // been handled. That answer is a valid link, and it still must not overwrite the newer text.
    clip->pasteboardData[PasteboardType::string] = "edited meanwhile";
    ASSERT_TRUE(waitUntil([&] { return finished; }));
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->code, Code::clipChanged);
    EXPECT_EQ(clip->pasteboardString(), "edited meanwhile");
}

TEST_F(URLShortenerTest, TheServiceAlertsOnFailureAndCompletesOnlyOnSuccess)
{
    ScriptedAlerts alerts;
    URLService service(shortener, alerts);
    int completions = 0;
    // Each run ends in an alert or a completion, so waiting for their sum to grow covers both.
    // After two successes the sum is 2, and the failing third run raises it to 3 through its
    // alert.
    auto run = [&](std::shared_ptr<ClipboardItem> const& clip, QString const& identifier) {
        auto const before = alerts.shown().size() + std::size_t(completions);
        service.shortenURLInClip(identifier, clip, [&] { ++completions; });
        EXPECT_TRUE(waitUntil([&] { return alerts.shown().size() + std::size_t(completions) > before; }));
    };
    // An identifier that names no known service falls back to the /create.php form instead of
    // failing.
    run(textClip("https://long.example/a"), "somewhere.example");
    EXPECT_TRUE(server.targets.back().startsWith("/create.php?format=simple&url="));
    EXPECT_EQ(completions, 1);
    run(textClip("https://long.example/b"), URLShortener::identifier(URLShortener::Service::apiCreate));
    EXPECT_TRUE(server.targets.back().startsWith("/api-create.php?url="));
    EXPECT_EQ(completions, 2);
    EXPECT_TRUE(alerts.shown().empty());

    answer = Response {400, "no", {}};
    run(textClip("https://long.example/c"), "is.gd");
    ASSERT_EQ(alerts.shown().size(), 1u);
    // The message is the same general text for a failed shortening, while the informative text
    // names the reason by its error code; the server's own "no" isn't shown.
    EXPECT_EQ(alerts.shown()[0].messageText, StringCatalog::shared().text("alert.url.shortenFailed"));
    EXPECT_EQ(alerts.shown()[0].informativeText, StringCatalog::shared().text("url.error.badServerResponse"));
    // Still 2 from the successful runs: after a failure the caller hears nothing through its
    // completion, only the user sees the alert.
    EXPECT_EQ(completions, 2);
}
