// CSV export: fields quoted as RFC 4180 says, and the chosen period written
// from the real record to a file.
#include "history/csv_export.h"
#include "history/history.h"
#include "history_test_support.h"
#include "tests/support/temp_dir.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

namespace {

TEST(CsvExport, FieldsAreQuotedOnlyWhereTheyNeedIt)
{
    struct Case
    {
        const char *name;
        QString text;
        QString field;
    };
    const std::vector<Case> cases{
        {"plain", QStringLiteral("Connection refused"), QStringLiteral("Connection refused")},
        {"empty", QString(), QString()},
        {"comma", QStringLiteral("Socket Error # 10061, refused"), QStringLiteral("\"Socket Error # 10061, refused\"")},
        {"quotes", QStringLiteral("said \"no\""), QStringLiteral("\"said \"\"no\"\"\"")},
        {"CR LF", QStringLiteral("Socket Error # 10060\r\nConnection timed out."),
         QStringLiteral("\"Socket Error # 10060\r\nConnection timed out.\"")},
        {"LF alone", QStringLiteral("a\nb"), QStringLiteral("\"a\nb\"")},
        {"a formula", QStringLiteral("=HYPERLINK(\"x\")"), QStringLiteral("\"'=HYPERLINK(\"\"x\"\")\"")},
        {"a leading minus", QStringLiteral("-1"), QStringLiteral("'-1")},
        {"an at sign", QStringLiteral("@SUM(A1)"), QStringLiteral("'@SUM(A1)")},
        {"not leading", QStringLiteral("a=b"), QStringLiteral("a=b")},
        {"non-ASCII", QStringLiteral("Zeitüberschreitung"), QStringLiteral("Zeitüberschreitung")},
    };
    for (const Case &c : cases)
        EXPECT_EQ(csvField(c.text), c.field) << c.name;
}

TEST(CsvExport, ThePeriodGoesToAFileLineByLine)
{
    TestDir dir;
    constexpr qint64 t0 = 1'800'000'000'000;
    History history(dir.file(QStringLiteral("corvane.history.sqlite")));
    history.append(checkAt(t0 - 10'000, true)); // before the period
    CheckResult first = checkAt(t0, true, {}, 87);
    CheckResult second
        = checkAt(t0 + 10'000, false, QStringLiteral("Socket Error # 10061\r\nConnection \"refused\", twice."), 3);
    second.noticeSent = true;
    history.append(first);
    history.append(second);
    history.append(checkAt(t0 + 20'000, true)); // the period's end is not in it

    QSignalSpy finished(&history, &History::exportFinished);
    const QString csv = dir.file(QStringLiteral("out.csv"));
    history.exportCsv(csv, t0, t0 + 20'000);
    history.waitForIdle();
    ASSERT_EQ(finished.count(), 1);
    EXPECT_EQ(finished.at(0).at(0).toString(), csv);
    EXPECT_EQ(finished.at(0).at(1).toString(), QString());
    EXPECT_EQ(QString::fromUtf8(fileBytes(csv)),
              QStringLiteral("time_utc,url,outcome,http_status,response_ms,message,notice_sent\r\n"
                             "2027-01-15T08:00:00.000Z,www.example.com/logo.gif,success,200,87,,0\r\n"
                             "2027-01-15T08:00:10.000Z,www.example.com/logo.gif,generic:111,,3,"
                             "\"Socket Error # 10061\r\nConnection \"\"refused\"\", twice.\",1\r\n"));

    // A file that cannot be written is reported, not half-written.
    history.exportCsv(dir.file(QStringLiteral("no/such/folder/out.csv")), t0, t0 + 20'000);
    history.waitForIdle();
    ASSERT_EQ(finished.count(), 2);
    EXPECT_NE(finished.at(1).at(1).toString(), QString());
}

} // namespace
