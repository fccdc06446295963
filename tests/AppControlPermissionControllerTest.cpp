/*
 * Checks the window that asks for accessibility permission: when it opens, what it says and when
 * it closes by itself. The fixture's make builds a controller over an in-memory accessibility
 * state and a manual scheduler, and the controller makes a recording view when it needs one. A
 * test sets `trusted`, presents, advances the time and reads the view's list of status texts.
 * Closing the view reports back to the controller, and that ends the poll. The tests on texts and
 * sessions need no window and call the controller's content or static functions.
 */
#include "app/AppControlPermissionController.h"
#include "model/FormatHelpers.h"
#include "platform/MainBundle.h"
#include "platform/StringCatalog.h"

#include "support/InMemoryAccessibility.h"
#include "support/ManualScheduler.h"

#include <gtest/gtest.h>

namespace {

using Session = AppControlPermissionController::Session;

// Behaves as a window does: closing it, by anyone, tells the controller.
struct RecordingView final : AppControlPermissionView {
    explicit RecordingView(AppControlPermissionController& controller) : controller(controller) { }
    void setApprovalStatus(QString const& text) override { statuses.push_back(text); }
    void showInFront() override
    {
        visible = true;
        ++shows;
    }
    void close() override
    {
        visible = false;
        // The report goes out whoever closes the view, so when the controller calls close it is
        // entered again before that call returns.
        controller.windowWillClose();
    }

    AppControlPermissionController& controller;
    std::vector<QString> statuses;
    bool visible = false;
    int shows = 0;
};

// Looked up during static initialisation, so the string catalog has to work before main runs.
QString const waiting = localizedString(QStringLiteral("permissions.waiting"));
QString const approved = localizedString(QStringLiteral("permissions.approved"));

struct PermissionFixture : ::testing::Test {
    ManualScheduler scheduler;
    InMemoryAccessibility accessibility;
    MainBundle bundle {QVariantMap {{QStringLiteral("CFBundleDisplayName"), QStringLiteral("Orlune")}}};
    // Points at the view made last, which its controller owns; it must not be used once that
    // controller is gone.
    RecordingView* view = nullptr;
    int viewsMade = 0;
    int reveals = 0;
    int settingsOpened = 0;

    ~PermissionFixture() override
    {
        // The shared controller and its maker refer to this fixture. The destructor's body runs
        // before the members are destroyed, so the controller still finds its scheduler and
        // accessibility state as it goes, and no maker is left for the next test.
        AppControlPermissionController::resetShared();
        AppControlPermissionController::setSharedMaker({});
    }

    std::unique_ptr<AppControlPermissionController> make(Session session = Session::x11, bool withSettings = false)
    {
        // The last entry, the action that opens the settings, starts out empty;
        // content().canOpenSettings depends on whether it is filled in.
        AppControlPermissionController::Platform platform {accessibility, scheduler, bundle, session,
            [this] { ++reveals; }, {}};
        if (withSettings)
            platform.openAccessibilitySettings = [this] { ++settingsOpened; };
        return std::make_unique<AppControlPermissionController>(std::move(platform), [this](auto& controller) {
            ++viewsMade;
            auto made = std::make_unique<RecordingView>(controller);
            view = made.get();
            return made;
        });
    }
};

}

TEST_F(PermissionFixture, ClosesWithinASecondOfTrustArriving)
{
    accessibility.trusted = false;
    auto controller = make();
    controller->present();
    EXPECT_TRUE(view->visible);
    EXPECT_EQ(view->statuses.back(), waiting);

    scheduler.advance(3.0);
    EXPECT_TRUE(view->visible);
    EXPECT_EQ(view->statuses.size(), 4u) << "one refresh at presentation, then one a second";
    EXPECT_EQ(view->statuses.back(), waiting);

    scheduler.advance(0.4);
    // Trust arrives at 3.4 seconds, between two checks. At 3.9 nothing has been noticed yet; the
    // check at 4.0 sets the approved text first and then closes the window.
    accessibility.trusted = true;
    scheduler.advance(0.5);
    EXPECT_TRUE(view->visible) << "no check before the next whole second";
    scheduler.advance(0.1);
    EXPECT_FALSE(view->visible);
    EXPECT_EQ(view->statuses.back(), approved);
    EXPECT_FALSE(controller->isWatching());

    auto refreshes = view->statuses.size();
    scheduler.advance(10.0);
    EXPECT_EQ(view->statuses.size(), refreshes) << "the poll ends with the window";
}

