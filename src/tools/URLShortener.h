#pragma once

#include <QString>

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <variant>

class ClipboardItem;
class QNetworkAccessManager;

// Asks a public link-shortening service for a short form of a web link. The one network
// access the program makes, and only when the user asks.
class URLShortener {
public:
    enum class Service { apiCreate, simpleCreate };
    static constexpr std::array<Service, 2> allServices {Service::apiCreate, Service::simpleCreate};
    // The service's host name, which the settings store.
    static QString identifier(Service service);
    static std::optional<Service> serviceWithIdentifier(QString const& identifier);

    struct Error {
        enum class Code {
            badURL,
            badServerResponse,
            cannotParseResponse,
            // The transfer itself failed (no connection, no answer in time, ...).
            transfer,
            // The clip's text changed while the request was out; nothing was stored.
            clipChanged,
        };
        Code code;
        QString description;
    };
    using Result = std::variant<QString, Error>;

    // Scheme and host the service's path goes after; tests point it at a local server.
    using Endpoint = std::function<QString(Service)>;
    static QString defaultEndpoint(Service service);
    static constexpr int defaultTimeoutMs = 15'000;
    // Longest answer read, and longest link sent or accepted.
    static constexpr qsizetype maximumBodyBytes = 64 * 1024;
    static constexpr qsizetype maximumLinkLength = 2048;

    explicit URLShortener(Endpoint endpoint = &defaultEndpoint, int timeoutMs = defaultTimeoutMs);
    ~URLShortener();
    URLShortener(URLShortener const&) = delete;
    URLShortener& operator=(URLShortener const&) = delete;

    // Answers on the main thread, later; never inside the call.
    void shorten(QString const& link, Service service, std::function<void(Result)> done);
    // Stores the short link as the clip's text only when the clip still holds the text
    // that was sent.
    void shortenClip(std::shared_ptr<ClipboardItem> const& clip, Service service, std::function<void(std::optional<Error>)> done);

    // The trimmed text as one absolute http(s) link without white space, or nothing: what
    // an answer must be.
    static std::optional<QString> webLink(QString const& text);
    // The same, but spaces may stand in the path and query (they go out encoded): what may
    // be sent. A text with line breaks or a space before the host is no link.
    static std::optional<QString> linkToSend(QString const& text);
    static Error error(Error::Code code, QString description = {});

private:
    void finish(std::function<void(Result)> const& done, Result result);

    Endpoint m_endpoint;
    int m_timeoutMs;
    std::unique_ptr<QNetworkAccessManager> m_network;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};
