#include "platform/StringCatalog.h"

#include "support/XServerFixture.h"

#include <QProcess>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace {

// The X windows whose title is exactly the given text.
QStringList windowsNamed(XServerFixture& x, QString const& title)
{
    auto found = x.run(QStringLiteral("xdotool"),
        {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
            QLatin1Char('^') + QRegularExpression::escape(title) + QLatin1Char('$')});
    return QString::fromUtf8(found.out).split(u'\n', Qt::SkipEmptyParts);
}

}

// Without XTest no keystroke can be sent: Orlune says so at start-up in its own window,
// which the keyboard closes like any other.
TEST(PermissionWindow, AppearsAtStartUpWhenTheServerLacksXTest)
{
    QString error;
    auto x = XServerFixture::start({.windowManager = true, .serverArguments = {QStringLiteral("-extension"), QStringLiteral("XTEST")}}, &error);
    ASSERT_TRUE(x) << qPrintable(error);
    auto& app = x->startBackground(QStringLiteral(ORLUNE_APP_PATH), {});
    auto const title = localizedString(QStringLiteral("permissions.windowTitle"));

    QStringList windows;
    EXPECT_TRUE(XServerFixture::waitUntil([&] { return !(windows = windowsNamed(*x, title)).isEmpty(); }, std::chrono::seconds(20)))
        << app.readAllStandardOutput().constData() << app.readAllStandardError().constData();
    ASSERT_EQ(windows.size(), 1);

    x->run(QStringLiteral("xdotool"), {QStringLiteral("windowactivate"), QStringLiteral("--sync"), windows.front()});
    x->run(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("--window"), windows.front(), QStringLiteral("Escape")});
    EXPECT_TRUE(XServerFixture::waitUntil([&] { return windowsNamed(*x, title).isEmpty(); }));
    EXPECT_EQ(app.state(), QProcess::Running) << "closing the window does not end the program";
}
