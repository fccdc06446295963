#include "support/InEventLoop.h"
#include "support/ManualScheduler.h"

#include "browsers/DeferredRelease.h"
#include "platform/qt/MainLoop.h"

#include <QCoreApplication>
#include <QStringList>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

struct Tracked {
    Tracked(QStringList& gone, QString name) : gone(gone), name(std::move(name)) { }
    ~Tracked() { gone << name; }
    QStringList& gone;
    QString name;
};

// Let go on the main loop's own level, an object goes on a later turn; let go inside a modal
// alert's loop, only once that loop has ended, never inside it.
void releaseOnTheLevelAndInAnAlert(DeferredRelease& release, ManualScheduler& scheduler, QStringList& gone)
{
    gone.clear();
    release.release(std::make_unique<Tracked>(gone, QStringLiteral("plain")));
    EXPECT_TRUE(gone.isEmpty()) << "not at once";
    scheduler.runPending();
    EXPECT_EQ(gone, QStringList {QStringLiteral("plain")});

    runInEventLoop([&] {
        release.release(std::make_unique<Tracked>(gone, QStringLiteral("in an alert")));
        scheduler.runPending();
        scheduler.advance(1.0);
    });
    EXPECT_EQ(gone.size(), 1) << "kept while the alert's loop ran";
    scheduler.advance(DeferredRelease::nestedLoopRecheck);
    EXPECT_EQ(gone.last(), QStringLiteral("in an alert")) << "gone once the loop ended";
}

}

// The main loop's own level is 0 before it is entered (an alert of start-up runs its loop at
// 1, inside the start-up's handler all the same) and 1 inside it.
TEST(DeferredRelease, DestroysOnALaterTurnOnceNoLoopRunsAboveTheMainOne)
{
    ManualScheduler scheduler;
    QStringList gone;
    {
        DeferredRelease release(scheduler);
        {
            SCOPED_TRACE("before the main loop");
            releaseOnTheLevelAndInAnAlert(release, scheduler, gone);
        }
        QTimer::singleShot(0, [&] {
            SCOPED_TRACE("inside the main loop");
            releaseOnTheLevelAndInAnAlert(release, scheduler, gone);
            QCoreApplication::exit(0);
        });
        MainLoop::shared().exec();
        release.release(std::make_unique<Tracked>(gone, QStringLiteral("left")));
    }
    EXPECT_EQ(gone.last(), QStringLiteral("left")) << "the owner takes what is left with it";
}
