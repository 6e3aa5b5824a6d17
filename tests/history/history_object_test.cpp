// The History the window and the status band use: one sentence when the
// record has a problem, said once, and pruning by the retention.
#include "history/history.h"
#include "history/history_messages.h"
#include "history_test_support.h"
#include "tests/support/temp_dir.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QSignalSpy>
#include <gtest/gtest.h>

namespace {

constexpr qint64 dayMs = 24LL * 60 * 60 * 1000;
// Passed to History through fixedNow, so retention and uptime windows fall at the same instant on
// every run.
constexpr qint64 nowMs = 1'800'000'000'000;

QDateTime fixedNow()
{
    return QDateTime::fromMSecsSinceEpoch(nowMs, Qt::UTC);
}

// Only the last extension is replaced, whatever its case ("INI" too); folder and base name are
// kept.
TEST(HistoryObject, PathIsTheSettingsFileWithItsOwnExtension)
{
    EXPECT_EQ(History::pathForSettings(QStringLiteral("/opt/corvane/corvane.ini")),
              QStringLiteral("/opt/corvane/corvane.history.sqlite"));
    EXPECT_EQ(History::pathForSettings(QStringLiteral("/home/a/.config/Corvane.INI")),
              QStringLiteral("/home/a/.config/Corvane.history.sqlite"));
}

// Another program locks the file: the band gets one sentence however many
// checks go on meanwhile, and it goes when the checks are written.
TEST(HistoryObject, LockedFileIsSaidOnceAndChecksGoOn)
{
    // The lock comes from another connection. The three checks made under it give a single
    // problemChanged, though all of them still count in memory.
    TestDir dir;
    const QString path = dir.file(QStringLiteral("corvane.history.sqlite"));
    History history(path);
    history.append(checkAt(nowMs, true));
    history.waitForIdle();
    QSignalSpy problems(&history, &History::problemChanged);
    {
        OtherConnection other(path);
        // An exclusive transaction from a second connection blocks the History's writes until the
        // ROLLBACK.
        ASSERT_TRUE(other.exec("BEGIN EXCLUSIVE"));
        for (int i = 1; i <= 3; ++i)
            history.append(checkAt(nowMs + i * 10'000, i != 2, QStringLiteral("refused")));
        history.waitForIdle();
        ASSERT_EQ(problems.count(), 1);
        EXPECT_EQ(problems.at(0).at(0).toString(), HistoryText::locked());
        EXPECT_EQ(history.problem(), HistoryText::locked());
        // The checks count already, written or not.
        EXPECT_EQ(history.wholeRecord().checks, 4);
        ASSERT_TRUE(other.exec("ROLLBACK"));
    }
    history.append(checkAt(nowMs + 40'000, true));
    history.waitForIdle();
    // The next append after the ROLLBACK writes the held checks too and clears the problem, which
    // is the second emission. The file then holds 1 + 3 + 1 = 5 rows.
    ASSERT_EQ(problems.count(), 2);
    EXPECT_EQ(history.problem(), QString());
    OtherConnection look(path);
    EXPECT_EQ(look.value("SELECT count(*) FROM checks"), "5");
}

TEST(HistoryObject, DamagedFileIsNamedInTheProblem)
{
    TestDir dir;
    const QString path = dir.file(QStringLiteral("corvane.history.sqlite"));
    // 5000 bytes of 'x' are not a database. The expected problem shows the file set aside under a
    // ".damaged-" name, and the new check still counts.
    ASSERT_TRUE(writeFile(path, QByteArray(5000, 'x')));
    History history(path);
    history.append(checkAt(nowMs, false, QStringLiteral("refused")));
    history.waitForIdle();
    EXPECT_TRUE(history.problem().startsWith(
        QStringLiteral("The history file was damaged. It was kept as \"corvane.history.sqlite.damaged-")))
        << history.problem().toStdString();
    EXPECT_EQ(history.wholeRecord().checks, 1);
}

TEST(HistoryObject, NewerFileIsSaidAndTheSessionStillCounts)
{
    TestDir dir;
    const QString path = dir.file(QStringLiteral("corvane.history.sqlite"));
    {
        // A later Corvane marks its files as this one does.
        OtherConnection newer(path);
        // Corvane's application id with user_version 7 marks a later layout. The file must stay
        // byte for byte as it was, while this session's check counts in memory.
        ASSERT_TRUE(newer.exec("PRAGMA user_version=7; PRAGMA application_id="
                               + std::to_string(corvane::historyApplicationId)));
    }
    const QByteArray before = fileBytes(path);
    History history(path, fixedNow);
    history.append(checkAt(nowMs - 1000, true));
    history.waitForIdle();
    EXPECT_EQ(history.problem(), HistoryText::newer());
    EXPECT_EQ(history.uptimeOver(dayMs).checks, 1);
    EXPECT_EQ(fileBytes(path), before);
}

TEST(HistoryObject, ForeignFileIsNamedInTheProblem)
{
    TestDir dir;
    const QString path = dir.file(QStringLiteral("corvane.history.sqlite"));
    {
        OtherConnection other(path);
        // A database with a table of another kind and no Corvane marks gets the ".foreign-" name.
        ASSERT_TRUE(other.exec("CREATE TABLE notes (body TEXT)"));
    }
    History history(path);
    history.append(checkAt(nowMs, true));
    history.waitForIdle();
    EXPECT_TRUE(history.problem().startsWith(
        QStringLiteral("The history file was not Corvane's own. It was kept as \"corvane.history.sqlite.foreign-")))
        << history.problem().toStdString();
}

TEST(HistoryObject, FileDeletedWhileRunningIsSaid)
{
    TestDir dir;
    const QString path = dir.file(QStringLiteral("corvane.history.sqlite"));
    History history(path);
    history.append(checkAt(nowMs, true));
    history.waitForIdle();
    EXPECT_EQ(history.problem(), QString());
    // Removes the database and its WAL and shared-memory files while History holds them. The next
    // append reports the replacement, and the new file holds only that check.
    for (const char *suffix : {"", "-wal", "-shm"})
        QFile::remove(path + QLatin1String(suffix));
    history.append(checkAt(nowMs + 10'000, true));
    history.waitForIdle();
    EXPECT_EQ(history.problem(), HistoryText::replaced());
    OtherConnection look(path);
    EXPECT_EQ(look.value("SELECT count(*) FROM checks"), "1");
}

// At exit, a check that a lock holds back waits for the file a short while,
// then is named on stderr. The program runs as a child, so its real stderr
// and its real exit are what the test sees.
struct ExitCase
{
    const char *name;
    // If true, the lock is dropped after "handed", while the child is in its exit wait.
    bool releaseLock;
};

class HistoryAtExit : public ::testing::TestWithParam<ExitCase>
{
};

TEST_P(HistoryAtExit, HeldChecksWaitThenAreNamed)
{
    // Path of the history_writer helper. Without it the test fails rather than skips.
    const QByteArray writer = qgetenv("CORVANE_HISTORY_WRITER");
    ASSERT_FALSE(writer.isEmpty());
    TestDir dir;
    const QString path = dir.file(QStringLiteral("corvane.history.sqlite"));
    {
        // Closed at the end of this scope, so the file holds one check before the lock is taken.
        History first(path);
        first.append(checkAt(nowMs - 10'000, true));
    }
    OtherConnection other(path);
    ASSERT_TRUE(other.exec("BEGIN EXCLUSIVE"));

    QProcess child;
    child.start(QString::fromLocal8Bit(writer), {path, QStringLiteral("exit")});
    // "handed" comes after the child's write attempt under the lock, so any release happens during
    // its exit wait.
    ASSERT_TRUE(child.waitForReadyRead(10000));
    ASSERT_EQ(child.readLine().trimmed(), "handed");
    QElapsedTimer exiting;
    exiting.start();
    if (GetParam().releaseLock) {
        ASSERT_TRUE(other.exec("ROLLBACK"));
    }
    ASSERT_TRUE(child.waitForFinished(10000));
    // The exit wait plus 3 s of slack for starting and ending the child.
    EXPECT_LT(exiting.elapsed(), History::exitWait.count() + 3000) << "the wait has its bound";
    const QString said = QString::fromLocal8Bit(child.readAllStandardError());
    if (GetParam().releaseLock) {
        EXPECT_EQ(said, QString());
        // Released: the earlier check and the child's check both land, with the notice, and stderr
        // stays empty.
        EXPECT_EQ(other.value("SELECT count(*) FROM checks"), "2");
        EXPECT_EQ(other.value("SELECT text FROM notices"), "Server down");
    } else {
        EXPECT_TRUE(said.startsWith(QStringLiteral("Corvane: 1 check(s) from 2027-01-15T08:00:00Z to "
                                                   "2027-01-15T08:00:00Z were not written to the history: ")))
            << said.toStdString();
        EXPECT_TRUE(said.contains(HistoryText::locked())) << said.toStdString();
        EXPECT_TRUE(
            said.contains(QStringLiteral("Corvane: 1 notice(s) not delivered were not written to the history: ")))
            << said.toStdString();
        ASSERT_TRUE(other.exec("ROLLBACK"));
        // Held: stderr names the check and the notice, and after the rollback the file still holds
        // only the first check and no notices.
        EXPECT_EQ(other.value("SELECT count(*) FROM checks"), "1");
        EXPECT_EQ(other.value("SELECT count(*) FROM notices"), "0");
    }
}

INSTANTIATE_TEST_SUITE_P(History, HistoryAtExit,
                         ::testing::Values(ExitCase{"lockHeldThroughout", false},
                                           ExitCase{"lockReleasedDuringTheWait", true}),
                         [](const auto &row) { return std::string(row.param.name); });

// Pruning goes by the retention in days, in batches, and the whole record's
// figures follow.
TEST(HistoryObject, PruningKeepsTheRetentionDays)
{
    TestDir dir;
    const QString path = dir.file(QStringLiteral("corvane.history.sqlite"));
    {
        History writer(path, fixedNow);
        // 5,000 checks, one every 10 minutes: nearly 35 days; the older half failed.
        for (int i = 0; i < 5000; ++i)
            writer.append(checkAt(nowMs - i * 600'000LL, i < 2500, QStringLiteral("down")));
        writer.waitForIdle();
    }
    History history(path, fixedNow);
    history.setRetentionDays(10);
    history.waitForIdle();            // loading prunes once
    // Ten days of ten-minute steps are 1440 intervals, so checks i = 0 to 1440 survive, with the
    // oldest at exactly nowMs minus 10 days. All have i < 2500, so ok equals checks.
    const qint64 kept = 10 * 144 + 1; // 10 days at 144 a day, both ends
    EXPECT_EQ(history.wholeRecord().checks, kept);
    EXPECT_EQ(history.wholeRecord().ok, kept);
    EXPECT_EQ(history.firstCheckMs(), nowMs - 10 * dayMs);
    EXPECT_EQ(readRecordNow(history)->checks.size(), static_cast<std::size_t>(kept));
    OtherConnection look(path);
    EXPECT_EQ(look.value("SELECT count(*) FROM checks"), std::to_string(kept));

    // Values are clamped to the range 1 to 3650.
    history.setRetentionDays(0); // below the range: one day
    EXPECT_EQ(history.retentionDays(), 1);
    history.setRetentionDays(99999);
    EXPECT_EQ(history.retentionDays(), 3650);
}

} // namespace
