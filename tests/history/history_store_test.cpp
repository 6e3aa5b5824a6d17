// The record on real SQLite files: what goes in comes back, old rows go,
// and a damaged, locked, unwritable or newer file never stops the writer.
#include "history/history_store.h"
#include "history_test_support.h"
#include "tests/support/temp_dir.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <gtest/gtest.h>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

using corvane::outcomeName;

using namespace std::chrono_literals;

namespace {

constexpr qint64 t0 = 1'800'000'000'000; // 2027-01-15, UTC

// Collects every row by asking forEachBetween for the whole qint64 range from 0. The tests below
// read rows[0] and front() as the oldest and back() as the newest, so they rely on rows coming
// back in time order.
std::vector<StoredCheck> readAll(HistoryStore &store)
{
    std::vector<StoredCheck> rows;
    store.forEachBetween(0, std::numeric_limits<qint64>::max(), [&](const StoredCheck &row) { rows.push_back(row); });
    return rows;
}

// Each test gets its own TestDir, so path() names a file that does not exist yet. files() lists
// only plain files, sorted by name, which lets a test prove that nothing was created.
class HistoryRecord : public ::testing::Test
{
protected:
    QString path() const { return dir.file(QStringLiteral("corvane.history.sqlite")); }
    QStringList files() const { return QDir(dir.path()).entryList(QDir::Files, QDir::Name); }

    TestDir dir;
};

TEST_F(HistoryRecord, AppendedChecksReadBackFieldForField)
{
    HistoryStore store(path());
    CheckResult fine = checkAt(t0, true, {}, 87);
    CheckResult failed = checkAt(t0 + 10'000, false, QStringLiteral("Socket Error # 10061\r\nConnection refused."), 3);
    failed.noticeSent = true;
    CheckResult notFound = checkAt(t0 + 20'000, false, QStringLiteral("HTTP/1.1 404 Not Found"), 15);
    notFound.kind = std::make_error_code(std::errc::protocol_error);
    notFound.httpStatus = 404;
    for (const CheckResult &result : {fine, failed, notFound})
        ASSERT_TRUE(store.append(result));

    // Reading through the same store that wrote the rows also checks that each check field lands
    // in the matching column: a passing check becomes "success" with status 200, a failed one
    // keeps its message and noticeSent flag, and a failed check with no HTTP status stores 0.
    const auto rows = readAll(store);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].timeMs, t0);
    EXPECT_EQ(rows[0].url, fine.url);
    EXPECT_EQ(rows[0].outcome, QStringLiteral("success"));
    EXPECT_EQ(rows[0].httpStatus, 200);
    EXPECT_EQ(rows[0].latencyMs, 87);
    EXPECT_EQ(rows[0].message, QString());
    EXPECT_FALSE(rows[0].noticeSent);
    EXPECT_EQ(rows[1].outcome, outcomeName(failed));
    EXPECT_EQ(rows[1].httpStatus, 0);
    EXPECT_EQ(rows[1].message, failed.message);
    EXPECT_TRUE(rows[1].noticeSent);
    EXPECT_EQ(rows[2].outcome, outcomeName(notFound));
    EXPECT_EQ(rows[2].httpStatus, 404);

    // A server's words are kept only up to a bound.
    ASSERT_TRUE(store.append(checkAt(t0 + 30'000, false, QString(100'000, QLatin1Char('z')))));
    // The 100,000-character message has the latest time, t0 + 30'000, so it is the last row, and
    // it comes back cut to exactly maxTextChars.
    EXPECT_EQ(readAll(store).back().message.size(), HistoryStore::maxTextChars);

    // Another program sees them too: committed, in WAL mode, at version 2.
    OtherConnection other(path());
    // Four rows: the three above plus the one with the long message.
    EXPECT_EQ(other.value("SELECT count(*) FROM checks"), "4");
    EXPECT_EQ(other.value("PRAGMA journal_mode"), "wal");
    EXPECT_EQ(other.value("PRAGMA user_version"), "2");
    EXPECT_EQ(other.value("PRAGMA application_id"), std::to_string(corvane::historyApplicationId));
    EXPECT_EQ(store.fault(), HistoryFault::None);
}

