#include "move-to-applications/RelaunchAfterExit.h"
#include "StoreTestFolder.h"
#include "support/XServerFixture.h"

#include <QDir>
#include <QFile>
#include <QProcess>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

// The waiter outlives its caller and starts the program only once the process it watches has
// ended, with the arguments exactly as given: no shell reads them.
TEST(RelaunchAfterExit, StartsTheProgramOnceTheProcessHasEnded)
{
    StoreTestFolder folder;
    QProcess watched;
    watched.start(QStringLiteral("sleep"), {QStringLiteral("60")});
    ASSERT_TRUE(watched.waitForStarted());
    auto marker = folder.path(QStringLiteral("it's \"$HOME\"; `true` *"));

    ASSERT_TRUE(RelaunchAfterExit::start(watched.processId(), QStringLiteral("/usr/bin/touch"), {marker}));

    auto started = [&] { return QFile::exists(marker); };
    // Long enough for an unwaiting start to have happened many times over.
    EXPECT_TRUE(XServerFixture::holdsFor([&] { return !started(); }, 300ms));
    watched.kill();
    EXPECT_TRUE(XServerFixture::waitUntil(started, 5s));
    EXPECT_EQ(QDir(folder.root()).entryList(QDir::Files), QStringList {QStringLiteral("it's \"$HOME\"; `true` *")});
}
