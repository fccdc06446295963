/*
 * Drives the permission window through its controller on a hand-moved clock, with a trust flag the
 * tests switch, and checks what the user would see. A controller is built with make(), presented,
 * and its window is then looked up by object name among the application's top-level widgets. The
 * window lives as long as its controller, so one controller has to be gone before the next is
 * made, or the lookup could find the wrong window. Trust is noticed in two ways: by the
 * controller's own watching as the clock moves, and by the Check Again button.
 */
#include "app/AppControlPermissionController.h"
#include "app/ui/AppControlPermissionWindow.h"
#include "platform/MainBundle.h"
#include "platform/StringCatalog.h"

#include "support/DarkPalette.h"
#include "support/InMemoryAccessibility.h"
#include "support/ManualScheduler.h"

#include <QApplication>
#include <QDir>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

namespace {

struct PermissionWindowFixture : ::testing::Test {
    ManualScheduler scheduler;
    InMemoryAccessibility accessibility;
    MainBundle bundle {QVariantMap {{QStringLiteral("CFBundleDisplayName"), QStringLiteral("Orlune")}}};
    int settingsOpened = 0;

    std::unique_ptr<AppControlPermissionController> make(bool withSettings)
    {
        AppControlPermissionController::Platform platform {accessibility, scheduler, bundle,
            AppControlPermissionController::Session::x11, [] { }, {}};
        // Without this the hook stays empty; the window then hides its settings button and Return
        // does nothing.
        if (withSettings)
            platform.openAccessibilitySettings = [this] { ++settingsOpened; };
        return std::make_unique<AppControlPermissionController>(std::move(platform), AppControlPermissionWindow::makeView);
    }

    // Returns the first match, or null when no such window exists, which is also how a test sees
    // that the window was destroyed.
    static QWidget* window()
    {
        for (auto widget : QApplication::topLevelWidgets()) {
            if (widget->objectName() == u"AppControlPermissionWindow")
                return widget;
        }
        return nullptr;
    }

    static void press(QWidget& target, Qt::Key key)
    {
        // sendEvent hands the key straight to the target and returns after it was handled, so the
        // result can be checked on the next line without running an event loop.
        QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier);
        QApplication::sendEvent(&target, &event);
    }
};

}

TEST_F(PermissionWindowFixture, ShowsTheStatusAndClosesItselfWhenTrustArrives)
{
    accessibility.trusted = false;
    auto controller = make(false);
    auto shown = window();
    ASSERT_NE(shown, nullptr);
    EXPECT_FALSE(shown->isVisible()) << "made with the controller, shown only when presented";
    EXPECT_EQ(shown->windowTitle(), localizedString(QStringLiteral("permissions.windowTitle")));

    controller->present();
    EXPECT_TRUE(shown->isVisible());
    auto status = shown->findChild<QLabel*>(QStringLiteral("approvalStatus"));
    ASSERT_NE(status, nullptr);
    EXPECT_EQ(status->text(), localizedString(QStringLiteral("permissions.waiting")));

    // Nothing tells the controller about the change; one second of clock time is enough for its
    // watching to notice. The status label can still be read afterwards because the window is
    // hidden, not destroyed.
    accessibility.trusted = true;
    scheduler.advance(1.0);
    EXPECT_FALSE(shown->isVisible());
    EXPECT_EQ(status->text(), localizedString(QStringLiteral("permissions.approved")));
    EXPECT_FALSE(controller->isWatching());

    controller.reset();
    EXPECT_EQ(window(), nullptr) << "the window goes with its controller";
}

TEST_F(PermissionWindowFixture, EveryTextFitsAndTheWindowIsNeverShorterThanTheLeast)
{
    auto controller = make(true);
    controller->present();
    auto shown = window();
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->width(), 700);
    EXPECT_GE(shown->height(), 540);
    EXPECT_EQ(shown->minimumSize(), shown->maximumSize()) << "not resizable";
    for (auto button : shown->findChildren<QPushButton*>()) {
        // A button may sit inside nested widgets, so its lower edge is converted to window
        // coordinates before it is compared with the window's height.
        auto bottom = button->mapTo(shown, QPoint(0, button->height())).y();
        EXPECT_LE(bottom, shown->height()) << qPrintable(button->text());
    }
    for (auto label : shown->findChildren<QLabel*>()) {
        // heightForWidth gives a useful answer for wrapping labels; a label shorter than that
        // would cut off its last lines.
        if (label->wordWrap()) {
            EXPECT_GE(label->height(), label->heightForWidth(label->width())) << qPrintable(label->text());
        }
    }
}