TEST_F(PermissionFixture, PresentedWhileTrustedStaysUntilClosed)
{
    accessibility.trusted = true;
    auto controller = make();
    controller->present();
    // Five polls find trust and none closes the window: the poll acts on trust that was missing at
    // presentation and came later. Somebody who opens the window with permission already given can
    // so read it in peace.
    scheduler.advance(5.0);
    EXPECT_TRUE(view->visible);
    EXPECT_EQ(view->statuses.back(), approved);
    EXPECT_TRUE(controller->wasTrustedAtPresentation());

    view->close();
    EXPECT_FALSE(controller->isWatching());
}

TEST_F(PermissionFixture, CheckAgainClosesOnlyOnceTrusted)
{
    // A check asked for by the user looks only at the present state. Unlike the poll it also
    // closes a window that was presented while trusted, as the third row shows. While the window
    // stays open the poll goes on.
    struct Case {
        bool trustedAtPresentation;
        bool trustedAtCheck;
        bool staysOpen;
        QString status;
    };
    Case const cases[] = {
        {false, false, true, waiting},
        {false, true, false, approved},
        {true, true, false, approved},
        {true, false, true, waiting},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(testing::Message() << c.trustedAtPresentation << " then " << c.trustedAtCheck);
        accessibility.trusted = c.trustedAtPresentation;
        auto controller = make();
        controller->present();
        accessibility.trusted = c.trustedAtCheck;
        controller->checkAgain();
        EXPECT_EQ(view->visible, c.staysOpen);
        EXPECT_EQ(view->statuses.back(), c.status);
        EXPECT_EQ(controller->isWatching(), c.staysOpen);
    }
}

TEST_F(PermissionFixture, PresentingAgainKeepsOneWindowAndRestartsThePoll)
{
    accessibility.trusted = false;
    auto controller = make();
    controller->present();
    scheduler.advance(0.6);
    controller->present();
    EXPECT_EQ(viewsMade, 1);
    EXPECT_EQ(view->shows, 2);

    accessibility.trusted = true;
    // The first presentation would have checked at 1.0 seconds. The second came at 0.6 and moved
    // that to 1.6, so at 1.1 the window is still open and at 1.6 it closes.
    scheduler.advance(0.5);
    EXPECT_TRUE(view->visible) << "the first presentation's schedule is gone";
    scheduler.advance(0.5);
    EXPECT_FALSE(view->visible);

    accessibility.trusted = false;
    controller->present();
    // Taken after presenting, so the refresh made by the presentation itself is left out and ten
    // seconds give exactly ten more. A poll left over from before would raise the number.
    auto before = view->statuses.size();
    scheduler.advance(10.0);
    EXPECT_EQ(view->statuses.size() - before, 10u) << "one poll, not one per presentation";
}

TEST_F(PermissionFixture, ClosingByTheUserStopsThePollUntilPresentedAgain)
{
    accessibility.trusted = false;
    auto controller = make();
    controller->present();
    scheduler.advance(1.5);
    view->close();
    accessibility.trusted = true;
    auto refreshes = view->statuses.size();
    scheduler.advance(5.0);
    EXPECT_EQ(view->statuses.size(), refreshes);

    // Presenting refreshes the text at once and starts a new poll. Trust was there at this
    // presentation, so the window stays open.
    controller->present();
    EXPECT_TRUE(view->visible);
    EXPECT_EQ(view->statuses.back(), approved);
    EXPECT_TRUE(controller->isWatching());
}

TEST_F(PermissionFixture, TheSessionChoosesTheStepTextsAndKeepsTheTitles)
{
    // The rows hold what differs by session: where the settings are, how to choose the
    // application, how to return, and the note. The three step titles are compared with the same
    // strings in both rounds.
    struct Case {
        Session session;
        char const* settings;
        QString choose;
        char const* returning;
        char const* note;
    };
    Case const cases[] = {
        {Session::x11, "permissions.modernSettings", localizedPermissionsChooseApplication(QStringLiteral("Orlune")),
            "permissions.temporaryApproval", "permissions.modernNote"},
        {Session::wayland, "permissions.olderSettings", localizedPermissionsChooseOlderApplication(QStringLiteral("Orlune")),
            "permissions.returnInstructions", "permissions.olderNote"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.settings);
        auto controller = make(c.session);
        auto const& content = controller->content();
        EXPECT_EQ(content.steps[0].title, localizedString(QStringLiteral("permissions.settingsStep")));
        EXPECT_EQ(content.steps[1].title, localizedString(QStringLiteral("permissions.chooseStep")));
        EXPECT_EQ(content.steps[2].title, localizedString(QStringLiteral("permissions.returnStep")));
        EXPECT_EQ(content.steps[0].text, localizedString(QString::fromLatin1(c.settings)));
        EXPECT_EQ(content.steps[1].text, c.choose);
        EXPECT_TRUE(content.steps[1].text.contains(u"Orlune"));
        EXPECT_EQ(content.steps[2].text, localizedString(QString::fromLatin1(c.returning)));
        EXPECT_EQ(content.note, localizedString(QString::fromLatin1(c.note)));
    }
}

