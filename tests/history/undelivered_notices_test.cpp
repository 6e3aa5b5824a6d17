// Notices that never reached their channel, in the record beside the checks:
// a table that files of an earlier Corvane gain without losing a row, a
// write that never waits for another program's lock, and the History window
// that lists them among the outages.
#include "history/history.h"
#include "history/history_messages.h"
#include "history/history_window.h"
#include "history_test_support.h"
#include "tests/support/temp_dir.h"

#include <QElapsedTimer>
#include <QTreeWidget>
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

using namespace std::chrono_literals;

namespace {

constexpr qint64 minute = 60'000;
// The list's rows are placed in minutes before now.
constexpr qint64 hourInMinutes = 60;
constexpr qint64 nowMs = 1'800'000'000'000;

NoticeRecord undelivered(qint64 timeMs, const QString &text = QStringLiteral("Server down"))
{
    return {timeMs, QStringLiteral("www.example.com/logo.gif"), NoticeChannel::mail(), NoticeOutcome::notDelivered(),
            text};
}

std::vector<NoticeRecord> noticesIn(HistoryStore &store)
{
    std::vector<NoticeRecord> rows;
    store.forEachNoticeBetween(0, std::numeric_limits<qint64>::max(),
                               [&](const NoticeRecord &row) { rows.push_back(row); });
    return rows;
}

const char *const firstLayoutChecks
    = "CREATE TABLE checks (id INTEGER PRIMARY KEY, time_ms INTEGER NOT NULL,"
      " url TEXT NOT NULL, outcome TEXT NOT NULL, http_status INTEGER,"
      " response_ms INTEGER NOT NULL, message TEXT NOT NULL, notice_sent INTEGER NOT NULL);"
      "CREATE INDEX checks_by_time ON checks(time_ms);"
      "INSERT INTO checks VALUES (1, 1799999990000, 'host/a.gif', 'success', 200, 9, '', 0);"
      "INSERT INTO checks VALUES (2, 1799999995000, 'host/a.gif', 'timeout', NULL, 30000, 'Read timed out.', 1);"
      "PRAGMA user_version=1;";

// Files written before notices were recorded: with and without our mark,
// in rollback and in WAL mode. They are of the first layout, and so are
// migrated to today's on the way.
struct EarlierFileCase
{
    const char *name;
    bool stamped;
    bool wal;
};

void PrintTo(const EarlierFileCase &c, std::ostream *os)
{
    *os << c.name;
}

class EarlierFile : public testing::TestWithParam<EarlierFileCase>
{
protected:
    TestDir dir;
    const QString path = dir.file(QStringLiteral("corvane.history.sqlite"));
};

TEST_P(EarlierFile, GainsTheNoticeTableAndKeepsEveryCheck)
{
    const EarlierFileCase &c = GetParam();
    {
        OtherConnection earlier(path);
        if (c.wal) {
            ASSERT_TRUE(earlier.exec("PRAGMA journal_mode=WAL"));
        }
        ASSERT_TRUE(earlier.exec(firstLayoutChecks));
        if (c.stamped) {
            ASSERT_TRUE(earlier.exec("PRAGMA application_id=" + std::to_string(corvane::historyApplicationId)));
        }
    }
    {
        HistoryStore store(path);
        ASSERT_TRUE(store.appendNotice(undelivered(nowMs))) << store.faultDetail().toStdString();
        EXPECT_EQ(store.movedAsideTo(), QString());
        EXPECT_EQ(store.totals().checks, 2);
        const auto notices = noticesIn(store);
        ASSERT_EQ(notices.size(), 1u);
        EXPECT_EQ(notices[0], undelivered(nowMs));
    }
    OtherConnection look(path);
    EXPECT_EQ(look.value("SELECT count(*) FROM checks"), "2");
    EXPECT_EQ(look.value("SELECT message FROM checks WHERE id = 2"), "Read timed out.");
    EXPECT_EQ(look.value("PRAGMA user_version"), "2");
    EXPECT_EQ(look.value("PRAGMA application_id"), std::to_string(corvane::historyApplicationId));
    EXPECT_EQ(look.value("SELECT channel || '|' || outcome || '|' || text || '|' || url FROM notices"),
              "mail|not delivered|Server down|www.example.com/logo.gif");
    // The checks of the first layout are the first monitor's.
    EXPECT_EQ(look.value("SELECT count(*) FROM checks WHERE monitor = ''"), "2");
    const corvane::RecordIdentity identity = corvane::identifyRecord(path, 100);
    EXPECT_EQ(identity.owner, corvane::RecordOwner::Ours);
    EXPECT_EQ(identity.schemaVersion, 2);
}

INSTANTIATE_TEST_SUITE_P(HistoryNotices, EarlierFile,
                         testing::Values(EarlierFileCase{"UnstampedRollback", false, false},
                                         EarlierFileCase{"UnstampedWal", false, true},
                                         EarlierFileCase{"StampedRollback", true, false},
                                         EarlierFileCase{"StampedWal", true, true}));

TEST(HistoryNotices, NewFileHasTheTableBeforeAnyNotice)
{
    TestDir dir;
    const QString path = dir.file(QStringLiteral("corvane.history.sqlite"));
    {
        HistoryStore store(path);
        ASSERT_TRUE(store.append(checkAt(nowMs, true)));
        EXPECT_TRUE(noticesIn(store).empty());
    }
    OtherConnection look(path);
    EXPECT_EQ(look.value("SELECT count(*) FROM sqlite_master WHERE name = 'notices'"), "1");
}

// Another program holds the file: the notice does not wait for it (the way
// out of the program must not grow), waits in memory, and goes in with the
// exit's own bounded wait, or is handed back when that runs out.
TEST(HistoryNotices, LockNeverHoldsUpTheNoticeAndTheExitWaitWritesIt)
{
    TestDir dir;
    const QString path = dir.file(QStringLiteral("corvane.history.sqlite"));
    HistoryStore store(path, 2000ms);
    ASSERT_TRUE(store.append(checkAt(nowMs, true)));
    {
        OtherConnection other(path);
        ASSERT_TRUE(other.exec("BEGIN EXCLUSIVE"));
        QElapsedTimer took;
        took.start();
        EXPECT_FALSE(store.appendNotice(undelivered(nowMs + 1)));
        EXPECT_LT(took.elapsed(), 1000) << "waited for the lock";
        EXPECT_EQ(store.fault(), HistoryFault::Locked);
        EXPECT_EQ(store.pendingNoticeCount(), 1u);

        std::deque<NoticeRecord> left;
        took.restart();
        EXPECT_TRUE(store.writeBeforeExit(300ms, &left).empty());
        EXPECT_LT(took.elapsed(), 1500);
        ASSERT_EQ(left.size(), 1u);
        EXPECT_EQ(left.front(), undelivered(nowMs + 1));
        ASSERT_TRUE(other.exec("ROLLBACK"));
    }
    std::deque<NoticeRecord> left;
    {
        // The lock goes while the exit waits.
        auto other = std::make_unique<OtherConnection>(path);
        ASSERT_TRUE(other->exec("BEGIN EXCLUSIVE"));
        EXPECT_FALSE(store.appendNotice(undelivered(nowMs + 2)));
        std::thread release([&] {
            std::this_thread::sleep_for(200ms);
            other->exec("ROLLBACK");
        });
        EXPECT_TRUE(store.writeBeforeExit(3000ms, &left).empty());
        release.join();
    }
    EXPECT_TRUE(left.empty());
    const auto notices = noticesIn(store);
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].timeMs, nowMs + 2);
}