TEST_F(PermissionWindowFixture, ButtonsAndKeysReachTheController)
{
    struct Case {
        bool withSettings;
        Qt::Key key;
        bool closes;
        int settingsOpened;
    };
    Case const cases[] = {
        {true, Qt::Key_Escape, true, 0},
        {true, Qt::Key_Return, false, 1},
        {false, Qt::Key_Return, false, 0},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(testing::Message() << c.withSettings << " key " << c.key);
        // The counter belongs to the fixture and would otherwise carry one row's opening into the
        // next.
        settingsOpened = 0;
        accessibility.trusted = false;
        auto controller = make(c.withSettings);
        controller->present();
        auto shown = window();
        ASSERT_NE(shown, nullptr);
        shown->activateWindow();
        QApplication::setActiveWindow(shown);
        auto openSettings = shown->findChild<QPushButton*>(QStringLiteral("openSettingsButton"));
        EXPECT_EQ(openSettings->isVisible(), c.withSettings);

        press(*shown, c.key);
        EXPECT_EQ(shown->isVisible(), !c.closes);
        EXPECT_EQ(controller->isWatching(), !c.closes);
        EXPECT_EQ(settingsOpened, c.settingsOpened);
    }
}

TEST_F(PermissionWindowFixture, CheckAgainButtonClosesOnceTrusted)
{
    accessibility.trusted = false;
    auto controller = make(false);
    controller->present();
    auto shown = window();
    auto checkAgain = shown->findChild<QPushButton*>(QStringLiteral("checkAgainButton"));
    // The clock is not moved in this test, so the close further down comes from the click and not
    // from the periodic watching. This first click, still without trust, must leave the window
    // open.
    checkAgain->click();
    EXPECT_TRUE(shown->isVisible());
    accessibility.trusted = true;
    checkAgain->click();
    EXPECT_FALSE(shown->isVisible());
    EXPECT_FALSE(controller->isWatching());
}

// The same texts stand whether or not keystrokes can be sent; only the status line tells
// which. Pictures of both, in a light and a dark palette.
TEST_F(PermissionWindowFixture, OnlyTheStatusLineTellsWhetherKeystrokesCanBeSent)
{
    QDir().mkpath(QStringLiteral(ORLUNE_BINARY_DIR "/screenshots"));
    // The palette is application-wide, so it is put back at the end for the tests that follow.
    auto original = QApplication::palette();
    for (auto [name, palette] : {std::pair {"light", original}, std::pair {"dark", darkPalette()}}) {
        QApplication::setPalette(palette);
        // Indexed by the trust flag: false fills texts[0] and true fills texts[1].
        QStringList texts[2];
        for (bool trusted : {false, true}) {
            accessibility.trusted = trusted;
            auto controller = make(true);
            controller->present();
            auto shown = window();
            ASSERT_NE(shown, nullptr);
            auto* status = shown->findChild<QLabel*>(QStringLiteral("approvalStatus"));
            ASSERT_NE(status, nullptr);
            EXPECT_EQ(status->text(), localizedString(trusted ? QStringLiteral("permissions.approved") : QStringLiteral("permissions.waiting")));
            for (auto* label : shown->findChildren<QLabel*>())
                if (label != status)
                    texts[trusted] << label->text();
            EXPECT_TRUE(shown->grab().save(QStringLiteral(ORLUNE_BINARY_DIR "/screenshots/permission-window-%1-%2-offscreen.png")
                                               .arg(QLatin1String(trusted ? "trusted" : "untrusted"), QLatin1String(name))));
        }
        EXPECT_EQ(texts[0], texts[1]);
    }
    QApplication::setPalette(original);
}
