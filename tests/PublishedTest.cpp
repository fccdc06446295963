/*
 * Fixes the order in which a Published value reports a change and in which ManualScheduler runs
 * its timers. An assignment reaches objectWillChange and direct sinks while the old value is still
 * held, then the didSet callback, while sinks on the main scheduler wait for runPending.
 */
#include "platform/Published.h"
#include "support/ManualScheduler.h"

#include <gtest/gtest.h>

#include <QString>
#include <vector>

namespace {

// log is declared before value, whose callback writes to it.
struct Owner : ObservableObject {
    std::vector<QString> log;
    Published<int> value {this, 1, [this](int v) { log.push_back(QStringLiteral("didSet %1").arg(v)); }};
};

}

TEST(PublishedOrder, ImmediateSubscribersSeeOldValueMainLoopSubscribersSeeNew)
{
    ManualScheduler scheduler;
    Owner owner;
    auto will = owner.objectWillChange.sink([&] { owner.log.push_back(QStringLiteral("will %1").arg(owner.value())); });
    auto now = owner.value.sink([&](int v) { owner.log.push_back(QStringLiteral("sink %1 holds %2").arg(v).arg(owner.value())); });
    auto later = owner.value.sinkOnMain(scheduler, [&](int v) { owner.log.push_back(QStringLiteral("main %1 holds %2").arg(v).arg(owner.value())); });

    owner.value = 5;
    scheduler.runPending();

    // No entry mentions a delivery of the starting 1, so subscribing alone calls no sink.
    std::vector<QString> expected {"will 1", "sink 5 holds 1", "didSet 5", "main 5 holds 5"};
    EXPECT_EQ(owner.log, expected);
}

TEST(PublishedOrder, NestedAssignmentFromDidSetPublishesBothValues)
{
    // Assigning 50 stores it and then assigns 10 from within the callback. That runs the callback
    // again, where 10 > 10 is false, so the nesting ends.
    struct Clamped : ObservableObject {
        Published<int> value {this, 0, [this](int v) {
            if (v > 10)
                value = 10;
        }};
    } owner;
    std::vector<int> seen;
    auto s = owner.value.sink([&](int v) { seen.push_back(v); });
    owner.value = 50;
    EXPECT_EQ(owner.value(), 10);
    EXPECT_EQ(seen, (std::vector<int> {50, 10}));
}

TEST(PublishedOrder, CancelledSubscriberIsNotCalledEvenWhenQueued)
{
    ManualScheduler scheduler;
    Published<int> value {0};
    int calls = 0;
    auto later = value.sinkOnMain(scheduler, [&](int) { ++calls; });
    value = 3;
    // The delivery of 3 is already queued here, and cancelling must still stop it.
    later.cancel();
    scheduler.runPending();
    EXPECT_EQ(calls, 0);
}

TEST(ManualSchedulerTiming, TimersRunInOrderAtTheirMoments)
{
    ManualScheduler scheduler;
    std::vector<std::pair<int, double>> runs;
    auto start = scheduler.now();
    auto repeating = scheduler.startTimer(0.5, true, [&] { runs.push_back({0, scheduler.now() - start}); });
    scheduler.postAfter(0.8, [&] { runs.push_back({1, scheduler.now() - start}); });
    // Within 1.2 seconds the runs fall at 0.5, 0.8 and 1.0; the next would be at 1.5.
    scheduler.advance(1.2);
    ASSERT_EQ(runs.size(), 3u);
    EXPECT_EQ(runs[0].first, 0);
    EXPECT_DOUBLE_EQ(runs[0].second, 0.5);
    EXPECT_EQ(runs[1].first, 1);
    EXPECT_EQ(runs[2].first, 0);
    EXPECT_DOUBLE_EQ(runs[2].second, 1.0);
    // Dropping the handle ends the repeating timer, so five more seconds add nothing.
    repeating.reset();
    scheduler.advance(5);
    EXPECT_EQ(runs.size(), 3u);
}