// Hostile or careless texts cannot grow the record: the subject is cut.
TEST(HistoryNotices, TextsAreBounded)
{
    TestDir dir;
    HistoryStore store(dir.file(QStringLiteral("corvane.history.sqlite")));
    NoticeRecord notice = undelivered(nowMs, QString(100'000, u'x'));
    notice.url = QString(100'000, u'u');
    ASSERT_TRUE(store.appendNotice(notice));
    const auto notices = noticesIn(store);
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].text.size(), HistoryStore::maxNoticeChars);
    EXPECT_EQ(notices[0].url.size(), HistoryStore::maxTextChars);
}

// What the History window lists, newest first: outages and the notices
// that did not reach their channel, each where its time puts it.
struct ListCase
{
    const char *name;
    // Failed checks (minutes before now), each run its own outage.
    std::vector<std::vector<qint64>> outagesMinutesAgo;
    std::vector<qint64> noticesMinutesAgo;
    // Written in one session and read by the next (else this session's).
    bool reopened;
    // Column 1 of each row: "Not delivered" for a notice, else the outage's end.
    std::vector<bool> rowIsNotice;
};

void PrintTo(const ListCase &c, std::ostream *os)
{
    *os << c.name;
}

class NoticeList : public testing::TestWithParam<ListCase>
{
};

TEST_P(NoticeList, NoticesSitAmongTheOutagesByTime)
{
    const ListCase &c = GetParam();
    TestDir dir;
    const QString path = dir.file(QStringLiteral("corvane.history.sqlite"));
    const auto clock = [] { return QDateTime::fromMSecsSinceEpoch(nowMs, Qt::UTC); };
    const auto fill = [&](History &history) {
        // A fine check every 10 minutes over the day, failures where asked.
        for (qint64 ago = 23 * hourInMinutes; ago >= 0; ago -= 10) {
            bool failed = false;
            for (const auto &run : c.outagesMinutesAgo)
                failed = failed || std::find(run.begin(), run.end(), ago) != run.end();
            history.append(checkAt(nowMs - ago * minute, !failed, QStringLiteral("Connection refused")));
        }
        std::vector<NoticeRecord> notices;
        for (const qint64 ago : c.noticesMinutesAgo)
            notices.push_back(undelivered(nowMs - ago * minute, QStringLiteral("Down %1").arg(ago)));
        history.appendNotices(notices);
        history.waitForIdle();
    };
    std::unique_ptr<History> history;
    if (c.reopened) {
        History writer(path, clock);
        writer.waitForIdle();
        fill(writer);
    }
    history = std::make_unique<History>(path, clock);
    history->waitForIdle();
    if (!c.reopened)
        fill(*history);
    EXPECT_EQ(history->problem(), QString());

    HistoryWindow window(*history);
    window.show();
    history->waitForIdle();
    QTreeWidget *list = window.outageList();
    ASSERT_EQ(list->topLevelItemCount(), static_cast<int>(c.rowIsNotice.size()));
    std::vector<qint64> notices = c.noticesMinutesAgo;
    std::sort(notices.begin(), notices.end());
    std::size_t nextNotice = 0;
    for (int i = 0; i < list->topLevelItemCount(); ++i) {
        const QTreeWidgetItem *row = list->topLevelItem(i);
        SCOPED_TRACE(row->text(0).toStdString() + " | " + row->text(3).toStdString());
        EXPECT_EQ(row->text(1) == HistoryText::notDelivered(), c.rowIsNotice[std::size_t(i)]);
        if (c.rowIsNotice[std::size_t(i)]) {
            ASSERT_LT(nextNotice, notices.size());
            EXPECT_EQ(row->text(2), QStringLiteral("mail"));
            EXPECT_EQ(row->text(3), QStringLiteral("Down %1").arg(notices[nextNotice++]));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    HistoryNotices, NoticeList,
    testing::Values(
        ListCase{"OneNoticeNoOutage", {}, {5}, false, {true}},
        ListCase{"NoticeAfterItsOutage", {{120, 110}}, {115}, false, {true, false}},
        ListCase{"NoticesBetweenOutages", {{300, 290}, {60}}, {55, 200, 295}, false, {true, false, true, true, false}},
        ListCase{"ReadBackByTheNextSession", {{60}}, {30, 61}, true, {true, false, true}},
        // Older than the 24 hours shown: not listed, the list says it has
        // nothing.
        ListCase{"OutsideThePeriod", {}, {25 * hourInMinutes}, false, {false}}),
    [](const testing::TestParamInfo<ListCase> &row) { return std::string(row.param.name); });

} // namespace
