/*
 * Checks the X11 workspace, keyboard and accessibility classes against real windows and real input
 * on a private server. Each test acts from outside through the desktop helper, with zenity fields,
 * a bare window or xdotool input, and compares what the classes report with what was done. The
 * fixture's tests call start first and stop if it left no desktop.
 */
#include "InputDesktop.h"

#include "platform/x11/X11Accessibility.h"
#include "platform/x11/X11InputConnection.h"
#include "platform/x11/X11KeyEvents.h"
#include "platform/x11/X11Workspace.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

// Members are destroyed in reverse order, so the workspace and the connection go before the
// desktop whose server they talk to. Keep the desktop first.
struct InputWorkspace : ::testing::Test {
    std::unique_ptr<InputDesktop> desktop;
    std::shared_ptr<X11InputConnection> connection;
    std::unique_ptr<X11Workspace> workspace;

    // A skip or a failed assertion in here leaves only this function, not the test that called it.
    // That is why each test checks the desktop again before going on.
    void start(XServerFixture::Options options = {})
    {
        desktop = InputDesktop::start(options);
        if (!desktop)
            GTEST_SKIP() << "Xvfb, openbox, xdotool, zenity or xclip missing";
        connection = X11InputConnection::open(desktop->x->display());
        ASSERT_TRUE(connection);
        // The index of desktop entries is empty, so the names the tests expect cannot come from
        // entries installed on the machine.
        workspace = std::make_unique<X11Workspace>(connection, DesktopEntryIndex {});
    }
};

}

TEST_F(InputWorkspace, FrontmostApplicationIsNamedWithItsProcess)
{
    start();
    if (!desktop)
        return;
    auto receiver = desktop->startReceiver(QStringLiteral("Receiver A"));
    ASSERT_TRUE(receiver);
    auto front = workspace->frontmostApplication();
    ASSERT_TRUE(front);
    EXPECT_EQ(front->bundleIdentifier, QStringLiteral("Zenity"));
    EXPECT_EQ(front->processIdentifier, receiver->process->processId());
    EXPECT_EQ(front->handle, receiver->window);
    // With no desktop entry to name the application, the window title is expected as its name.
    EXPECT_EQ(front->localizedName, QStringLiteral("Receiver A"));
    auto running = workspace->runningApplications();
    // The process must be listed exactly once, neither missing nor repeated.
    EXPECT_EQ(std::ranges::count_if(running, [&](auto const& a) { return a.processIdentifier == front->processIdentifier; }), 1);
}

TEST_F(InputWorkspace, ActivationBringsTheWindowBackAndFailsForAVanishedOne)
{
    start();
    if (!desktop)
        return;
    auto a = desktop->startReceiver(QStringLiteral("Receiver A"));
    ASSERT_TRUE(a);
    // Taken while A is still in front; once B opens, the same call would describe B.
    auto appA = workspace->frontmostApplication();
    auto b = desktop->startReceiver(QStringLiteral("Receiver B"));
    ASSERT_TRUE(b);
    ASSERT_EQ(workspace->frontmostApplication()->handle, b->window);

    EXPECT_TRUE(workspace->activate(*appA));
    EXPECT_EQ(desktop->activeWindow(), a->window);
    EXPECT_FALSE(workspace->isTerminated(*appA));

    // kill() returns before the process and its window are gone, so the end is polled for, and
    // activation is tried only after that.
    a->process->kill();
    ASSERT_TRUE(XServerFixture::waitUntil([&] { return workspace->isTerminated(*appA); }, 5s));
    EXPECT_FALSE(workspace->activate(*appA));
}

TEST_F(InputWorkspace, WindowThatNamesNothingIsStillAnApplication)
{
    start();
    if (!desktop)
        return;
    auto bare = OwnWindow::create(desktop->x->display(), false);
    ASSERT_TRUE(bare);
    ASSERT_TRUE(XServerFixture::waitUntil(
        [&] {
            // Activation is repeated inside the poll because create returns without waiting for
            // the window to be mapped, and a first attempt may come too early.
            desktop->xdotool({QStringLiteral("windowactivate"), QString::number(bare->window())});
            return desktop->activeWindow() == bare->window();
        },
        5s));
    auto front = workspace->frontmostApplication();
    // The window still counts as an application; only its identifier and process id are empty, as
    // it carries neither WM_CLASS nor _NET_WM_PID.
    ASSERT_TRUE(front);
    EXPECT_FALSE(front->bundleIdentifier);
    EXPECT_FALSE(front->processIdentifier);
}

TEST_F(InputWorkspace, KeyboardStateFollowsTheKeysHeld)
{
    start();
    if (!desktop)
        return;
    X11KeyEvents keys(connection);
    EXPECT_EQ(keys.modifierFlags(), 0u);
    // The keys stay down after xdotool exits, until the keyup below. Control is reported as
    // command and Alt as option, and the equality also rules out any further modifier.
    desktop->xdotool({QStringLiteral("keydown"), QStringLiteral("ctrl+alt")});
    EXPECT_EQ(keys.modifierFlags(), ModifierFlag::command | ModifierFlag::option);
    EXPECT_TRUE(keys.isKeyDown(VirtualKey::leftCommand));
    EXPECT_FALSE(keys.isKeyDown(VirtualKey::rightCommand));
    desktop->xdotool({QStringLiteral("keyup"), QStringLiteral("ctrl+alt")});
    EXPECT_EQ(keys.modifierFlags(), 0u);
    desktop->xdotool({QStringLiteral("mousedown"), QStringLiteral("1")});
    EXPECT_NE(keys.pressedMouseButtons(), 0u);
    desktop->xdotool({QStringLiteral("mouseup"), QStringLiteral("1")});
    EXPECT_EQ(keys.pressedMouseButtons(), 0u);
}

TEST_F(InputWorkspace, WithoutXTestNothingIsTrustedAndNoKeyIsSent)
{
    // The server runs without the extension that synthetic input depends on, so this test opens no
    // text field and sends no keys through xdotool.
    start({.serverArguments = {QStringLiteral("-extension"), QStringLiteral("XTEST")}});
    if (!desktop)
        return;
    X11Accessibility accessibility(connection);
    EXPECT_FALSE(accessibility.isProcessTrusted());
    EXPECT_TRUE(accessibility.missing().contains(QStringLiteral("XTest")));
    X11KeyEvents keys(connection);
    // Capturing starts just before the keystroke, so the text searched below comes from this
    // attempt. GetCapturedStdout ends the capture.
    testing::internal::CaptureStdout();
    EXPECT_FALSE(keys.postKeystroke(VirtualKey::v, ModifierFlag::command));
    EXPECT_NE(testing::internal::GetCapturedStdout().find("no XTest"), std::string::npos);
}

// The counterpart of the test above: with the server's default extensions nothing may be missing,
// and a failure prints what is. It needs no workspace, so it opens its own connection without the
// fixture.
TEST(InputAccessibility, TrustedOnAnOrdinaryServer)
{
    auto desktop = InputDesktop::start();
    if (!desktop)
        GTEST_SKIP();
    X11Accessibility accessibility(X11InputConnection::open(desktop->x->display()));
    EXPECT_TRUE(accessibility.isProcessTrusted()) << accessibility.missing().toStdString();
}
