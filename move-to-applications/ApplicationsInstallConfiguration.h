#pragma once

#include "move-to-applications/ApplicationsInstallStrictness.h"

#include <QString>

#include <functional>
#include <optional>

class Bundle;

// What the offer shows and where the copy goes.
struct ApplicationsInstallConfiguration {
    QString displayName;
    // The file's name in ~/Applications, such as "BrimvaleOrlune.AppImage".
    QString bundleFileName;
    // The suffix of the offer's two settings keys.
    QString bundleIdentifier;
    ApplicationsInstallStrictness strictness = ApplicationsInstallStrictness::recommended;
    std::function<void()> onWillRelaunchFromApplications;

    // Without a file name: the bundle's name (else its executable, else "App") as an
    // AppImage; without an identifier: the bundle's, else the display name.
    static ApplicationsInstallConfiguration make(QString displayName, std::optional<QString> bundleFileName,
        std::optional<QString> bundleIdentifier, ApplicationsInstallStrictness strictness,
        std::function<void()> onWillRelaunchFromApplications, Bundle const& bundle);
    static QString defaultBundleFileName(Bundle const& bundle);

    // ~/Applications/ followed by the file name.
    QString destinationPath(QString const& homeFolder) const;
};
