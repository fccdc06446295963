#include "InputDesktop.h"
#include "OrluneProcess.h"
#include "model/ClipboardItem.h"
#include "store/ClipboardStore.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QStandardPaths>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

struct PreferencesDesktop : ::testing::Test {
    std::unique_ptr<InputDesktop> desktop;

    void SetUp() override
    {
        desktop = InputDesktop::start();
        if (!desktop)
            GTEST_SKIP() << "Xvfb, openbox, xdotool, zenity or xclip missing";
        if (QStandardPaths::findExecutable(QStringLiteral("trayer")).isEmpty())
            GTEST_SKIP() << "trayer missing";
        ASSERT_TRUE(desktop->startTray());
    }

    QString historyFile() const { return desktop->x->dataHome() + QStringLiteral("/BrimvaleOrlune/ClipHistory.json"); }
    qsizetype savedClips() const
    {
        QFile file(historyFile());
        if (!file.open(QIODevice::ReadOnly))
            return -1;
        try {
            return qsizetype(ClipboardStore::readHistory(file.readAll()).size());
        } catch (std::exception const&) {
            return -1;
        }
    }
    void clickAt(QPoint point)
    {
        desktop->xdotool({ QStringLiteral("mousemove"), QString::number(point.x()), QString::number(point.y()),
            QStringLiteral("click"), QStringLiteral("1") });
    }
    void clickIn(QString const& window, QPoint point, int clicks = 1)
    {
        desktop->xdotool({ QStringLiteral("mousemove"), QStringLiteral("--window"), window, QString::number(point.x()),
            QString::number(point.y()), QStringLiteral("click"), QStringLiteral("--repeat"), QString::number(clicks),
            QStringLiteral("1") });
    }
};

}

// Ctrl+, in one of Orlune's windows opens the preferences; lowering the history limit to 2
// there trims the history at once.
TEST_F(PreferencesDesktop, CtrlCommaOpensThePreferencesAndALowerLimitTrimsTheHistory)
{
    ClipboardStore::Clips history;
    for (int i = 1; i <= 5; ++i) {
        auto text = QStringLiteral("clip %1").arg(i);
        history.push_back(ClipboardItem::create({ { PasteboardType::string, text.toUtf8() } }, text, std::nullopt));
    }
    QDir().mkpath(QFileInfo(historyFile()).absolutePath());
    QSaveFile file(historyFile());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(ClipboardStore::encodeHistory(history));
    ASSERT_TRUE(file.commit());

    OrluneProcess orlune;
    ASSERT_TRUE(orlune.waitUntilStarted()) << orlune.output().toStdString();
    auto menu = desktop->untilNewOrluneWindow([&] { desktop->clickTrayIcon(); });
    ASSERT_FALSE(menu.isEmpty()) << orlune.output().toStdString();
    auto submenu = desktop->untilNewOrluneWindow([&] { clickAt(desktop->windowGeometry(menu).topLeft() + QPoint(40, 10)); });
    ASSERT_FALSE(submenu.isEmpty());
    auto about = desktop->untilNewOrluneWindow([&] { clickAt(desktop->windowGeometry(submenu).topLeft() + QPoint(40, 10)); });
    ASSERT_FALSE(about.isEmpty());

    QStringList found;
    auto titled = [&] {
        return !(found = desktop->visibleWindows(QStringLiteral("--name"), QStringLiteral("^Orlune Preferences$"))).isEmpty();
    };
    ASSERT_TRUE(XServerFixture::waitUntil([&] {
        desktop->xdotool({ QStringLiteral("windowactivate"), QStringLiteral("--sync"), about });
        desktop->xdotool({ QStringLiteral("key"), QStringLiteral("--clearmodifiers"), QStringLiteral("ctrl+comma") });
        return XServerFixture::waitUntil(titled, 1s);
    }, 10s)) << orlune.output().toStdString();
    auto window = found.front();
    auto geometry = desktop->windowGeometry(window);
    EXPECT_EQ(geometry.size(), QSize(700, 600));
    auto framed = geometry.adjusted(-8, -34, 8, 8);
    EXPECT_TRUE(desktop->screenshot(QStringLiteral("preferences-system"), framed));

    clickIn(window, { 125, 33 });
    clickIn(window, { 70, 65 }, 2);
    desktop->xdotool({ QStringLiteral("type"), QStringLiteral("2") });
    desktop->xdotool({ QStringLiteral("key"), QStringLiteral("Return") });
    EXPECT_TRUE(XServerFixture::waitUntil([&] { return savedClips() == 2; }, 10s)) << savedClips();
    EXPECT_TRUE(desktop->screenshot(QStringLiteral("preferences-general"), framed));
}
