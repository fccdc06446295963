#include "platform/x11/X11Pasteboard.h"
#include "support/XServerFixture.h"

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

TEST(XServerFixture, GivesAPrivateDesktopAndLeavesNothingBehind)
{
    QByteArray const outerDisplay = qgetenv("DISPLAY");
    QByteArray const outerHome = qgetenv("HOME");
    QByteArray display;
    QString root;
    {
        QString error;
        auto x = XServerFixture::start({ .windowManager = true }, &error);
        ASSERT_TRUE(x) << error.toStdString();
        display = x->display();
        root = QFileInfo(x->home()).path();
        EXPECT_EQ(qgetenv("DISPLAY"), display);
        EXPECT_EQ(qgetenv("HOME"), QFile::encodeName(x->home()));
        EXPECT_EQ(qgetenv("XDG_RUNTIME_DIR"), QFile::encodeName(x->runtimeDir()));
        EXPECT_NE(QFile::encodeName(x->home()), outerHome);
        EXPECT_TRUE(X11Pasteboard::displayReachable(display));

        auto wm = x->run("xprop", { "-root", "_NET_SUPPORTING_WM_CHECK" });
        EXPECT_TRUE(wm.out.contains("window id")) << "openbox manages the screen";
        EXPECT_TRUE(x->offerWithXclip("kept", "UTF8_STRING"));
        EXPECT_EQ(x->readWithXclip(), QByteArray("kept"));
    }
    EXPECT_EQ(qgetenv("DISPLAY"), outerDisplay);
    EXPECT_EQ(qgetenv("HOME"), outerHome);
    EXPECT_FALSE(X11Pasteboard::displayReachable(display)) << "the server is gone";
    EXPECT_FALSE(QDir(root).exists());
}

TEST(XServerFixture, TemporaryFilesOfAChildKilledBeforeItCleansUpGoWithTheFixture)
{
    QString left;
    {
        auto x = XServerFixture::start({});
        ASSERT_TRUE(x);
        auto& child = x->startBackground("sh", { "-c", "mktemp -d; exec sleep 60" });
        ASSERT_TRUE(XServerFixture::waitUntil([&] { return child.canReadLine(); }));
        left = QString::fromLocal8Bit(child.readLine().trimmed());
        EXPECT_TRUE(left.startsWith(x->tempDir() + '/')) << left.toStdString();
        ASSERT_TRUE(QDir(left).exists());
        child.kill();
    }
    EXPECT_FALSE(QDir(left).exists());
}
