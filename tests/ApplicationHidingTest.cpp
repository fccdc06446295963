#include "platform/ui/ApplicationHiding.h"

#include "app/ui/StatusBarTextFieldAlert.h"
#include "platform/ui/QtAlerts.h"
#include "platform/ui/QtSavePanel.h"
#include "preferences/ui/SettingControls.h"
#include "support/InMemoryDesktop.h"

#include <QApplication>
#include <QDialog>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Windows of the program: those on the list are its own, the others stand for the tray
// icon, a trigger icon and the clip bar.
struct Windows {
    std::vector<std::unique_ptr<QWidget>> own;
    std::vector<std::unique_ptr<QWidget>> others;

    QWidget& add(bool isOwn, Qt::WindowFlags flags = Qt::Window)
    {
        auto& list = isOwn ? own : others;
        list.push_back(std::make_unique<QWidget>(nullptr, flags));
        list.back()->show();
        return *list.back();
    }
    ApplicationHiding::OwnWindows list()
    {
        return [this] {
            std::vector<QWidget*> windows;
            for (auto const& window : own)
                if (window)
                    windows.push_back(window.get());
            return windows;
        };
    }
};

}

// The hide takes the program's own windows and nothing else; the next unhide shows, in one
// step, what it took. Hidden as widgets, the windows also come back with a plain show.
TEST(ApplicationHiding, TakesOnlyTheOwnWindowsAndBringsThemBackInOneStep)
{
    Windows windows;
    auto& browser = windows.add(true);
    auto& preferences = windows.add(true);
    auto& notShown = windows.add(true);
    notShown.hide();
    windows.add(false); // a tray icon takes the focus like any window
    windows.add(false, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus);

    ApplicationHiding hiding(windows.list());
    ASSERT_TRUE(hiding.hide());
    EXPECT_TRUE(hiding.isHidden());
    EXPECT_TRUE(browser.isHidden());
    EXPECT_TRUE(preferences.isHidden());
    for (auto const& other : windows.others)
        EXPECT_TRUE(other->isVisible()) << "never what is not the program's own window";

    hiding.unhide();
    EXPECT_FALSE(hiding.isHidden());
    EXPECT_TRUE(browser.isVisible());
    EXPECT_TRUE(preferences.isVisible());
    EXPECT_TRUE(notShown.isHidden()) << "only what the hide took comes back";

    hiding.hide();
    browser.show();
    EXPECT_TRUE(browser.isVisible()) << "a window hidden as a widget shows again without the unhide";
}

// A window the program closes or hides while stepped aside stays so at the unhide (the notice
// of a missing tray closes itself when a tray appears); one it shows again, or destroys, is
// left as it is.
TEST(ApplicationHiding, AWindowClosedOrHiddenWhileSteppedAsideStaysSo)
{
    struct Case {
        char const* name;
        std::function<void(std::unique_ptr<QWidget>&)> meanwhile;
        bool shownAfter;
    };
    Case const cases[] = {
        {"closed", [](auto& window) { window->close(); }, false},
        {"hidden", [](auto& window) { window->hide(); }, false},
        {"shown and hidden again",
            [](auto& window) {
                window->show();
                window->hide();
            },
            false},
        {"shown", [](auto& window) { window->show(); }, true},
        {"left alone", [](auto&) {}, true},
        {"destroyed", [](auto& window) { window.reset(); }, false},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        Windows windows;
        windows.add(true);
        auto& bystander = windows.add(true);
        ApplicationHiding hiding(windows.list());
        ASSERT_TRUE(hiding.hide());
        c.meanwhile(windows.own.front());
        hiding.unhide();
        EXPECT_EQ(windows.own.front() && windows.own.front()->isVisible(), c.shownAfter);
        EXPECT_TRUE(bystander.isVisible()) << "the others come back all the same";
    }
}

// A modal alert, sheet or panel would end unanswered if hidden: while one of the program's is
// up the hide takes nothing and says so, and the window stays until it is answered.
TEST(ApplicationHiding, WhileAModalWindowIsUpNothingIsTaken)
{
    InMemoryDesktop desktop;
    SettingControls controls(desktop.prefs);
    struct Case {
        char const* name;
        // Runs the window; calls `whileUp` once it shows.
        std::function<void(QWidget& parent, std::function<void()> const& whileUp)> run;
    };
    Case const cases[] = {
        {"alert",
            [](QWidget&, auto const& whileUp) {
                QTimer::singleShot(0, whileUp);
                QtAlerts().runModal({QStringLiteral("Reset?"), {}, {QStringLiteral("Reset"), QStringLiteral("Cancel")}, 1});
            }},
        {"text field alert",
            [](QWidget&, auto const& whileUp) {
                QTimer::singleShot(0, whileUp);
                runTextFieldAlert({QStringLiteral("New archive"), {}, {QStringLiteral("Create"), QStringLiteral("Cancel")}, 1},
                    QStringLiteral("Name"));
            }},
        {"save panel",
            [](QWidget&, auto const& whileUp) {
                QTimer::singleShot(0, whileUp);
                QtSavePanel().run({QStringLiteral("clip.txt"), QStringLiteral("text/plain")});
            }},
        {"colour picker",
            [&controls](QWidget&, auto const& whileUp) {
                std::unique_ptr<QToolButton> well(controls.colorWell([] { return QColor(Qt::red); }, [](QColor const&) {}));
                QTimer::singleShot(0, whileUp);
                well->click();
            }},
        {"sheet of a window",
            [](QWidget& parent, auto const& whileUp) {
                QDialog sheet(&parent);
                sheet.setWindowModality(Qt::WindowModal);
                sheet.open();
                whileUp();
            }},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        Windows windows;
        auto& browser = windows.add(true);
        ApplicationHiding hiding(windows.list());
        bool checked = false;
        c.run(browser, [&] {
            QDialog* shown = nullptr;
            for (auto* widget : QApplication::topLevelWidgets())
                if (auto* dialog = qobject_cast<QDialog*>(widget); dialog && dialog->isVisible())
                    shown = dialog;
            if (!shown)
                return;
            checked = true;
            EXPECT_EQ(QApplication::activeModalWidget(), shown) << "taken for a modal window";
            EXPECT_FALSE(hiding.hide());
            EXPECT_FALSE(hiding.isHidden());
            EXPECT_TRUE(shown->isVisible()) << "not ended";
            EXPECT_TRUE(browser.isVisible());
            shown->reject();
        });
        EXPECT_TRUE(checked) << "it showed";
        EXPECT_TRUE(hiding.hide()) << "once it has ended";
        EXPECT_TRUE(browser.isHidden());
    }
}