// Constructing the store, asking for totals, reading and pruning must all leave the folder empty.
// pruneBatch on no file still returns an engaged result with zero checks, because the result is
// dereferenced here.
TEST_F(HistoryRecord, NothingIsCreatedUntilTheFirstCheck)
{
    HistoryStore store(path());
    EXPECT_EQ(store.totals().checks, 0);
    EXPECT_TRUE(readAll(store).empty());
    EXPECT_EQ(store.pruneBatch(t0, 100)->checks, 0);
    EXPECT_TRUE(files().isEmpty());
}

TEST_F(HistoryRecord, PruningRemovesOnlyOlderChecksOldestFirstInBatches)
{
    HistoryStore store(path());
    // 50 checks a minute apart; every fifth one failed.
    for (int i = 0; i < 50; ++i)
        ASSERT_TRUE(store.append(checkAt(t0 + i * 60'000, i % 5 != 0, QStringLiteral("down"))));
    const qint64 cutoff = t0 + 30 * 60'000; // the first 30 go

    // Thirty checks are older than the cutoff, but the limit of 20 caps this call. Checks 0 to 19
    // hold failures at 0, 5, 10 and 15, giving 16 ok. Removal is oldest first, so check 20 becomes
    // the front.
    const auto first = store.pruneBatch(cutoff, 20);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->checks, 20);
    EXPECT_EQ(first->ok, 16);
    EXPECT_EQ(readAll(store).front().timeMs, t0 + 20 * 60'000);

    // The remaining ten, checks 20 to 29, fail at 20 and 25, giving 8 ok.
    const auto second = store.pruneBatch(cutoff, 20);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->checks, 10);
    EXPECT_EQ(second->ok, 8);
    // Nothing older than the cutoff is left. The call still succeeds and reports zero rather than
    // returning an empty result.
    EXPECT_EQ(store.pruneBatch(cutoff, 20)->checks, 0);

    // Checks 30 to 49 remain, failing at 30, 35, 40 and 45, so 16 of 20 are ok. Check 30 sits
    // exactly at the cutoff, which shows that only strictly older checks are removed.
    const RecordTotals left = store.totals();
    EXPECT_EQ(left.checks, 20);
    EXPECT_EQ(left.ok, 16);
    EXPECT_EQ(left.firstMs, cutoff);
}

// A damaged file is kept under a new name, byte for byte, and the check
// goes into a new file.
struct DamageCase
{
    const char *name;
    // Produces the bytes to plant at the given path. It may first build a real record at that path
    // and read it back.
    std::function<QByteArray(const QString &)> damage;
};

// Lets gtest print a case by its name instead of dumping the function object.
void PrintTo(const DamageCase &c, std::ostream *os)
{
    *os << c.name;
}

class DamagedFile : public HistoryRecord, public testing::WithParamInterface<DamageCase>
{
};

TEST_P(DamagedFile, IsMovedAsideAndANewOneStarted)
{
    const DamageCase &c = GetParam();
    const QString file = path();
    const QByteArray damaged = c.damage(file);
    // A damage function that opened the file may leave -wal and -shm files beside it. Removing
    // them means the store meets only the damaged main file.
    QFile::remove(file + QStringLiteral("-wal"));
    QFile::remove(file + QStringLiteral("-shm"));
    ASSERT_TRUE(writeFile(file, damaged));

    HistoryStore store(file);
    EXPECT_TRUE(store.append(checkAt(t0 + 1'000'000, false, QStringLiteral("refused"))));
    EXPECT_EQ(store.fault(), HistoryFault::None);
    // The store must have renamed the damaged file rather than failing, and the check it was given
    // must still be written.
    ASSERT_FALSE(store.movedAsideTo().isEmpty());
    EXPECT_TRUE(
        QFileInfo(store.movedAsideTo()).fileName().startsWith(QStringLiteral("corvane.history.sqlite.damaged-")));
    // The moved file is compared byte for byte with what was planted, so the move must not alter
    // it.
    EXPECT_EQ(fileBytes(store.movedAsideTo()), damaged);
    const auto rows = readAll(store);
    // The new file holds only the one check appended after the damage.
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].message, QStringLiteral("refused"));
}

