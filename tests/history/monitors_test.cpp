// Several monitors in one record: each one's uptime counts only its own
// checks of its current address, summaries stay the same size however long
// the record, a restart reads them back from the file, and an export holds
// one monitor's checks.
#include "history/history.h"
#include "history_test_support.h"
#include "tests/support/event_wait.h"
#include "tests/support/temp_dir.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

namespace {

constexpr qint64 minute = 60'000;
constexpr qint64 hour = 60 * minute;
constexpr qint64 day = 24 * hour;
constexpr qint64 nowMs = 1'800'000'000'000;

QDateTime fixedNow()
{
    return QDateTime::fromMSecsSinceEpoch(nowMs, Qt::UTC);
}

CheckResult checkOf(const QString &url, qint64 timeMs, bool ok, qint64 latencyMs = 42)
{
    CheckResult result = checkAt(timeMs, ok, QStringLiteral("Connection refused"), latencyMs);
    result.url = url;
    return result;
}

const QString shopUrl = QStringLiteral("shop.example.com/");
const QString apiUrl = QStringLiteral("api.example.com/health");

class HistoryMonitors : public testing::Test
{
protected:
    TestDir dir;
    const QString path = dir.file(QStringLiteral("corvane.history.sqlite"));
};

// Two monitors checked in turns, every minute over two days: the shop all
// fine, the API failing every fourth check. Their figures never mix, in
// this session and after a restart.
TEST_F(HistoryMonitors, InterleavedMonitorsKeepTheirOwnUptime)
{
    const auto fill = [&](History &history) {
        for (qint64 ago = 2 * day - minute; ago >= 0; ago -= minute) {
            const qint64 n = ago / minute;
            history.append(QStringLiteral("shop"), checkOf(shopUrl, nowMs - ago, true, 100));
            history.append(QStringLiteral("api"), checkOf(apiUrl, nowMs - ago + 1000, n % 4 != 0, 200 + n % 7));
        }
    };
    const auto expectFigures = [](const History &history, const char *when) {
        SCOPED_TRACE(when);
        const RecordUptime shop = history.uptimeOver(QStringLiteral("shop"), day);
        const RecordUptime api = history.uptimeOver(QStringLiteral("api"), day);
        // 24 hours back to the minute, both ends in.
        EXPECT_EQ(shop.checks, 24 * 60 + 1);
        EXPECT_EQ(shop.ok, 24 * 60 + 1);
        EXPECT_EQ(api.checks, 24 * 60 + 1);
        EXPECT_EQ(api.ok, 24 * 60 + 1 - (24 * 15 + 1));
        EXPECT_EQ(history.summary(QStringLiteral("api")).whole().checks, 2 * 24 * 60);
        EXPECT_EQ(history.summary(QStringLiteral("api")).whole().ok, 2 * 24 * 60 * 3 / 4);
        // The strip: the last 30 checks of each, oldest first.
        const auto &strip = history.summary(QStringLiteral("api")).strip();
        ASSERT_EQ(strip.size(), std::size_t(MonitorSummary::stripLength));
        EXPECT_EQ(strip.back().timeMs, nowMs + 1000);
        EXPECT_FALSE(strip.back().ok); // n = 0
        EXPECT_EQ(strip.front().timeMs, nowMs - 29 * minute + 1000);
        EXPECT_TRUE(std::all_of(history.summary(QStringLiteral("shop")).strip().begin(),
                                history.summary(QStringLiteral("shop")).strip().end(),
                                [](const StripCheck &check) { return check.ok && check.latencyMs == 100; }));
    };
    {
        History writer(path, fixedNow);
        writer.waitForIdle();
        QSignalSpy changed(&writer, &History::summaryChanged);
        fill(writer);
        expectFigures(writer, "as they are checked");
        // A burst is told once per monitor.
        EXPECT_TRUE(waitUntil([&] { return changed.count() >= 2; }));
        QCoreApplication::processEvents();
        EXPECT_EQ(changed.count(), 2);
        writer.waitForIdle();
    }
    History history(path, fixedNow);
    history.waitForIdle();
    expectFigures(history, "read back after a restart");
    OtherConnection look(path);
    EXPECT_EQ(look.value("SELECT count(*) FROM checks WHERE monitor = 'api'"), std::to_string(2 * 24 * 60));
}

// The address changed: uptime counts only the new address, the record keeps
// both, and the monitor's rows say where it changed. Going back to the old
// address counts its old checks again.
TEST_F(HistoryMonitors, UptimeCountsOnlyTheCurrentAddress)
{
    History history(path, fixedNow);
    history.setMonitors({{QStringLiteral("shop"), QStringLiteral("Shop"), shopUrl}});
    history.waitForIdle();
    // Ten hours of the old address, all failed, then two of the new, fine.
    for (qint64 ago = 12 * hour; ago > 2 * hour; ago -= 10 * minute)
        history.append(QStringLiteral("shop"), checkOf(shopUrl, nowMs - ago, false));
    history.setMonitors({{QStringLiteral("shop"), QStringLiteral("Shop"), apiUrl}});
    for (qint64 ago = 2 * hour; ago > 0; ago -= 10 * minute)
        history.append(QStringLiteral("shop"), checkOf(apiUrl, nowMs - ago, true));
    // A check of the old address that was under way when it changed.
    history.append(QStringLiteral("shop"), checkOf(shopUrl, nowMs - 2 * hour - minute, false));
    history.waitForIdle();

    const MonitorSummary &summary = history.summary(QStringLiteral("shop"));
    EXPECT_EQ(summary.address(), apiUrl);
    EXPECT_EQ(history.uptimeOver(QStringLiteral("shop"), day).checks, 12);
    EXPECT_EQ(history.uptimeOver(QStringLiteral("shop"), day).ok, 12);
    EXPECT_EQ(summary.whole().checks, 12);
    EXPECT_EQ(summary.strip().size(), 12u);

    const auto record = readRecordNow(history, QStringLiteral("shop"));
    ASSERT_TRUE(record);
    EXPECT_EQ(record->checks.size(), 60u + 12u + 1u);
    EXPECT_EQ(record->firstUrl, shopUrl);
    // The late check of the old address started before the change.
    EXPECT_EQ(record->addressChanges, (std::vector<AddressChange>{{nowMs - 2 * hour, apiUrl}}));

    // Back to the old address: its checks count again, read from the record.
    history.setMonitors({{QStringLiteral("shop"), QStringLiteral("Shop"), shopUrl}});
    history.waitForIdle();
    EXPECT_EQ(history.summary(QStringLiteral("shop")).whole().checks, 61);
    EXPECT_EQ(history.uptimeOver(QStringLiteral("shop"), day).ok, 0);

    // A restart told the current address counts the same.
    History again(path, fixedNow);
    again.setMonitors({{QStringLiteral("shop"), QStringLiteral("Shop"), apiUrl}});
    again.waitForIdle();
    EXPECT_EQ(again.uptimeOver(QStringLiteral("shop"), day).checks, 12);
}

// A program that does not tell the addresses (one monitor, as before):
// the address it checks last is its current one.
TEST_F(HistoryMonitors, WithoutBeingToldTheLatestAddressCounts)
{
    History history(path, fixedNow);
    history.waitForIdle();
    for (int i = 0; i < 5; ++i)
        history.append(checkOf(shopUrl, nowMs - hour + i * minute, false));
    EXPECT_EQ(history.uptimeOver(day).checks, 5);
    for (int i = 0; i < 3; ++i)
        history.append(checkOf(apiUrl, nowMs - 10 * minute + i * minute, true));
    history.waitForIdle();
    EXPECT_EQ(history.summary(QString()).address(), apiUrl);
    EXPECT_EQ(history.uptimeOver(day).checks, 3);
    EXPECT_EQ(history.uptimeOver(day).ok, 3);
    EXPECT_EQ(history.wholeRecord().checks, 3);
}

// A thousand monitors, each with a longer record than its summary holds: a
// summary each, of the same bounded size, read back at start with each
// monitor's own figures. Monitors no longer listed are forgotten.
TEST_F(HistoryMonitors, SummariesAreBoundedPerMonitor)
{
    constexpr int monitors = 1000;
    constexpr int checksEach = 60;
    {
        HistoryStore store(path);
        // A monitor's checks per write, as the queue holds a bounded number.
        for (int m = 0; m < monitors; ++m) {
            std::vector<PendingCheck> checks;
            const QString id = QStringLiteral("m%1").arg(m);
            const QString url = QStringLiteral("site%1.example.com/").arg(m);
            for (int i = 0; i < checksEach; ++i)
                checks.push_back({id, checkOf(url, nowMs - (checksEach - i) * minute, i >= m % checksEach)});
            ASSERT_TRUE(store.appendAll(std::move(checks)));
        }
    }
    History history(path, fixedNow);
    history.waitForIdle();
    ASSERT_EQ(history.summaryCount(), monitors);
    for (const int m : {0, 1, 59, 500, 999}) {
        SCOPED_TRACE(m);
        const MonitorSummary &summary = history.summary(QStringLiteral("m%1").arg(m));
        EXPECT_EQ(summary.strip().size(), std::size_t(MonitorSummary::stripLength));
        EXPECT_EQ(summary.whole().checks, checksEach);
        EXPECT_EQ(summary.whole().ok, checksEach - m % checksEach);
        EXPECT_EQ(summary.uptimeOver(day, nowMs).ok, checksEach - m % checksEach);
    }
    std::vector<History::MonitorInfo> kept;
    for (int m = 0; m < 10; ++m)
        kept.push_back({QStringLiteral("m%1").arg(m), QString(), QStringLiteral("site%1.example.com/").arg(m)});
    history.setMonitors(kept);
    history.waitForIdle();
    EXPECT_EQ(history.summaryCount(), 10);
    EXPECT_EQ(history.monitors(), kept);
}

// The export holds the chosen monitor's checks only, in today's columns.
TEST_F(HistoryMonitors, CsvExportIsPerMonitor)
{
    History history(path, fixedNow);
    history.append(QStringLiteral("shop"), checkOf(shopUrl, nowMs - 2000, true, 11));
    history.append(QStringLiteral("api"), checkOf(apiUrl, nowMs - 1000, false, 22));
    history.append(QStringLiteral("shop"), checkOf(shopUrl, nowMs, true, 33));
    const QString csv = dir.file(QStringLiteral("shop.csv"));
    history.exportCsv(csv, QStringLiteral("shop"), nowMs - hour, nowMs + 1);
    history.waitForIdle();
    EXPECT_EQ(QString::fromUtf8(fileBytes(csv)),
              QStringLiteral("time_utc,url,outcome,http_status,response_ms,message,notice_sent\r\n"
                             "2027-01-15T07:59:58.000Z,shop.example.com/,success,200,11,,0\r\n"
                             "2027-01-15T08:00:00.000Z,shop.example.com/,success,200,33,,0\r\n"));
}

// Notices carry their monitor, and each monitor's rows bring only its own.
TEST_F(HistoryMonitors, NoticesBelongToTheirMonitor)
{
    History history(path, fixedNow);
    history.append(QStringLiteral("api"), checkOf(apiUrl, nowMs - minute, false));
    NoticeRecord notice{
        nowMs - minute,       apiUrl, NoticeChannel::mail(), NoticeOutcome::notDelivered(), QStringLiteral("API down"),
        QStringLiteral("api")};
    history.appendNotices({notice});
    history.waitForIdle();
    EXPECT_EQ(readRecordNow(history, QStringLiteral("api"))->notices, std::vector<NoticeRecord>{notice});
    EXPECT_TRUE(readRecordNow(history, QStringLiteral("shop"))->notices.empty());
}

} // namespace
