/*
 * Runs the application as a child process with no display it can use, once with DISPLAY unset and
 * once with it naming a display, and checks that it ends by itself with a failure code and a
 * message on standard output.
 */
#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

TEST(StartWithoutDisplay, ExitsWithAClearMessage)
{
    struct Case {
        char const* name;
        char const* display;
    };
    Case const cases[] = {
        { "no DISPLAY", nullptr },
        { "a display nobody serves", ":9917" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // A value inherited from the session that runs the tests could give the app a display or
        // another Qt platform.
        environment.remove(QStringLiteral("DISPLAY"));
        environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
        environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
        if (c.display)
            environment.insert(QStringLiteral("DISPLAY"), QString::fromLatin1(c.display));
        QProcess app;
        app.setProcessEnvironment(environment);
        app.start(QStringLiteral(ORLUNE_APP_PATH), {});
        ASSERT_TRUE(app.waitForFinished(10000));
        EXPECT_EQ(app.exitStatus(), QProcess::NormalExit);
        EXPECT_NE(app.exitCode(), 0);
        EXPECT_TRUE(app.readAllStandardOutput().contains("needs an X11 display"));
    }
}
