// Times in notices carry their offset from UTC, so the hour that happens
// twice when daylight saving ends is told apart.
#include "check/notice_time.h"

#include <gtest/gtest.h>

struct NoticeTimeCase
{
    const char *name;
    const char *utc;
    const char *zone;
    const char *shown;
};

class NoticeTime : public ::testing::TestWithParam<NoticeTimeCase>
{
};

TEST_P(NoticeTime, CarriesItsOffset)
{
    const auto &c = GetParam();
    const QTimeZone zone(QByteArray(c.zone));
    ASSERT_TRUE(zone.isValid()) << c.zone;
    const QDateTime at = QDateTime::fromString(QString::fromLatin1(c.utc), Qt::ISODate);
    EXPECT_EQ(corvane::noticeTime(at, zone).toStdString(), c.shown);
}

INSTANTIATE_TEST_SUITE_P(
    , NoticeTime,
    ::testing::Values(
        NoticeTimeCase{"Utc", "2026-12-17T15:00:00Z", "UTC", "2026-12-17 15:00:00 +00:00"},
        // 02:30 twice on 25 October 2026 in Berlin: summer time, then winter time.
        NoticeTimeCase{"BeforeTheEndOfDst", "2026-10-25T00:30:00Z", "Europe/Berlin", "2026-10-25 02:30:00 +02:00"},
        NoticeTimeCase{"AfterTheEndOfDst", "2026-10-25T01:30:00Z", "Europe/Berlin", "2026-10-25 02:30:00 +01:00"},
        NoticeTimeCase{"WestOfUtc", "2026-07-01T12:00:00Z", "America/New_York", "2026-07-01 08:00:00 -04:00"},
        NoticeTimeCase{"HalfHourOffset", "2026-01-01T00:00:00Z", "Asia/Kolkata", "2026-01-01 05:30:00 +05:30"}),
    [](const auto &row) { return std::string(row.param.name); });
