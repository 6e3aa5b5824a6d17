// The notice body: the time line, the text's lines, the hyphens; and the
// line that names the monitor while there are several.
#include "mail/notice_body.h"

#include <gtest/gtest.h>

#include <ostream>

using corvane::noticeBlockLines;
using corvane::noticeBodyLines;
using corvane::noticeMonitorLine;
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

struct MonitorLineCase
{
    const char *name; // the case, for the test's name
    QString monitorName;
    QString address;
    QString line;
};

void PrintTo(const MonitorLineCase &c, std::ostream *os)
{
    *os << c.name;
}

class NoticeMonitorLineTest : public testing::TestWithParam<MonitorLineCase>
{
};

TEST_P(NoticeMonitorLineTest, NamesTheMonitorAndItsAddressOnOneLine)
{
    EXPECT_EQ(noticeMonitorLine(GetParam().monitorName, GetParam().address), GetParam().line);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NoticeMonitorLineTest,
    testing::Values(
        MonitorLineCase{"Named", "Shop", "shop.example.com/logo.gif", "Monitor: Shop (shop.example.com/logo.gif)"},
        MonitorLineCase{"UnnamedGoesByItsHost", "", "shop.example.com/logo.gif",
                        "Monitor: shop.example.com (shop.example.com/logo.gif)"},
        MonitorLineCase{"BlankNameIsNoName", "  ", "https://Shop.Example.com:8443/a?b#c",
                        "Monitor: Shop.Example.com (https://Shop.Example.com:8443/a?b#c)"},
        MonitorLineCase{"HostAloneIsNotSaidTwice", "", "shop.example.com", "Monitor: shop.example.com"},
        MonitorLineCase{"Ipv6Host", "", "http://[::1]:8080/x", "Monitor: [::1] (http://[::1]:8080/x)"},
        MonitorLineCase{"PortCheckGoesByItsHost", "", "tls://mail.example.org:465",
                        "Monitor: mail.example.org (tls://mail.example.org:465)"},
        MonitorLineCase{"TcpPortCheck", "DB", "TCP://db.example.org:5432", "Monitor: DB (TCP://db.example.org:5432)"},
        // A password typed into the address stays in the settings file.
        MonitorLineCase{"NoLoginInTheMail", "", "HTTP://ann:secret@shop.example.com/logo.gif",
                        "Monitor: shop.example.com (HTTP://shop.example.com/logo.gif)"},
        MonitorLineCase{"AtInThePathStays", "Shop", "shop.example.com/a@b", "Monitor: Shop (shop.example.com/a@b)"},
        MonitorLineCase{"PercentInANameIsText", "100% %1", "x.org", "Monitor: 100% %1 (x.org)"},
        // A line break would start a line of the name's choosing.
        MonitorLineCase{"LineBreakInTheName", "Shop\r\nMonitor: Bank", "x.org",
                        QStringLiteral("Monitor: Shop\uFFFD\uFFFDMonitor: Bank (x.org)")},
        MonitorLineCase{"LongNameCutShort", QString(300, u'n'), "x.org",
                        QStringLiteral("Monitor: ") + QString(200, u'n') + QChar(0x2026) + QStringLiteral(" (x.org)")}),
    [](const testing::TestParamInfo<MonitorLineCase> &row) { return std::string(row.param.name); });

TEST(NoticeBlockLinesTest, TheMonitorLineGoesFirstWhenThereIsOne)
{
    const QStringList own = noticeBodyLines(QStringLiteral("Test Message"), started, QLocale::c());
    EXPECT_EQ(noticeBlockLines(QString(), own), own);
    EXPECT_EQ(noticeBlockLines(QStringLiteral("Monitor: Shop (shop.example.com)"), own),
              QStringList({QStringLiteral("Monitor: Shop (shop.example.com)"), QStringLiteral("07-03-2026 09:04:05"),
                           QStringLiteral("Test Message"), hyphens}));
}

} // namespace
