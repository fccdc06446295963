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
};
