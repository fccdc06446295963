/*
 * Guides the user through granting synthetic input and notices when the grant arrives. present
 * notes whether trust was already there, shows the window and starts a repeating timer; each tick
 * updates the status text and closes the window once trust is newly gained. Closing comes back
 * from the view as windowWillClose, which stops the timer. The shared instance is built on demand,
 * so setSharedMaker has to run before the first call of shared.
 */
#include "app/AppControlPermissionController.h"

#include "model/FormatHelpers.h"
#include "platform/Accessibility.h"
#include "platform/Bundle.h"
#include "platform/Scheduler.h"
#include "platform/StringCatalog.h"

#include <cstdio>
#include <cstdlib>

namespace {

// A static inside a function is built on first use, so it does not depend on the order in which
// other files' globals are initialised.
std::unique_ptr<AppControlPermissionController>& sharedController()
{
    static std::unique_ptr<AppControlPermissionController> controller;
    return controller;
}

AppControlPermissionController::Maker& sharedMaker()
{
    static AppControlPermissionController::Maker maker;
    return maker;
}

}

// The content is built from m_platform, not from the parameter, which has been moved from by then.
// This relies on m_platform being declared before m_content.
AppControlPermissionController::AppControlPermissionController(Platform platform, ViewFactory const& makeView)
    : m_platform(std::move(platform))
    , m_content(makeContent(m_platform))
    , m_approvalStatus(localizedString(QStringLiteral("permissions.waiting")))
{
    // The view comes last because its factory receives this controller and may already read the
    // content and the status text.
    m_view = makeView(*this);
}

AppControlPermissionController::~AppControlPermissionController() = default;

AppControlPermissionController& AppControlPermissionController::shared()
{
    auto& controller = sharedController();
    if (!controller) {
        if (!sharedMaker()) {
            std::fputs("The permission window was asked for before the application set it up\n", stderr);
            std::abort();
        }
        controller = sharedMaker()();
    }
    return *controller;
}

void AppControlPermissionController::setSharedMaker(Maker maker) { sharedMaker() = std::move(maker); }

// The maker stays installed, so a later call of shared would build a new controller.
void AppControlPermissionController::resetShared() { sharedController().reset(); }

AppControlPermissionController::Session AppControlPermissionController::sessionOf(QProcessEnvironment const& environment)
{
    // An explicit "x11" wins even when WAYLAND_DISPLAY is set. With type "tty", a WAYLAND_DISPLAY
    // of "wayland-0" gives wayland, and without that variable the answer is x11.
    auto type = environment.value(QStringLiteral("XDG_SESSION_TYPE")).trimmed().toLower();
    if (type == u"x11")
        return Session::x11;
    if (type == u"wayland" || !environment.value(QStringLiteral("WAYLAND_DISPLAY")).isEmpty())
        return Session::wayland;
    return Session::x11;
}

QString AppControlPermissionController::applicationName(Bundle const& bundle)
{
    for (auto key : {QStringLiteral("CFBundleDisplayName"), QStringLiteral("CFBundleName")}) {
        auto value = bundle.infoValue(key);
        // A value of another type is passed over, not converted, so the next key or the fixed name
        // is used.
        if (value.typeId() == QMetaType::QString)
            return value.toString();
    }
    return QStringLiteral("Brimvale Orlune");
}

