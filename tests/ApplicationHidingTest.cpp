#include "platform/ui/ApplicationHiding.h"

#include <QApplication>

#include <gtest/gtest.h>

#include <memory>

// The application's hide takes the windows that can hold the focus and leaves those that never
// take it (the trigger icons, the clip bar); the next unhide shows, in one step, what it took.
// Hidden as widgets, the windows also come back with a plain show.
TEST(ApplicationHiding, TakesTheFocusableWindowsAndBringsThemBackInOneStep)
{
    struct Case {
        char const* name;
        Qt::WindowFlags flags;
        bool withParent;
        bool hidden;
    };
    Case const cases[] = {
        {"browser", Qt::Window, false, true},
        {"sheet of the browser", Qt::Dialog, true, true},
        {"trigger icon", Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus, false, false},
        {"clip bar", Qt::Tool | Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint | Qt::WindowDoesNotAcceptFocus, false, false},
    };
    auto parent = std::make_unique<QWidget>();
    parent->show();
    std::vector<std::unique_ptr<QWidget>> windows;
    for (auto const& c : cases) {
        windows.push_back(std::make_unique<QWidget>(c.withParent ? parent.get() : nullptr, c.flags));
        windows.back()->show();
    }
    QWidget neverShown;
    auto dropped = std::make_unique<QWidget>();
    dropped->show();

    ApplicationHiding hiding;
    hiding.hide();
    EXPECT_TRUE(hiding.isHidden());
    for (std::size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(windows[i]->isHidden(), cases[i].hidden) << cases[i].name;
    dropped.reset();
    hiding.unhide();
    EXPECT_FALSE(hiding.isHidden());
    for (std::size_t i = 0; i < std::size(cases); ++i)
        EXPECT_TRUE(windows[i]->isVisible()) << cases[i].name;
    EXPECT_TRUE(parent->isVisible());
    EXPECT_TRUE(neverShown.isHidden()) << "only what the hide took comes back";

    hiding.hide();
    windows[0]->show();
    EXPECT_TRUE(windows[0]->isVisible()) << "a window hidden as a widget shows again without the unhide";
}
