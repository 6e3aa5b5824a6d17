// A record of the first layout (one monitor, schema version 1) becomes one of
// today's in place: every row the first monitor's, the addresses kept, the
// notices with them. A migration killed on the way leaves the old file as it
// was, which the next start migrates again.
#include "history/history.h"
#include "history/history_store.h"
#include "history_test_support.h"
#include "tests/support/temp_dir.h"

#include <QProcess>
#include <gtest/gtest.h>

#include <string>

namespace {

constexpr qint64 t0 = 1'800'000'000'000;
constexpr int firstLayoutChecks = 3000;

// A record as the first layout left it: WAL (as Corvane always kept it), our
// mark, checks of two addresses (the address changed halfway) every 10 s up
// to t0, two notices not delivered.
void writeFirstLayout(const QString &path, bool withNotices)
{
    OtherConnection earlier(path);
    std::string sql = "PRAGMA journal_mode=WAL;"
                      "CREATE TABLE checks (id INTEGER PRIMARY KEY, time_ms INTEGER NOT NULL,"
                      " url TEXT NOT NULL, outcome TEXT NOT NULL, http_status INTEGER,"
                      " response_ms INTEGER NOT NULL, message TEXT NOT NULL, notice_sent INTEGER NOT NULL);"
                      "CREATE INDEX checks_by_time ON checks(time_ms);"
                      "PRAGMA user_version=1; PRAGMA application_id="
        + std::to_string(corvane::historyApplicationId) + "; BEGIN;";
    for (int i = 0; i < firstLayoutChecks; ++i) {
        const bool ok = i % 10 != 0;
        sql += "INSERT INTO checks (time_ms, url, outcome, http_status, response_ms, message, notice_sent) VALUES ("
            + std::to_string(t0 - (firstLayoutChecks - i) * 10'000LL) + ", '"
            + (i < firstLayoutChecks / 2 ? "old.example.com/" : "www.example.com/") + "', '"
            + (ok ? "success', 200" : "generic:111', NULL") + ", 80, '" + (ok ? "" : "Connection refused") + "', 0);";
    }
    sql += "COMMIT;";
    if (withNotices) {
        sql += "CREATE TABLE notices (id INTEGER PRIMARY KEY, time_ms INTEGER NOT NULL, url TEXT NOT NULL,"
               " channel TEXT NOT NULL, outcome TEXT NOT NULL, text TEXT NOT NULL);"
               "CREATE INDEX notices_by_time ON notices(time_ms);"
               "INSERT INTO notices (time_ms, url, channel, outcome, text) VALUES"
               " (1799999000000, 'www.example.com/', 'mail', 'not delivered', 'Server down'),"
               " (1799999500000, 'www.example.com/', 'mail', 'not delivered', 'Server up');";
    }
    ASSERT_TRUE(earlier.exec(sql));
}

struct PlainCase
{
    const char *name;
    const char *firstMonitorId;
    bool withNotices;
};

void PrintTo(const PlainCase &c, std::ostream *os)
{
    *os << c.name;
}

class PlainMigration : public testing::TestWithParam<PlainCase>
{
protected:
    TestDir dir;
    const QString path = dir.file(QStringLiteral("corvane.history.sqlite"));
};

TEST_P(PlainMigration, KeepsEveryRowAsTheFirstMonitors)
{
    const PlainCase &c = GetParam();
    const QString first = QString::fromLatin1(c.firstMonitorId);
    writeFirstLayout(path, c.withNotices);
    {
        HistoryStore store(path);
        store.setFirstMonitorId(first);
        CheckResult later = checkAt(t0, true);
        ASSERT_TRUE(store.append(QStringLiteral("second"), later)) << store.faultDetail().toStdString();
        EXPECT_TRUE(store.movedAsideTo().isEmpty());
    }
    OtherConnection look(path);
    EXPECT_EQ(look.value("PRAGMA user_version"), "2");
    EXPECT_EQ(look.value("PRAGMA integrity_check"), "ok");
    const std::string firstId = c.firstMonitorId;
    EXPECT_EQ(look.value("SELECT count(*) FROM checks WHERE monitor = '" + firstId + "'"),
              std::to_string(firstLayoutChecks));
    EXPECT_EQ(look.value("SELECT count(*) FROM checks WHERE monitor = 'second'"), "1");
    // The addresses and outcomes stay as they were.
    EXPECT_EQ(look.value("SELECT count(*) FROM checks WHERE url = 'old.example.com/'"),
              std::to_string(firstLayoutChecks / 2));
    EXPECT_EQ(look.value("SELECT count(*) FROM checks WHERE outcome != 'success'"),
              std::to_string(firstLayoutChecks / 10));
    EXPECT_EQ(look.value("SELECT count(*) FROM notices WHERE monitor = '" + firstId + "'"), c.withNotices ? "2" : "0");
    // One monitor's rows of a period come from its own index.
    EXPECT_TRUE(
        QString::fromStdString(look.value("SELECT group_concat(name) FROM pragma_index_info('checks_by_monitor')"))
            .startsWith(QStringLiteral("monitor,time_ms,")));
    EXPECT_EQ(look.value("SELECT group_concat(name) FROM pragma_index_info('notices_by_monitor')"), "monitor,time_ms");

    // A History told the first monitor's id counts the migrated rows as its
    // own: its current address is the one it checked last.
    History history(path, first, [] { return QDateTime::fromMSecsSinceEpoch(t0, Qt::UTC); });
    history.waitForIdle();
    EXPECT_EQ(history.summary(first).address(), QStringLiteral("www.example.com/"));
    EXPECT_EQ(history.summary(first).whole().checks, firstLayoutChecks / 2);
    EXPECT_EQ(history.summary(first).whole().ok, firstLayoutChecks / 2 - firstLayoutChecks / 20);
    EXPECT_EQ(history.summary(first).strip().size(), std::size_t(MonitorSummary::stripLength));
    const auto record = readRecordNow(history, first, 0);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->checks.size(), std::size_t(firstLayoutChecks));
    EXPECT_EQ(record->notices.size(), c.withNotices ? 2u : 0u);
    ASSERT_EQ(record->addressChanges.size(), 1u);
    EXPECT_EQ(record->addressChanges[0].url, QStringLiteral("www.example.com/"));
}

INSTANTIATE_TEST_SUITE_P(HistoryMigration, PlainMigration,
                         testing::Values(PlainCase{"FirstMonitorWithoutId", "", true},
                                         PlainCase{"FirstMonitorWithAnId", "main", true},
                                         PlainCase{"BeforeNoticesWereKept", "", false}),
                         [](const testing::TestParamInfo<PlainCase> &row) { return std::string(row.param.name); });

// kill -9 at each step of the migration, inside its transaction: the file
// opens as the first layout with every row, and the next open migrates it.
std::string stepName(const testing::TestParamInfo<int> &row)
{
    static const char *const steps[] = {"", "AfterTheColumns", "AfterTheRows", "AfterTheIndexes", "AfterTheVersion"};
    return steps[row.param];
}

class KilledMigration : public testing::TestWithParam<int>
{
protected:
    TestDir dir;
    const QString path = dir.file(QStringLiteral("corvane.history.sqlite"));
};

TEST_P(KilledMigration, LeavesTheOldRecordWhole)
{
    const QByteArray writer = qgetenv("CORVANE_HISTORY_WRITER");
    ASSERT_FALSE(writer.isEmpty());
    writeFirstLayout(path, true);
    const QString step = QString::number(GetParam());
    QProcess child;
    child.start(QString::fromLocal8Bit(writer), {path, QStringLiteral("migrate"), step, QStringLiteral("main")});
    QByteArray said;
    while (!said.contains("migrating") && child.waitForReadyRead(10000))
        said += child.readAll();
    ASSERT_TRUE(said.contains("migrating " + step.toLatin1())) << said.toStdString();
    child.kill();
    ASSERT_TRUE(child.waitForFinished(10000));

    // What the killed process wrote of the migration is in the log, never
    // committed: the record reads as before.
    EXPECT_TRUE(QFile::exists(path + QStringLiteral("-wal")));
    const corvane::RecordIdentity identity = corvane::identifyRecord(path, 100);
    EXPECT_EQ(identity.owner, corvane::RecordOwner::Ours);
    EXPECT_EQ(identity.schemaVersion, 1);
    {
        OtherConnection look(path);
        EXPECT_EQ(look.value("PRAGMA integrity_check"), "ok");
        EXPECT_EQ(look.value("SELECT count(*) FROM checks"), std::to_string(firstLayoutChecks));
        EXPECT_EQ(look.value("SELECT count(*) FROM notices"), "2");
        EXPECT_EQ(look.value("SELECT count(*) FROM pragma_table_info('checks') WHERE name = 'monitor'"), "0");
    }

    // The next start migrates it again, losing nothing.
    QProcess again;
    again.start(QString::fromLocal8Bit(writer),
                {path, QStringLiteral("migrate"), QStringLiteral("0"), QStringLiteral("main")});
    ASSERT_TRUE(again.waitForFinished(10000));
    EXPECT_EQ(again.readAll().trimmed(), "migrated");
    OtherConnection look(path);
    EXPECT_EQ(look.value("PRAGMA user_version"), "2");
    EXPECT_EQ(look.value("SELECT count(*) FROM checks WHERE monitor = 'main'"), std::to_string(firstLayoutChecks));
    EXPECT_EQ(look.value("SELECT count(*) FROM notices WHERE monitor = 'main'"), "2");
    EXPECT_EQ(look.value("SELECT count(*) FROM checks WHERE monitor = 'later'"), "1");
}

INSTANTIATE_TEST_SUITE_P(HistoryMigration, KilledMigration,
                         testing::Values(static_cast<int>(HistoryStore::MigrationStep::ColumnsAdded),
                                         static_cast<int>(HistoryStore::MigrationStep::RowsAssigned),
                                         static_cast<int>(HistoryStore::MigrationStep::Indexed),
                                         static_cast<int>(HistoryStore::MigrationStep::Versioned)),
                         stepName);

} // namespace
