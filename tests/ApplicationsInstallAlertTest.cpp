/*
 * Puts real Qt message boxes on screen and answers them from a zero-delay timer. The modal call
 * returns only once the box is answered, so the answer has to be queued before the alert is
 * opened; it then runs inside the alert's own event loop.
 */
#include "move-to-applications/ApplicationsInstallPrompt.h"
#include "platform/MainBundle.h"
#include "platform/ui/QtAlerts.h"
#include "support/ShownMessageBox.h"
#include "support/DarkPalette.h"
#include "support/InMemoryUserDefaults.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QMessageBox>
#include <QPushButton>
#include <QStyle>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

// Answers the offer on screen: the check box as asked, then the button of that title.
void answerOnScreen(bool tick, QString const& button, QString const& screenshot = {})
{
    // The arguments are captured by copy because the lambda runs after this function has returned.
    QTimer::singleShot(0, [=] {
        auto box = shownBox();
        if (!box) {
            ADD_FAILURE() << "no alert on screen";
            return;
        }
        if (!box->checkBox()) {
            ADD_FAILURE() << "no check box";
        } else if (tick) {
            box->checkBox()->click();
        }
        if (!screenshot.isEmpty()) {
            QDir().mkpath(QStringLiteral(ORLUNE_BINARY_DIR "/screenshots"));
            box->grab().save(QStringLiteral(ORLUNE_BINARY_DIR "/screenshots/") + screenshot + QStringLiteral(".png"));
        }
        for (auto* candidate : box->buttons()) {
            if (candidate->text() == button)
                return candidate->click();
        }
        ADD_FAILURE() << "no button " << button.toStdString();
        // Ends the alert even when the button was not found; otherwise the modal call would keep
        // waiting and the test would hang.
        box->reject();
    });
}

}

// The offer's check box on the real alert: ticked and declined, the offer never comes back.
TEST(ApplicationsInstallAlert, TheTickedBoxOfADeclinedOfferIsRemembered)
{
    struct Case {
        bool tick;
        char const* button;
        bool remembered;
        QPalette palette;
        char const* screenshot;
    };
    Case const cases[] {
        {true, "Don't move — continue", true, QApplication::style()->standardPalette(), "move-offer-light"},
        {false, "Don't move — continue", false, darkPalette(), "move-offer-dark"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.screenshot);
        QApplication::setPalette(c.palette);
        QtAlerts alerts;
        InMemoryUserDefaults defaults;
        int moves = 0;
        // The comma expression counts the call and then returns true. Both cases decline the
        // offer, so the count has to stay 0.
        ApplicationsInstallPrompt prompt({alerts, defaults, {}, [&](ApplicationsInstallConfiguration const&) { return ++moves, true; }});
        answerOnScreen(c.tick, QString::fromUtf8(c.button), QString::fromLatin1(c.screenshot));
        prompt.show(ApplicationsInstallConfiguration::make(QStringLiteral("BrimvaleOrlune"), std::nullopt, std::nullopt,
            ApplicationsInstallStrictness::recommended, nullptr, MainBundle()),
            QStringLiteral("/home/user/Downloads/BrimvaleOrlune-1.0-x86_64.AppImage"));
        EXPECT_EQ(defaults.boolForKey(ApplicationsInstallPrompt::skipPromptKey(MainBundle().identifier())), c.remembered);
        EXPECT_EQ(moves, 0);
    }
    // The palette belongs to the whole application, so the standard one is put back for the tests
    // that follow.
    QApplication::setPalette(QApplication::style()->standardPalette());
}

TEST(ApplicationsInstallAlert, AnAlertWithoutACheckBoxTitleShowsNone)
{
    QTimer::singleShot(0, [] {
        auto box = shownBox();
        // A failed assertion here leaves only the lambda, not the test.
        ASSERT_TRUE(box);
        EXPECT_EQ(box->checkBox(), nullptr);
        box->buttons().front()->click();
    });
    QtAlerts alerts;
    // The single button, index 0, is also the cancel button, so the expected answer is 0.
    Alerts::Alert alert {.cancelButton = 0};
    alert.messageText = QStringLiteral("Plain");
    alert.buttons = {QStringLiteral("OK")};
    auto answer = alerts.runModalWithSuppression(alert);
    EXPECT_EQ(answer.button, 0);
    EXPECT_FALSE(answer.suppressed);
}
