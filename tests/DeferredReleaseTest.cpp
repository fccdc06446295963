#include "support/InEventLoop.h"
#include "support/ManualScheduler.h"

#include "browsers/DeferredRelease.h"

#include <QStringList>

#include <gtest/gtest.h>

namespace {

struct Tracked {
    Tracked(QStringList& gone, QString name) : gone(gone), name(std::move(name)) { }
    ~Tracked() { gone << name; }
    QStringList& gone;
    QString name;
};

}

// Let go inside a handler, an object goes on a later turn; let go inside a modal alert's loop,
// only once that loop has ended, never inside it.
TEST(DeferredRelease, DestroysOnALaterTurnOnceNoNestedLoopRuns)
{
    ManualScheduler scheduler;
    QStringList gone;
    {
        DeferredRelease release(scheduler);
        release.release(std::make_unique<Tracked>(gone, QStringLiteral("plain")));
        EXPECT_TRUE(gone.isEmpty()) << "not at once";
        scheduler.runPending();
        EXPECT_EQ(gone, QStringList {QStringLiteral("plain")});

        runInEventLoop([&] {
            runInEventLoop([&] {
                release.release(std::make_unique<Tracked>(gone, QStringLiteral("in an alert")));
                scheduler.runPending();
                scheduler.advance(1.0);
            });
            EXPECT_EQ(gone.size(), 1) << "kept while the alert's loop ran";
        });
        scheduler.advance(DeferredRelease::nestedLoopRecheck);
        EXPECT_EQ(gone.last(), QStringLiteral("in an alert")) << "gone once the loop ended";

        release.release(std::make_unique<Tracked>(gone, QStringLiteral("left")));
    }
    EXPECT_EQ(gone.last(), QStringLiteral("left")) << "the owner takes what is left with it";
}
