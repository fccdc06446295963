#include "platform/ui/ApplicationHiding.h"

#include <QApplication>
#include <QDialog>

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

// A modal alert, sheet or panel would end unanswered if hidden: while one is up the hide takes
// nothing and says so.
TEST(ApplicationHiding, WhileAModalWindowIsUpNothingIsTaken)
{
    for (auto modality : {Qt::ApplicationModal, Qt::WindowModal}) {
        SCOPED_TRACE(modality);
        Windows windows;
        auto& browser = windows.add(true);
        QDialog alert(&browser);
        alert.setWindowModality(modality);
        bool ended = false;
        QObject::connect(&alert, &QDialog::finished, [&] { ended = true; });
        alert.open();
        ApplicationHiding hiding(windows.list());
        EXPECT_FALSE(hiding.hide());
        EXPECT_FALSE(hiding.isHidden());
        EXPECT_TRUE(alert.isVisible());
        EXPECT_TRUE(browser.isVisible());
        EXPECT_FALSE(ended);

        alert.accept();
        EXPECT_TRUE(hiding.hide()) << "once the alert has ended";
        EXPECT_TRUE(browser.isHidden());
    }
}
