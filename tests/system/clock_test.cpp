// What the program believes about time when the wall clock jumps: a jump of
// more than a day is named, and pruning ages a row only by time that really
// passed.
#include "system/boot_clock.h"
#include "system/clock_jump.h"
#include "system/prune_cutoff.h"

#include <gtest/gtest.h>

#include <QDateTime>

#include <thread>

using namespace std::chrono_literals;

namespace {

ClockJumpWatch::Reading reading(std::chrono::milliseconds wall, std::chrono::milliseconds real)
{
    return {1'800'000'000'000 + wall.count(), BootClock::time_point(real)};
}

} // namespace

struct JumpCase
{
    const char *name;
    std::chrono::milliseconds wallPassed;
    std::chrono::milliseconds realPassed;
    std::optional<std::chrono::milliseconds> named;
    const char *text;
};

class ClockJump : public ::testing::TestWithParam<JumpCase>
{
};

TEST_P(ClockJump, IsNamedWhenMoreThanADay)
{
    const auto &c = GetParam();
    ClockJumpWatch watch;
    EXPECT_EQ(watch.observe(reading(0ms, 0ms)), std::nullopt) << "the first reading is the base";
    const auto jump = watch.observe(reading(c.wallPassed, c.realPassed));
    EXPECT_EQ(jump, c.named);
    if (jump) {
        EXPECT_EQ(corvane::clockJumpText(*jump).toStdString(), c.text);
    }
}

INSTANTIATE_TEST_SUITE_P(, ClockJump,
                         ::testing::Values(JumpCase{"Steady", 60s, 60s, std::nullopt, ""},
                                           JumpCase{"NtpStep", 60s + 900ms, 60s, std::nullopt, ""},
                                           JumpCase{"TwoHoursForward", 2h + 60s, 60s, std::nullopt, ""},
                                           JumpCase{"TwoHoursBack", 60s - 2h, 60s, std::nullopt, ""},
                                           // A sleep passes on both clocks alike: no jump.
                                           JumpCase{"ANightAsleep", 60s + 10h, 60s + 10h, std::nullopt, ""},
                                           JumpCase{"FourHundredDaysForward", 60s + 400 * 24h, 60s, 400 * 24h,
                                                    "The computer's clock moved forward by 400 days."},
                                           JumpCase{"ADayAndAnHourBack", 60s - 25h, 60s, -25h,
                                                    "The computer's clock moved back by 25 hours."}),
                         [](const auto &row) { return std::string(row.param.name); });

TEST(ClockJumpWatch, EachReadingIsTheBaseOfTheNext)
{
    ClockJumpWatch watch;
    watch.observe(reading(0ms, 0ms));
    EXPECT_TRUE(watch.observe(reading(400 * 24h, 1s)));
    EXPECT_EQ(watch.observe(reading(400 * 24h + 1s, 2s)), std::nullopt) << "the jump is named once";
    EXPECT_EQ(watch.observe(reading(1s, 3s)), -400 * 24h - 1s) << "and the way back too";
}

TEST(BootClock, RunsOnAndCountsNoSleepWhileAwake)
{
    const auto before = BootClock::now();
    const auto asleepBefore = corvane::suspendedTime();
    std::this_thread::sleep_for(20ms);
    EXPECT_GE(BootClock::now() - before, 20ms);
    // A process sleeping is no computer sleeping.
    EXPECT_LT(corvane::suspendedTime() - asleepBefore, 5ms);
}

struct PruneCase
{
    const char *name;
    qint64 newestRowDaysAgo; // by the wall clock now
    std::chrono::milliseconds measuredSince;
    int historyDays;
    qint64 cutoffDaysAgo; // by the wall clock now
};

class PruneCutoffRows : public ::testing::TestWithParam<PruneCase>
{
};

TEST_P(PruneCutoffRows, AgesRowsOnlyByTimeThatReallyPassed)
{
    const auto &c = GetParam();
    const QDateTime now = QDateTime::fromString(QStringLiteral("2028-01-21T12:00:00Z"), Qt::ISODate);
    const QDateTime newest = now.addDays(-c.newestRowDaysAgo);
    EXPECT_EQ(corvane::pruneCutoff(newest, c.measuredSince, now, c.historyDays), now.addDays(-c.cutoffDaysAgo));
}

INSTANTIATE_TEST_SUITE_P(, PruneCutoffRows,
                         ::testing::Values(
                             // The program wrote a row a minute ago and the clock is right.
                             PruneCase{"SteadyClock", 0, 0ms, 400, 400},
                             // Right after a restart with the clock moved 400 days ahead: only what
                             // the program measured since its newest row counts, so nothing goes.
                             PruneCase{"JumpForwardThenRestart", 400, 0ms, 400, 800},
                             // The clock went back a year: the wall clock is earlier than what
                             // was measured, so it decides, and less goes.
                             PruneCase{"ClockSetBack", -365, 10 * 24h, 400, 400},
                             // A program running for 30 days without writing a row: its own count.
                             PruneCase{"LongRunWithoutRows", 30, 30 * 24h, 10, 10}),
                         [](const auto &row) { return std::string(row.param.name); });

TEST(PruneCutoff, AnEmptyHistoryHasNothingToCut)
{
    EXPECT_FALSE(corvane::pruneCutoff(QDateTime(), 1h, QDateTime::currentDateTimeUtc(), 400).isValid());
}
