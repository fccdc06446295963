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

// This process draws offscreen; the program under test must draw on the X server.
class OnScreenChildren {
public:
    OnScreenChildren() : m_saved(qgetenv("QT_QPA_PLATFORM")) { qunsetenv("QT_QPA_PLATFORM"); }
    ~OnScreenChildren()
    {
        if (!m_saved.isEmpty())
            qputenv("QT_QPA_PLATFORM", m_saved);
    }

private:
    QByteArray m_saved;
};

}

// Without XTest no keystroke can be sent: Orlune says so at start-up in its own window.
TEST(PermissionWindow, AppearsAtStartUpWhenTheServerLacksXTest)
{
    QString error;
    auto x = XServerFixture::start({.windowManager = true, .serverArguments = {QStringLiteral("-extension"), QStringLiteral("XTEST")}}, &error);
    ASSERT_TRUE(x) << qPrintable(error);
    OnScreenChildren onScreen;
    auto& app = x->startBackground(QStringLiteral(ORLUNE_APP_PATH), {});
    auto const title = localizedString(QStringLiteral("permissions.windowTitle"));

    QStringList windows;
    EXPECT_TRUE(XServerFixture::waitUntil([&] { return !(windows = windowsNamed(*x, title)).isEmpty(); }, std::chrono::seconds(20)))
        << app.readAllStandardOutput().constData() << app.readAllStandardError().constData();
    ASSERT_EQ(windows.size(), 1);

    auto geometry = QString::fromUtf8(x->run(QStringLiteral("xdotool"), {QStringLiteral("getwindowgeometry"), windows.front()}).out);
    auto size = QRegularExpression(QStringLiteral(R"(Geometry: (\d+)x(\d+))")).match(geometry);
    ASSERT_TRUE(size.hasMatch()) << qPrintable(geometry);
    EXPECT_EQ(size.captured(1).toInt(), 700);
    EXPECT_GE(size.captured(2).toInt(), 540);
    EXPECT_EQ(app.state(), QProcess::Running);
}
