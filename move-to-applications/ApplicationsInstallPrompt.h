#pragma once

#include "move-to-applications/ApplicationsInstallConfiguration.h"

#include <QString>

#include <functional>

class Alerts;
class UserDefaults;

// The offer's three alerts and their fixed English texts.
class ApplicationsInstallPrompt {
public:
    struct Platform {
        Alerts& alerts;
        UserDefaults& defaults;
        std::function<void()> activateIgnoringOtherApps;
        // The move itself; false after a failure.
        std::function<bool(ApplicationsInstallConfiguration const&)> moveAndRelaunch;
    };

    explicit ApplicationsInstallPrompt(Platform platform) : m_platform(std::move(platform)) {}

    // `file` is the AppImage that would move, named in the offer.
    void show(ApplicationsInstallConfiguration const& configuration, QString const& file);
    void showWhy(ApplicationsInstallConfiguration const& configuration);
    void showFailure(ApplicationsInstallConfiguration const& configuration);

    static QString title(ApplicationsInstallConfiguration const& configuration);
    static QString message(ApplicationsInstallConfiguration const& configuration, QString const& file = {});
    static QString reasons(ApplicationsInstallConfiguration const& configuration);
    static QString skipPromptKey(QString const& bundleIdentifier);

private:
    void move(ApplicationsInstallConfiguration const& configuration);

    Platform m_platform;
};
