#pragma once

#include "CaptureDesktop.h"

#include <gtest/gtest.h>

// A test on a capture desktop of its own, whose poller runs.
struct CaptureDesktopTest : ::testing::Test {
    std::unique_ptr<CaptureDesktop> d;

    void SetUp() override
    {
        QString error;
        d = CaptureDesktop::start(&error);
        ASSERT_TRUE(d) << error.toStdString();
    }

    // Lets the loop run for a while, for what must not happen.
    static void settle(std::chrono::milliseconds time)
    {
        XServerFixture::waitUntil([] { return false; }, time);
    }

    // The poller looks at the clipboard once more, as its tick would, after what is already
    // posted to the loop has run; then, until the reading it may have begun has ended. Whatever
    // it would ever record of the copies made so far is recorded by then: it reads a copy only
    // when a look finds a change it has not taken, and every later look finds none.
    ::testing::AssertionResult lookedAgain()
    {
        XServerFixture::drainEvents();
        d->monitor->poll();
        if (XServerFixture::waitUntil([&] { return !d->monitor->isReadingGeneral(); }, std::chrono::seconds(10)))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "a reading is still under way";
    }
};
