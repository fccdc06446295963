#pragma once

#include "app/AppControlPermissionView.h"

#include <QProcessEnvironment>
#include <QString>

#include <array>
#include <functional>
#include <memory>

class Accessibility;
class Bundle;
class Scheduler;
class Timer;

// Explains what synthetic input needs, watches for it once a second and closes its
// window when it arrives.
class AppControlPermissionController {
public:
    // Which of the two sets of step texts fits the desktop session.
    enum class Session { x11, wayland };

    struct Platform {
        Accessibility& accessibility;
        Scheduler& scheduler;
        Bundle const& bundle;
        Session session = Session::x11;
        // Shows this program's file in the file manager.
        std::function<void()> revealApplication;
        // Opens the desktop's settings page that grants synthetic input; absent where
        // there is none (on X11 nothing needs granting).
        std::function<void()> openAccessibilitySettings;
    };

    struct Step {
        QString number;
        QString title;
        QString text;
    };
    // Every text of the window, fixed when the controller is made.
    struct Content {
        QString windowTitle;
        QString heading;
        QString introduction;
        std::array<Step, 3> steps;
        QString note;
        QString closeButton;
        QString checkAgainButton;
        QString showAppButton;
        QString openSettingsButton;
        bool canOpenSettings = false;
    };

    using ViewFactory = std::function<std::unique_ptr<AppControlPermissionView>(AppControlPermissionController&)>;
    using Maker = std::function<std::unique_ptr<AppControlPermissionController>()>;

    // Builds the content, then the window through the factory.
    AppControlPermissionController(Platform platform, ViewFactory const& makeView);
    ~AppControlPermissionController();
    AppControlPermissionController(AppControlPermissionController const&) = delete;
    AppControlPermissionController& operator=(AppControlPermissionController const&) = delete;

    // The one instance, made by the installed maker on first use.
    static AppControlPermissionController& shared();
    static void setSharedMaker(Maker maker);
    // Drops the instance (its window needs the application object, so this runs before
    // that goes).
    static void resetShared();

    static Session sessionOf(QProcessEnvironment const& environment);
    static QString applicationName(Bundle const& bundle);
    static constexpr double approvalCheckInterval = 1.0;

    Content const& content() const { return m_content; }
    QString const& approvalStatus() const { return m_approvalStatus; }
    bool wasTrustedAtPresentation() const { return m_wasTrustedAtPresentation; }
    bool isWatching() const { return m_approvalTimer != nullptr; }

    void present();

    void closeGuidance();
    void checkAgain();
    void showApplication();
    void openSettings();
    void windowWillClose();

private:
    static Content makeContent(Platform const& platform);
    bool isTrusted();
    void refreshApprovalStatus();
    void checkApproval();

    Platform m_platform;
    Content m_content;
    QString m_approvalStatus;
    std::unique_ptr<Timer> m_approvalTimer;
    bool m_wasTrustedAtPresentation = false;
    // Last, so the window goes first when the controller does.
    std::unique_ptr<AppControlPermissionView> m_view;
};
