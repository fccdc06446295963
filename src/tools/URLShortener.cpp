/*
 * Shortens a link with a GET request to one of two services and can put the short link into a
 * clip. shortenClip() checks the clip's text and calls shorten(), which validates the link, builds
 * the request and turns the reply into either a link or an Error. Early rejections go through
 * finish(), so they too arrive later from the event loop. Pending callbacks share the m_alive
 * flag, and once the shortener is destroyed they end without calling done.
 */
#include "tools/URLShortener.h"

#include "model/ClipboardItem.h"
#include "model/TextDecoding.h"
#include "platform/StringCatalog.h"
#include "tools/ClipText.h"

#include <QMetaObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrl>

namespace {

using Error = URLShortener::Error;

// Both strings end in "url=", so the encoded link can be appended directly.
QString pathAndQuery(URLShortener::Service service)
{
    return service == URLShortener::Service::apiCreate ? QStringLiteral("/api-create.php?url=")
                                                       : QStringLiteral("/create.php?format=simple&url=");
}

bool isHTTPLink(QUrl const& url)
{
    auto const scheme = url.scheme().toLower();
    return url.isValid() && (scheme == u"http" || scheme == u"https") && !url.host().isEmpty();
}

// Plain spaces pass, while tabs and line breaks do not. The Unicode line and paragraph separators
// are named because they have categories of their own outside Other_Control.
bool hasControl(QStringView text)
{
    for (QChar c : text)
        if (c.category() == QChar::Other_Control || c == QChar::LineSeparator || c == QChar::ParagraphSeparator)
            return true;
    return false;
}

bool hasWhiteSpaceOrControl(QStringView text)
{
    for (QChar c : text)
        if (ClipText::isWhiteSpaceOrLineBreak(c.unicode()) || c.category() == QChar::Other_Control)
            return true;
    return false;
}

// Shared by the two reply handlers, because an abort for size and a timeout both end in
// OperationCanceledError and only this flag tells them apart.
struct Transfer {
    bool tooLarge = false;
};

}

QString URLShortener::identifier(Service service)
{
    return service == Service::apiCreate ? QStringLiteral("tinyurl.com") : QStringLiteral("is.gd");
}

std::optional<URLShortener::Service> URLShortener::serviceWithIdentifier(QString const& identifier)
{
    for (auto service : allServices)
        if (URLShortener::identifier(service) == identifier)
            return service;
    return std::nullopt;
}

QString URLShortener::defaultEndpoint(Service service)
{
    return QStringLiteral("https://") + identifier(service);
}

// A description passed in wins over the default for the code. transfer and clipChanged have no
// default, so theirs stays empty unless given.
URLShortener::Error URLShortener::error(Error::Code code, QString description)
{
    if (description.isEmpty()) {
        switch (code) {
        case Error::Code::badURL: description = localizedString(QStringLiteral("url.error.badURL")); break;
        case Error::Code::badServerResponse: description = localizedString(QStringLiteral("url.error.badServerResponse")); break;
        case Error::Code::cannotParseResponse: description = localizedString(QStringLiteral("url.error.cannotParseResponse")); break;
        case Error::Code::transfer:
        case Error::Code::clipChanged: break;
        }
    }
    return {code, std::move(description)};
}

// The endpoint function is only stored here; shorten() calls it for each request.
URLShortener::URLShortener(Endpoint endpoint, int timeoutMs)
    : m_endpoint(std::move(endpoint))
    , m_timeoutMs(timeoutMs)
    , m_network(std::make_unique<QNetworkAccessManager>())
{
}

// The flag drops before the members are destroyed, so a reply that finishes while m_network goes
// away finds it false and calls nobody.
URLShortener::~URLShortener()
{
    *m_alive = false;
}

// The strict test for a service's answer: the whole trimmed text must be one link. White space
// inside it rejects it, so a sentence sent with a success status is not taken for a link.
std::optional<QString> URLShortener::webLink(QString const& text)
{
    auto const link = ClipText::trimmed(text);
    if (link.isEmpty() || link.size() > maximumLinkLength || hasWhiteSpaceOrControl(link))
        return std::nullopt;
    if (!isHTTPLink(QUrl(link.toString(), QUrl::StrictMode)))
        return std::nullopt;
    return link.toString();
}

// Looser than webLink(): spaces are allowed in the path, where users' links do contain them, but
// not in the scheme or host. The trimmed text is returned as written, not as QUrl would normalise
// it.
std::optional<QString> URLShortener::linkToSend(QString const& text)
{
    auto const link = ClipText::trimmed(text);
    if (link.isEmpty() || link.size() > maximumLinkLength || hasControl(link))
        return std::nullopt;
    auto const afterScheme = link.indexOf(u"://");
    // Searching from afterScheme + 3 skips the slashes of "://"; for "http" that is from 4 to 7.
    // Without a further slash the whole link is held to the stricter test.
    auto const authorityEnd = afterScheme < 0 ? -1 : link.indexOf(u'/', afterScheme + 3);
    if (afterScheme < 0 || hasWhiteSpaceOrControl(link.left(authorityEnd < 0 ? link.size() : authorityEnd)))
        return std::nullopt;
    if (!isHTTPLink(QUrl(link.toString(), QUrl::TolerantMode)))
        return std::nullopt;
    return link.toString();
}

