// Telling a wake by the clocks alone, as a check timer does without logind.
#include "system/wake_detector.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;

struct WakeCase
{
    const char *name;
    std::chrono::milliseconds wallPastDue;
    std::chrono::milliseconds interval;
    std::chrono::milliseconds slept;
    bool wake;
};

class WakeRule : public ::testing::TestWithParam<WakeCase>
{
};

TEST_P(WakeRule, Decides)
{
    const auto &c = GetParam();
    EXPECT_EQ(corvane::looksLikeWake(c.wallPastDue, c.interval, c.slept), c.wake);
}

INSTANTIATE_TEST_SUITE_P(, WakeRule,
                         ::testing::Values(WakeCase{"OnTime", 5ms, 600s, 0ms, false},
                                           WakeCase{"LateByLessThanTwoIntervals", 1199s, 600s, 0ms, false},
                                           WakeCase{"LateByTwoIntervalsExactly", 1200s, 600s, 0ms, false},
                                           WakeCase{"LateByMoreThanTwoIntervals", 1201s, 600s, 0ms, true},
                                           WakeCase{"WallClockSetBack", -3600s, 600s, 0ms, false},
                                           // A short sleep leaves the wall clock within two
                                           // intervals, but the kernel counted it.
                                           WakeCase{"ShortSleepCountedByTheKernel", 900s, 600s, 900s, true},
                                           WakeCase{"ClockRoundingIsNoSleep", 0ms, 600s, 3ms, false},
                                           WakeCase{"NoIntervalNoWallRule", 3600s, 0ms, 0ms, false}),
                         [](const auto &row) { return std::string(row.param.name); });

TEST(WakeDetector, ReadsBothClocksBetweenArmAndFire)
{
    qint64 wallMs = 1'000'000;
    std::chrono::nanoseconds suspended = 7s; // a sleep before the timer counts for nothing
    WakeDetector detector({[&] { return wallMs; }, [&] { return suspended; }});
    EXPECT_FALSE(detector.fired()) << "never armed";

    detector.arm(10s);
    wallMs += 10'000;
    EXPECT_FALSE(detector.fired());

    detector.arm(10s);
    wallMs += 10'000 + 25'000; // 25 s late by the wall clock: more than two intervals
    EXPECT_TRUE(detector.fired());

    detector.arm(600s);
    wallMs += 600'000 + 60'000;
    suspended += 60s; // the kernel saw the minute asleep
    EXPECT_TRUE(detector.fired());
}
