// What the program believes about time when the wall clock jumps: a jump of
// more than a day is named, and pruning ages a row only by time that really
// passed.
#include "system/boot_clock.h"
#include "system/clock_jump.h"
#include "system/prune_cutoff.h"

#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QFile>
#include <QFileInfo>

#include <thread>

using namespace std::chrono_literals;

namespace {

// libfaketime's offset, read again at each clock reading.
bool writeStamp(const QString &path, const char *offset)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(offset) > 0;
}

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

// The wall clock moved under a running program by libfaketime, while its
// steady clocks stay real, as when NTP or a user steps the clock.
TEST(ClockJumpWatch, NamesAWallClockMovedUnderTheProgram)
{
    const QString library = QStringLiteral("/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1");
    const bool child = !qEnvironmentVariableIsEmpty("CORVANE_TEST_CHILD");
    if (!child && !QFileInfo::exists(library))
        GTEST_SKIP() << "libfaketime is missing (scripts/setup.sh installs faketime)";
    TestDir dir;
    const QString stampFile = dir.file(QStringLiteral("faketime"));
    if (!child) {
        ASSERT_TRUE(writeStamp(stampFile, "+0"));
    }
    if (!inChildProcess(
            {{QStringLiteral("LD_PRELOAD"), library},
             {QStringLiteral("FAKETIME_TIMESTAMP_FILE"), stampFile},
             {QStringLiteral("FAKETIME_DONT_FAKE_MONOTONIC"), QStringLiteral("1")},
             {QStringLiteral("FAKETIME_NO_CACHE"), QStringLiteral("1")},
             // Under the sanitizers their runtime is not the first library then.
             {QStringLiteral("ASAN_OPTIONS"), QStringLiteral("alloc_dealloc_mismatch=0:verify_asan_link_order=0")}}))
        return;

    const QString stamp = qEnvironmentVariable("FAKETIME_TIMESTAMP_FILE");
    ClockJumpWatch watch;
    watch.observe(ClockJumpWatch::now());
    const auto realBefore = BootClock::now();

    ASSERT_TRUE(writeStamp(stamp, "+400d"));
    const auto forward = watch.observe(ClockJumpWatch::now());
    ASSERT_TRUE(forward);
    EXPECT_EQ(std::chrono::round<std::chrono::days>(*forward).count(), 400);
    EXPECT_LT(BootClock::now() - realBefore, 1h) << "the clock of durations did not move";

    ASSERT_TRUE(writeStamp(stamp, "+0"));
    const auto back = watch.observe(ClockJumpWatch::now());
    ASSERT_TRUE(back);
    EXPECT_EQ(corvane::clockJumpText(*back).toStdString(), "The computer's clock moved back by 400 days.");
}
