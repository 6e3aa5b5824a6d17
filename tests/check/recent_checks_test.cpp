// The uptime over the last 24 hours from the checks held in memory, and the
// durations a recovery notice quotes.
#include "check/recent_checks.h"
#include "check/recovery_text.h"

#include <gtest/gtest.h>

using corvane::durationText;

namespace {

const QDateTime start(QDate(2026, 12, 17), QTime(0, 0), Qt::UTC);

TEST(RecentChecks, UptimeCountsOnlyTheLast24Hours)
{
    RecentChecks recent;
    EXPECT_FALSE(recent.uptime(start));
    recent.add(start, false); // falls out of the window below
    recent.add(start.addSecs(3600), true);
    recent.add(start.addSecs(7200), true);
    recent.add(start.addSecs(10800), false);
    const auto before = recent.uptime(start.addSecs(10800));
    ASSERT_TRUE(before);
    EXPECT_EQ(before->checks, 4);
    EXPECT_DOUBLE_EQ(before->share, 0.5);
    const auto later = recent.uptime(start.addSecs(24 * 3600 + 1800));
    ASSERT_TRUE(later);
    EXPECT_EQ(later->checks, 3);
    EXPECT_DOUBLE_EQ(later->share, 2.0 / 3);
    EXPECT_FALSE(recent.uptime(start.addSecs(3 * 24 * 3600)));
}

TEST(RecentChecks, MemoryIsBoundedWhateverTheRate)
{
    RecentChecks recent;
    for (std::size_t i = 0; i < RecentChecks::maxCount + 500; ++i)
        recent.add(start.addMSecs(static_cast<qint64>(i)), true);
    const auto uptime = recent.uptime(start.addSecs(60));
    ASSERT_TRUE(uptime);
    EXPECT_EQ(static_cast<std::size_t>(uptime->checks), RecentChecks::maxCount);
}

TEST(RecoveryText, DurationsShowTheTwoLargestUnits)
{
    const struct
    {
        qint64 ms;
        const char *text;
    } cases[] = {
        {0, "0 s"},         {45'000, "45 s"},         {60'000, "1 min"},   {200'000, "3 min 20 s"},
        {3'600'000, "1 h"}, {3'900'000, "1 h 5 min"}, {86'400'000, "1 d"}, {100'800'000, "1 d 4 h"},
        {-5'000, "0 s"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(durationText(c.ms), QString::fromLatin1(c.text)) << c.ms;
}

} // namespace
