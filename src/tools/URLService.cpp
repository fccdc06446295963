/*
 * Hands a clip to the shortener and turns the outcome into either the caller's completion or a
 * modal warning.
 */
#include "tools/URLService.h"

#include "platform/Alerts.h"
#include "platform/StringCatalog.h"

void URLService::shortenURLInClip(QString const& identifier, std::shared_ptr<ClipboardItem> const& clip, std::function<void()> completion)
{
    auto const service = URLShortener::serviceWithIdentifier(identifier).value_or(URLShortener::Service::simpleCreate);
    // The callback holds this, so the service must still exist when the answer arrives.
    m_shortener.shortenClip(clip, service, [this, completion = std::move(completion)](std::optional<URLShortener::Error> error) {
        if (!error) {
            if (completion)
                completion();
        } else if (error->code != URLShortener::Error::Code::clipChanged) {
            // A clip that changed or vanished meanwhile ends silently, with neither completion nor
            // alert.
            showShortenFailedAlert(*error);
        }
    });
}

void URLService::showShortenFailedAlert(URLShortener::Error const& error)
{
    m_alerts.runModal({localizedString(QStringLiteral("alert.url.shortenFailed")), error.description,
        {localizedString(QStringLiteral("common.ok"))}, 0, Alerts::Style::warning});
}