TEST(PermissionTexts, ApplicationNameFallsBackFromDisplayNameToNameToTheFixedOne)
{
    // A value counts only if it is a string. The number 7 and the value true are passed over, not
    // turned into text, and the next name in line is used.
    struct Case {
        QVariantMap info;
        QString name;
    };
    auto const display = QStringLiteral("CFBundleDisplayName");
    auto const plain = QStringLiteral("CFBundleName");
    Case const cases[] = {
        {{{display, QStringLiteral("Shown")}, {plain, QStringLiteral("Plain")}}, QStringLiteral("Shown")},
        {{{plain, QStringLiteral("Plain")}}, QStringLiteral("Plain")},
        {{{display, 7}, {plain, QStringLiteral("Plain")}}, QStringLiteral("Plain")},
        {{{display, true}}, QStringLiteral("Brimvale Orlune")},
        {{}, QStringLiteral("Brimvale Orlune")},
    };
    for (auto const& c : cases)
        EXPECT_EQ(AppControlPermissionController::applicationName(MainBundle(c.info)), c.name);
}

TEST(PermissionTexts, SessionComesFromTheEnvironment)
{
    // A session type of x11 wins even with a Wayland display set, and the type is read without
    // regard to case. A display alone is enough for Wayland, but an empty one does not count. Null
    // leaves a variable unset, while "" sets it to the empty text.
    struct Case {
        char const* sessionType;
        char const* waylandDisplay;
        Session session;
    };
    Case const cases[] = {
        {"x11", "wayland-0", Session::x11},
        {"wayland", "", Session::wayland},
        {"Wayland", nullptr, Session::wayland},
        {nullptr, "wayland-0", Session::wayland},
        {"tty", "", Session::x11},
        {nullptr, nullptr, Session::x11},
    };
    for (auto const& c : cases) {
        // Starts out empty, so the session the tests themselves run in has no influence.
        QProcessEnvironment environment;
        if (c.sessionType)
            environment.insert(QStringLiteral("XDG_SESSION_TYPE"), QString::fromLatin1(c.sessionType));
        if (c.waylandDisplay)
            environment.insert(QStringLiteral("WAYLAND_DISPLAY"), QString::fromLatin1(c.waylandDisplay));
        EXPECT_EQ(AppControlPermissionController::sessionOf(environment), c.session)
            << (c.sessionType ? c.sessionType : "-") << " / " << (c.waylandDisplay ? c.waylandDisplay : "-");
    }
}

TEST_F(PermissionFixture, SettingsOpenOnlyWhereThereIsAPlaceToOpen)
{
    auto without = make(Session::x11, false);
    EXPECT_FALSE(without->content().canOpenSettings);
    // Without an action to call this must do nothing, whereas showing the application works in
    // either setup and is counted once.
    without->openSettings();
    without->showApplication();
    EXPECT_EQ(settingsOpened, 0);
    EXPECT_EQ(reveals, 1);

    auto with = make(Session::x11, true);
    EXPECT_TRUE(with->content().canOpenSettings);
    with->openSettings();
    EXPECT_EQ(settingsOpened, 1);
}

TEST_F(PermissionFixture, TheSharedControllerIsMadeOnceOnFirstUse)
{
    int made = 0;
    // Setting the maker makes nothing yet; the count is 1 only after the first call of shared().
    AppControlPermissionController::setSharedMaker([this, &made] {
        ++made;
        return make();
    });
    accessibility.trusted = false;
    auto& first = AppControlPermissionController::shared();
    EXPECT_EQ(made, 1);
    first.present();
    AppControlPermissionController::shared().present();
    EXPECT_EQ(&AppControlPermissionController::shared(), &first);
    EXPECT_EQ(made, 1);
    EXPECT_EQ(viewsMade, 1);
    EXPECT_EQ(view->shows, 2);

    AppControlPermissionController::resetShared();
    // The controllers use the fixture's scheduler, so a poll that outlived its controller would
    // show up here as pending work.
    scheduler.advance(5.0);
    EXPECT_EQ(scheduler.pendingCount(), 0u) << "the poll went with the controller";
}