AppControlPermissionController::Content AppControlPermissionController::makeContent(Platform const& platform)
{
    bool x11 = platform.session == Session::x11;
    auto name = applicationName(platform.bundle);
    Content content;
    content.windowTitle = localizedString(QStringLiteral("permissions.windowTitle"));
    content.heading = localizedString(QStringLiteral("permissions.heading"));
    content.introduction = localizedString(QStringLiteral("permissions.introduction"));
    content.steps[0] = {QStringLiteral("1"), localizedString(QStringLiteral("permissions.settingsStep")),
        x11 ? localizedString(QStringLiteral("permissions.modernSettings"))
            : localizedString(QStringLiteral("permissions.olderSettings"))};
    content.steps[1] = {QStringLiteral("2"), localizedString(QStringLiteral("permissions.chooseStep")),
        x11 ? localizedPermissionsChooseApplication(name) : localizedPermissionsChooseOlderApplication(name)};
    content.steps[2] = {QStringLiteral("3"), localizedString(QStringLiteral("permissions.returnStep")),
        x11 ? localizedString(QStringLiteral("permissions.temporaryApproval"))
            : localizedString(QStringLiteral("permissions.returnInstructions"))};
    content.note = x11 ? localizedString(QStringLiteral("permissions.modernNote"))
                       : localizedString(QStringLiteral("permissions.olderNote"));
    content.closeButton = localizedString(QStringLiteral("common.close"));
    content.checkAgainButton = localizedString(QStringLiteral("permissions.checkAgain"));
    content.showAppButton = localizedString(QStringLiteral("permissions.showApp"));
    content.openSettingsButton = localizedString(QStringLiteral("permissions.openSettings"));
    // Follows from whether a handler was supplied, the same test openSettings makes before calling
    // it.
    content.canOpenSettings = bool(platform.openAccessibilitySettings);
    return content;
}

bool AppControlPermissionController::isTrusted() { return m_platform.accessibility.isProcessTrusted(); }

void AppControlPermissionController::refreshApprovalStatus()
{
    m_approvalStatus = isTrusted() ? localizedString(QStringLiteral("permissions.approved"))
                                   : localizedString(QStringLiteral("permissions.waiting"));
    // The view is still null while the constructor's factory runs; the text is then just stored.
    if (m_view)
        m_view->setApprovalStatus(m_approvalStatus);
}

void AppControlPermissionController::present()
{
    // Must be noted before watching starts: checkApproval compares against it, so guidance opened
    // while trust already exists is not closed by the first tick.
    m_wasTrustedAtPresentation = isTrusted();
    refreshApprovalStatus();
    if (m_view)
        m_view->showInFront();
    // Presenting again while the window is open would otherwise leave the former timer running
    // until it is replaced.
    if (m_approvalTimer)
        m_approvalTimer->invalidate();
    // The timer lives inside the controller, so a tick never outlives it.
    m_approvalTimer = m_platform.scheduler.startTimer(approvalCheckInterval, true, [this] { checkApproval(); });
}

void AppControlPermissionController::checkApproval()
{
    refreshApprovalStatus();
    // Trust held at presentation keeps the window open; false then and true now closes it.
    if (isTrusted() && !m_wasTrustedAtPresentation)
        closeGuidance();
}

void AppControlPermissionController::closeGuidance()
{
    if (m_view)
        m_view->close();
}

void AppControlPermissionController::checkAgain()
{
    refreshApprovalStatus();
    // Unlike a tick, the user's own request closes the window even if trust was there from the
    // start.
    if (isTrusted())
        closeGuidance();
}

void AppControlPermissionController::showApplication()
{
    if (m_platform.revealApplication)
        m_platform.revealApplication();
}

void AppControlPermissionController::openSettings()
{
    if (m_platform.openAccessibilitySettings)
        m_platform.openAccessibilitySettings();
}

void AppControlPermissionController::windowWillClose()
{
    // Nothing is being watched before the first present or after an earlier close, so repeated
    // notices do no harm.
    if (!m_approvalTimer)
        return;
    m_approvalTimer->invalidate();
    // The tick that closed the window may still be running inside this timer: let the
    // handle go on a later turn.
    std::shared_ptr<Timer> retired = std::move(m_approvalTimer);
    // The posted function does no work; its copy of the pointer keeps the timer alive until then.
    // The move has emptied m_approvalTimer, so isWatching already answers false.
    m_platform.scheduler.post([retired] { });
}