// m_network is the context object, so a queued answer is dropped along with it. An event loop must
// run for done to be called.
void URLShortener::finish(std::function<void(Result)> const& done, Result result)
{
    // Answers never arrive inside the call that asked.
    QMetaObject::invokeMethod(m_network.get(), [alive = std::weak_ptr<bool>(m_alive), done, result = std::move(result)] {
        if (auto a = alive.lock(); a && *a)
            done(result);
    }, Qt::QueuedConnection);
}

void URLShortener::shorten(QString const& link, Service service, std::function<void(Result)> done)
{
    auto const sent = linkToSend(link);
    if (!sent)
        return finish(done, error(Error::Code::badURL));
    // Only unreserved characters stay: "&", "+", "=", "#" and "%" of the link must not
    // end or extend the service's own query.
    auto const endpoint = m_endpoint(service).toUtf8() + pathAndQuery(service).toUtf8() + QUrl::toPercentEncoding(*sent);
    // Strict parsing takes the escapes as they stand, so a space sent as "%20" is not encoded
    // twice. A malformed endpoint ends here as badURL, before any request.
    QUrl const url = QUrl::fromEncoded(endpoint, QUrl::StrictMode);
    if (!url.isValid())
        return finish(done, error(Error::Code::badURL));

    QNetworkRequest request(url);
    request.setTransferTimeout(m_timeoutMs);
    auto* reply = m_network->get(request);
    auto transfer = std::make_shared<Transfer>();
    QObject::connect(reply, &QNetworkReply::downloadProgress, reply, [reply, transfer](qint64 received, qint64) {
        if (received > maximumBodyBytes && !transfer->tooLarge) {
            // Set before abort(), which can run the finished handler before it returns.
            transfer->tooLarge = true;
            reply->abort();
        }
    });
    QObject::connect(reply, &QNetworkReply::finished, reply, [reply, transfer, done, alive = std::weak_ptr<bool>(m_alive)] {
        // Placed first so that every return below still frees the reply; deleting it directly
        // inside its own signal would be unsafe.
        reply->deleteLater();
        auto a = alive.lock();
        if (!a || !*a)
            return;
        // The status first: a 404 also comes with an error, and it is the server's answer.
        auto const status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        if (status.isValid() && (status.toInt() < 200 || status.toInt() > 299))
            return done(error(Error::Code::badServerResponse));
        // Must precede the cancellation test, or an oversized answer would be reported as a
        // timeout.
        if (transfer->tooLarge)
            return done(error(Error::Code::cannotParseResponse));
        if (reply->error() == QNetworkReply::OperationCanceledError)
            return done(error(Error::Code::transfer, localizedString(QStringLiteral("url.error.timedOut"))));
        if (reply->error() != QNetworkReply::NoError)
            return done(error(Error::Code::transfer, reply->errorString()));
        // A transfer can succeed without any HTTP status when the endpoint is not an HTTP one.
        if (!status.isValid())
            return done(error(Error::Code::badServerResponse));
        auto const body = TextDecoding::utf8(reply->read(maximumBodyBytes + 1));
        auto const link = body ? webLink(*body) : std::nullopt;
        if (!link)
            return done(error(Error::Code::cannotParseResponse));
        done(*link);
    });
}

// done must not be empty, as it is called unchecked. It gets nothing on success and the error
// otherwise.
void URLShortener::shortenClip(std::shared_ptr<ClipboardItem> const& clip, Service service, std::function<void(std::optional<Error>)> done)
{
    auto const text = clip->pasteboardString();
    if (!text || !linkToSend(*text)) {
        // The empty string only fills finish()'s parameter; the lambda ignores it and reports
        // badURL.
        finish([done](Result) { done(error(Error::Code::badURL)); }, QString());
        return;
    }
    // The weak pointer keeps a running request from holding a deleted clip alive, and the copied
    // text lets the answer be matched to what was sent.
    shorten(*text, service, [done, sentText = *text, weakClip = std::weak_ptr<ClipboardItem>(clip)](Result result) {
        if (auto const* failure = std::get_if<Error>(&result))
            return done(*failure);
        auto target = weakClip.lock();
        // An edit made during the request wins: the short link is discarded rather than written
        // over newer text.
        if (!target || target->pasteboardString() != sentText)
            return done(error(Error::Code::clipChanged));
        ClipText::store(*target, std::get<QString>(result), ClipText::Title::firstCharacters);
        done(std::nullopt);
    });
}
