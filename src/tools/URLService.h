#pragma once

#include "tools/URLShortener.h"

#include <QString>

#include <functional>
#include <memory>

class Alerts;
class ClipboardItem;

// Shortens a clip's link for the clip tools and tells the user when it could not.
class URLService {
public:
    URLService(URLShortener& shortener, Alerts& alerts)
        : m_shortener(shortener)
        , m_alerts(alerts)
    {
    }

    // An identifier that names neither service chooses the simple one. The completion
    // runs only when the clip got its short link; any other failure shows the alert.
    void shortenURLInClip(QString const& identifier, std::shared_ptr<ClipboardItem> const& clip, std::function<void()> completion);
    void showShortenFailedAlert(URLShortener::Error const& error);

private:
    URLShortener& m_shortener;
    Alerts& m_alerts;
};