INSTANTIATE_TEST_SUITE_P(
    HistoryRecord, DamagedFile,
    testing::Values(DamageCase{"NotADatabaseAtAll",
                               [](const QString &) { return QByteArray("settings=yes\n").repeated(300); }},
                    DamageCase{"DatabaseWithItsPagesOverwritten",
                               [](const QString &file) {
                                   {
                                       // Four hundred checks with 200-character messages make the
                                       // file span well past its first 8192 bytes. The writer is
                                       // destroyed at the closing brace, so the file is closed
                                       // before its bytes are read.
                                       HistoryStore writer(file);
                                       for (int i = 0; i < 400; ++i)
                                           writer.append(checkAt(t0 + i, true, QString(200, QLatin1Char('x'))));
                                   }
                                   QByteArray bytes = fileBytes(file);
                                   // Keep the header and the schema page; garble every page after.
                                   for (qsizetype i = 8192; i < bytes.size(); ++i)
                                       bytes[i] = static_cast<char>(i * 7 + 13);
                                   return bytes;
                               }}),
    [](const testing::TestParamInfo<DamageCase> &row) { return std::string(row.param.name); });

// Another program holds the write lock: the check waits in memory, and is
// written with the next one once the lock is gone.
TEST_F(HistoryRecord, LockedFileKeepsChecksUntilItIsFree)
{
    HistoryStore store(path(), 50ms);
    // This first append creates the file before another connection takes the lock.
    ASSERT_TRUE(store.append(checkAt(t0, true)));
    {
        OtherConnection other(path());
        // An exclusive transaction on the second connection holds the write lock until the
        // ROLLBACK below.
        ASSERT_TRUE(other.exec("BEGIN EXCLUSIVE"));
        // The append reports failure and a Locked fault, yet the check stays queued in memory
        // rather than being lost.
        EXPECT_FALSE(store.append(checkAt(t0 + 10'000, false, QStringLiteral("timed out"))));
        EXPECT_EQ(store.fault(), HistoryFault::Locked);
        EXPECT_EQ(store.pendingCount(), 1u);
        ASSERT_TRUE(other.exec("ROLLBACK"));
    }
    // Once the lock is gone, this append writes the queued check and itself, so three rows come
    // back with the timed-out check in the middle.
    EXPECT_TRUE(store.append(checkAt(t0 + 20'000, true)));
    EXPECT_EQ(store.fault(), HistoryFault::None);
    EXPECT_EQ(store.pendingCount(), 0u);
    const auto rows = readAll(store);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[1].message, QStringLiteral("timed out"));
}

// The queue in memory has a bound: beyond it the oldest checks go.
TEST_F(HistoryRecord, ChecksKeptInMemoryAreBounded)
{
    HistoryStore store(path(), 0ms);
    ASSERT_TRUE(store.append(checkAt(t0, true)));
    OtherConnection other(path());
    ASSERT_TRUE(other.exec("BEGIN EXCLUSIVE"));
    // All of these appends meet the lock held by `other`, which is never released during the test.
    // Their return values are ignored; only the queue size and the drop count matter.
    const auto total = static_cast<qint64>(HistoryStore::maxPending) + 5;
    for (qint64 i = 1; i <= total; ++i)
        store.append(checkAt(t0 + i, true));
    EXPECT_EQ(store.pendingCount(), HistoryStore::maxPending);
    EXPECT_EQ(store.droppedCount(), 5u);
}

// A folder the user cannot write to: nothing is created, nothing crashes,
// and the writer says why. Root writes anywhere, so there the writer runs
// as the unprivileged user "nobody".
TEST_F(HistoryRecord, ReadOnlyFolderIsReportedAndNothingIsCreated)
{
    // The test needs an external writer program named by this variable, and it fails rather than
    // skips without one.
    const QByteArray writer = qgetenv("CORVANE_HISTORY_WRITER");
    ASSERT_FALSE(writer.isEmpty());
    const passwd *nobody = getpwnam("nobody");
    ASSERT_NE(nobody, nullptr);
    const QString folder = dir.file(QStringLiteral("readonly"));
    ASSERT_TRUE(QDir().mkdir(folder));
    // As root, the temporary folder and the read-only folder are handed to "nobody". The child
    // then runs as "nobody", so it is the owner and mode 0555 alone denies it writing.
    if (geteuid() == 0) {
        ASSERT_EQ(chown(QFile::encodeName(dir.path()).constData(), nobody->pw_uid, nobody->pw_gid), 0);
        ASSERT_EQ(chown(QFile::encodeName(folder).constData(), nobody->pw_uid, nobody->pw_gid), 0);
    }
    ASSERT_EQ(chmod(QFile::encodeName(folder).constData(), 0555), 0);

    QProcess child;
    const uid_t uid = nobody->pw_uid;
    const gid_t gid = nobody->pw_gid;
    if (geteuid() == 0) {
        // The modifier runs in the child before exec. setgid must come before setuid, because
        // after giving up root the group can no longer be changed. Exit code 3 keeps this failure
        // apart from the expected 1.
        child.setChildProcessModifier([uid, gid] {
            if (setgid(gid) != 0 || setuid(uid) != 0)
                _exit(3);
        });
    }
    child.start(QString::fromLocal8Bit(writer),
                {folder + QStringLiteral("/corvane.history.sqlite"), QStringLiteral("1")});
    ASSERT_TRUE(child.waitForFinished(10000));
    const QString said = QString::fromUtf8(child.readAllStandardOutput());
    EXPECT_EQ(child.exitCode(), 1) << said.toStdString();
    // The writer's output must begin with "fault", the integer value of Unwritable, and a space.
    EXPECT_TRUE(said.startsWith(QStringLiteral("fault %1 ").arg(static_cast<int>(HistoryFault::Unwritable))))
        << said.toStdString();
    EXPECT_TRUE(QDir(folder).entryList(QDir::Files).isEmpty());
    // Write permission is restored so the temporary folder can be removed afterwards.
    chmod(QFile::encodeName(folder).constData(), 0755);
}

// A full disk: a small tmpfs of its own, where the test may mount one (as
// root); elsewhere it says why it skips. The writer says the disk is full,
// and what it wrote stays sound.
TEST_F(HistoryRecord, FullDiskIsReportedAndTheFileStaysSound)
{
    const QByteArray writer = qgetenv("CORVANE_HISTORY_WRITER");
    ASSERT_FALSE(writer.isEmpty());
    const QString disk = dir.file(QStringLiteral("small-disk"));
    ASSERT_TRUE(QDir().mkdir(disk));
    QProcess mount;
    mount.start(QStringLiteral("mount"),
                {QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"), QStringLiteral("size=256k"),
                 QStringLiteral("tmpfs"), disk});
    if (!mount.waitForFinished(10000) || mount.exitStatus() != QProcess::NormalExit || mount.exitCode() != 0)
        GTEST_SKIP() << "cannot mount a small tmpfs here: " << mount.readAllStandardError().toStdString();
    // The guard unmounts the tmpfs however the test ends, including when an assertion returns
    // early.
    const auto unmount = qScopeGuard([&] { QProcess::execute(QStringLiteral("umount"), {disk}); });

    const QString file = disk + QStringLiteral("/corvane.history.sqlite");
    QProcess child;
    child.start(QString::fromLocal8Bit(writer), {file, QStringLiteral("0")});
    ASSERT_TRUE(child.waitForFinished(60000));
    const QStringList said
        = QString::fromUtf8(child.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // The last line is expected to report the fault. The line before it is a "written N" line, and
    // mid(8) drops that prefix to read N.
    ASSERT_GE(said.size(), 2);
    EXPECT_EQ(child.exitCode(), 1);
    EXPECT_TRUE(said.last().startsWith(QStringLiteral("fault %1 ").arg(static_cast<int>(HistoryFault::DiskFull))))
        << said.last().toStdString();
    const long written = said[said.size() - 2].mid(8).toLong();
    // The 256k disk must hold more than ten checks before it fills.
    EXPECT_GT(written, 10);

    OtherConnection after(file);
    EXPECT_EQ(after.value("PRAGMA integrity_check"), "ok");
    // Rows committed before the disk filled must survive intact, with at least as many as the
    // writer reported.
    EXPECT_GE(std::stol(after.value("SELECT count(*) FROM checks")), written);
}

// A file from a newer version is never written: not a byte of it changes.
TEST_F(HistoryRecord, NewerVersionFileIsLeftAlone)
{
    {
        // The file carries this program's application_id but user_version 3, above the 2 this
        // store writes. The TRUNCATE checkpoint moves the WAL contents into the main file, so
        // removing the side files below loses nothing.
        OtherConnection newer(path());
        // A later Corvane marks its files as this one does.
        ASSERT_TRUE(newer.exec("PRAGMA journal_mode=WAL; CREATE TABLE checks2 (x); INSERT INTO checks2 VALUES (1);"
                               "PRAGMA user_version=3; PRAGMA application_id="
                               + std::to_string(corvane::historyApplicationId) + "; PRAGMA wal_checkpoint(TRUNCATE);"));
    }
    QFile::remove(path() + QStringLiteral("-wal"));
    QFile::remove(path() + QStringLiteral("-shm"));
    // This snapshot of the bytes is compared once every call below has been refused.
    const QByteArray before = fileBytes(path());

    HistoryStore store(path());
    EXPECT_FALSE(store.append(checkAt(t0, true)));
    EXPECT_EQ(store.fault(), HistoryFault::Newer);
    // A newer file is not a passing lock, so later checks are refused outright and not queued.
    EXPECT_FALSE(store.append(checkAt(t0 + 10'000, true)));
    EXPECT_EQ(store.pendingCount(), 0u);
    // Pruning is refused too, returning an empty result.
    EXPECT_FALSE(store.pruneBatch(t0 + 1, 100));
    EXPECT_EQ(fileBytes(path()), before);
}

// kill -9 in the middle of appending: every check reported written is in
// the file, and the file is sound.
class KilledWriter : public HistoryRecord, public testing::WithParamInterface<int>
{
};

TEST_P(KilledWriter, LosesAtMostTheCheckUnderWay)
{
    const int killAfter = GetParam();
    const QByteArray writer = qgetenv("CORVANE_HISTORY_WRITER");
    ASSERT_FALSE(writer.isEmpty());
    QProcess child;
    child.start(QString::fromLocal8Bit(writer), {path(), QStringLiteral("0")});
    long written = 0;
    // Reads output until the child has reported at least killAfter checks written, or until no
    // output arrives for 10 seconds. Only the last "written" count is kept.
    while (written < killAfter && child.waitForReadyRead(10000)) {
        while (child.canReadLine()) {
            const QByteArray line = child.readLine().trimmed();
            if (line.startsWith("written "))
                written = line.mid(8).toLong();
        }
    }
    // On Unix, kill() sends SIGKILL, so the child gets no chance to finish a write or close the
    // file.
    child.kill();
    ASSERT_TRUE(child.waitForFinished(10000));
    ASSERT_GE(written, killAfter);

    OtherConnection after(path());
    EXPECT_EQ(after.value("PRAGMA integrity_check"), "ok");
    // Every reported check must be present. The count may be higher, because the child can commit
    // another check before it is killed.
    EXPECT_GE(std::stol(after.value("SELECT count(*) FROM checks")), written);
}

// Kills after the first check, partway through, and after many. Each case is named
// "After<N>Checks".
INSTANTIATE_TEST_SUITE_P(HistoryRecord, KilledWriter, testing::Values(1, 37, 400),
                         [](const testing::TestParamInfo<int> &row) {
                             return "After" + std::to_string(row.param) + "Checks";
                         });

} // namespace
