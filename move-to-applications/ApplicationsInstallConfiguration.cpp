/*
 * Fills in the settings of a move into ~/Applications from what the caller passes and, where a
 * choice is left out, from the bundle's own info. The finished value is plain data: the prompt
 * takes its texts from it, and the mover its destination and settings keys.
 */
#include "move-to-applications/ApplicationsInstallConfiguration.h"

#include "platform/Bundle.h"

namespace {

QString const appImageSuffix = QStringLiteral(".AppImage");

QString textInfo(Bundle const& bundle, QString const& key)
{
    auto value = bundle.infoValue(key);
    // A value of another type, or none, becomes an empty string, which the caller treats as
    // missing and so tries its next choice.
    return value.typeId() == QMetaType::QString ? value.toString() : QString();
}

}

ApplicationsInstallConfiguration ApplicationsInstallConfiguration::make(QString displayName,
    std::optional<QString> bundleFileName, std::optional<QString> bundleIdentifier, ApplicationsInstallStrictness strictness,
    std::function<void()> onWillRelaunchFromApplications, Bundle const& bundle)
{
    ApplicationsInstallConfiguration configuration;
    configuration.bundleFileName = bundleFileName ? *bundleFileName : defaultBundleFileName(bundle);
    if (bundleIdentifier) {
        configuration.bundleIdentifier = *bundleIdentifier;
    } else {
        configuration.bundleIdentifier = bundle.identifier();
        if (configuration.bundleIdentifier.isEmpty())
            configuration.bundleIdentifier = displayName;
    }
    // Moved only here, since the identifier above may still have to copy it.
    configuration.displayName = std::move(displayName);
    configuration.strictness = strictness;
    configuration.onWillRelaunchFromApplications = std::move(onWillRelaunchFromApplications);
    return configuration;
}

QString ApplicationsInstallConfiguration::defaultBundleFileName(Bundle const& bundle)
{
    auto name = textInfo(bundle, QStringLiteral("CFBundleName"));
    if (name.isEmpty())
        name = textInfo(bundle, QStringLiteral("CFBundleExecutable"));
    if (name.isEmpty())
        name = QStringLiteral("App");
    // A name that already ends in the suffix is kept, so both "Orlune" and "Orlune.AppImage" give
    // "Orlune.AppImage".
    if (!name.endsWith(appImageSuffix))
        name += appImageSuffix;
    return name;
}

QString ApplicationsInstallConfiguration::destinationPath(QString const& homeFolder) const
{
    return homeFolder + QStringLiteral("/Applications/") + bundleFileName;
}
