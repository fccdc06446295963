/*
 * Wires the clip tools' services to the desktop interfaces and carries out two actions itself:
 * mailing a text and opening it as a link. Both build a URL and pass it to the workspace. Mailing
 * reports failure through showAlert(), while opening first filters the text through urlFromText()
 * and checks local files for launchers and executables.
 */
#include "tools/ClipTools.h"

#include "platform/Alerts.h"
#include "platform/StringCatalog.h"
#include "platform/Workspace.h"
#include "tools/ClipText.h"

#include <QFileInfo>
#include <QMimeDatabase>

namespace {

bool isLauncherOrExecutableFile(QFileInfo const& info)
{
    // isFile() is needed because folders usually carry the execute permission too.
    if (info.suffix().compare(u"desktop", Qt::CaseInsensitive) == 0 || (info.isFile() && info.isExecutable()))
        return true;
    // The desktop would judge a file without a telling name by its content.
    auto const type = QMimeDatabase().mimeTypeForFile(info);
    // inherits() also matches types derived from these.
    for (auto const* launchable : {"application/x-desktop", "application/x-executable", "application/x-sharedlib",
             "application/x-shellscript", "application/x-ms-dos-executable"})
        if (type.inherits(QString::fromLatin1(launchable)))
            return true;
    return false;
}

// The link itself and what it leads to.
bool isLauncherOrExecutable(QString const& path)
{
    QFileInfo const info(path);
    // Empty when the path doesn't exist or the link dangles; then only the path itself is judged.
    auto const target = info.canonicalFilePath();
    return isLauncherOrExecutableFile(info) || (!target.isEmpty() && isLauncherOrExecutableFile(QFileInfo(target)));
}

}

ClipTools::ClipTools(Platform platform_)
    : ClipTools(platform_, Options {})
{
}

// Members are initialized in the order of their declaration, so `platform` must stay ahead of the
// services that take references from it, and urlShortener ahead of urlService.
ClipTools::ClipTools(Platform platform_, Options options)
    : platform(platform_)
    , textTransforms(platform.scheduler)
    , extraction(platform.scheduler)
    , calculation(platform.scheduler)
    , dates(platform.scheduler, options.now)
    , urlShortener(options.shortenerEndpoint, options.shortenerTimeoutMs)
    , urlService(urlShortener, platform.alerts)
    , fileExport(platform.savePanel, platform.alerts, [now = options.now] { return now().toUTC(); })
    , temporaryTextFiles(platform.workspace, options.runtimeFolder, options.now)
{
}

void ClipTools::showAlert(QString const& title, QString const& message)
{
    platform.alerts.runModal({title, message, {localizedString(QStringLiteral("common.ok"))}, 0, Alerts::Style::warning});
}

void ClipTools::sendTextInMail(QString const& text)
{
    if (text.isEmpty())
        return showAlert(localizedString(QStringLiteral("alert.email.noContent.title")),
            localizedString(QStringLiteral("alert.email.noContent.message")));
    // Encoding both parts keeps an "&" or a line break in the text from ending the body early. It
    // also lengthens the link, since "é" becomes six bytes, and the limit below applies to the
    // encoded size.
    auto const link = QByteArrayLiteral("mailto:?subject=") + QUrl::toPercentEncoding(localizedString(QStringLiteral("email.sharedSubject")))
        + QByteArrayLiteral("&body=") + QUrl::toPercentEncoding(text);
    // The length is tested first, so an overlong link never reaches the workspace.
    if (link.size() > maximumMailURLLength || !platform.workspace.openURL(QUrl::fromEncoded(link, QUrl::StrictMode)))
        showAlert(localizedString(QStringLiteral("alert.email.unavailable.title")),
            localizedString(QStringLiteral("alert.email.unavailable.message")));
}

std::optional<QUrl> ClipTools::urlFromText(QString const& text)
{
    if (text.isEmpty())
        return std::nullopt;
    auto const trimmed = ClipText::trimmed(text).toString();
    QUrl candidate(trimmed, QUrl::StrictMode);
    if (!candidate.isValid() || candidate.scheme().isEmpty()) {
        if (trimmed.contains(u"://"))
            return std::nullopt;
        candidate = QUrl(QStringLiteral("https://") + trimmed, QUrl::StrictMode);
        if (!candidate.isValid())
            return std::nullopt;
    }
    // This list also stops texts that merely look like they have a scheme: "localhost:8080" parses
    // with the scheme "localhost" and gives no link.
    auto const scheme = candidate.scheme().toLower();
    if (scheme != u"http" && scheme != u"https" && scheme != u"ftp" && scheme != u"file")
        return std::nullopt;
    return candidate;
}

void ClipTools::openTextAsURL(QString const& text)
{
    auto const url = urlFromText(text);
    if (!url)
        return;
    // isLocalFile() holds only for the file scheme, so web and ftp links skip the file checks.
    if (url->isLocalFile() && isLauncherOrExecutable(url->toLocalFile()))
        platform.workspace.revealInFileManager(url->toLocalFile());
    else
        platform.workspace.openURL(*url);
}
