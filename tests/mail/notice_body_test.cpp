// The notice body: the time line, the text's lines, the hyphens.
#include "mail/notice_body.h"

#include <gtest/gtest.h>

using corvane::noticeBodyLines;
using corvane::noticeTimeLine;

namespace {

const QDateTime started(QDate(2026, 3, 7), QTime(9, 4, 5));
const QString hyphens(32, u'-');

TEST(NoticeBodyTest, TimeLineUsesTheLocaleSeparator)
{
    EXPECT_EQ(noticeTimeLine(started, QLocale::c()), QStringLiteral("07-03-2026 09:04:05"));
    // Finnish writes hours and minutes with a dot.
    EXPECT_EQ(noticeTimeLine(started, QLocale(QLocale::Finnish, QLocale::Finland)),
              QStringLiteral("07-03-2026 09.04.05"));
    EXPECT_EQ(noticeTimeLine(QDateTime(QDate(2026, 12, 31), QTime(23, 0, 0)), QLocale::c()),
              QStringLiteral("31-12-2026 23:00:00"));
}

struct BodyCase
{
    QString text;
    QStringList between; // the lines between the time line and the hyphens
};

class NoticeBodyLinesTest : public testing::TestWithParam<BodyCase>
{
};

TEST_P(NoticeBodyLinesTest, SplitAtEveryKindOfBreak)
{
    const QStringList lines = noticeBodyLines(GetParam().text, started, QLocale::c());
    EXPECT_EQ(lines, QStringList{QStringLiteral("07-03-2026 09:04:05")} + GetParam().between + QStringList{hyphens});
}

INSTANTIATE_TEST_SUITE_P(Cases, NoticeBodyLinesTest,
                         testing::Values(BodyCase{QStringLiteral("Test Message"), {QStringLiteral("Test Message")}},
                                         BodyCase{QString(), {QString()}},
                                         BodyCase{QStringLiteral("a\r\nb"), {QStringLiteral("a"), QStringLiteral("b")}},
                                         BodyCase{QStringLiteral("a\r\n"), {QStringLiteral("a"), QString()}},
                                         BodyCase{QStringLiteral("a\rb\nc\n\rd"),
                                                  {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"),
                                                   QString(), QStringLiteral("d")}}));

} // namespace
