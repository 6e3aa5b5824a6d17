// The record never writes a file that is not its own: links at its path or
// beside it, another program's database, and a record deleted or replaced
// while the program runs, each planted as an attacker would plant it.
#include "history/history_store.h"
#include "history_test_support.h"
#include "tests/support/temp_dir.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <optional>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr qint64 t0 = 1'800'000'000'000; // 2027-01-15, UTC
const std::string ourMark = std::to_string(corvane::historyApplicationId);

std::vector<StoredCheck> readAll(HistoryStore &store)
{
    std::vector<StoredCheck> rows;
    store.forEachBetween(0, std::numeric_limits<qint64>::max(), [&](const StoredCheck &row) { rows.push_back(row); });
    return rows;
}

bool makeLink(const QString &target, const QString &link)
{
    return symlink(QFile::encodeName(target).constData(), QFile::encodeName(link).constData()) == 0;
}

bool isLink(const QString &path)
{
    struct stat status = {};
    return lstat(QFile::encodeName(path).constData(), &status) == 0 && S_ISLNK(status.st_mode);
}

// Another program's database, in rollback mode so it is one file.
void writeForeignDatabase(const QString &path, const std::string &sql)
{
    OtherConnection other(path);
    ASSERT_TRUE(other.exec(sql));
}

// A record as the first Corvane to keep a history wrote it: today's table,
// version 1, no mark.
void writeUnstampedRecord(const QString &path)
{
    writeForeignDatabase(path,
                         "CREATE TABLE checks (id INTEGER PRIMARY KEY, time_ms INTEGER NOT NULL,"
                         " url TEXT NOT NULL, outcome TEXT NOT NULL, http_status INTEGER,"
                         " response_ms INTEGER NOT NULL, message TEXT NOT NULL, notice_sent INTEGER NOT NULL);"
                         "CREATE INDEX checks_by_time ON checks(time_ms);"
                         "INSERT INTO checks VALUES (1, 1799999990000, 'host/a.gif', 'success', 200, 9, '', 0);"
                         "PRAGMA user_version=1;");
}

// A record of ours, closed, in one file.
void writeOwnRecord(const QString &path, int checks)
{
    HistoryStore store(path);
    for (int i = 0; i < checks; ++i)
        ASSERT_TRUE(store.append(checkAt(t0 - 100'000 + i, true)));
}

// What a planted file guards: a file elsewhere whose bytes (or absence)
// must come through unchanged. No path: nothing elsewhere is at stake.
struct Victim
{
    QString path;
    std::optional<QByteArray> bytes;
};

struct PlantedCase
{
    const char *name;
    // Plants the hostile setup at `record` in `dir`; returns what must stay.
    std::function<Victim(const TestDir &dir, const QString &record)> plant;
};

void PrintTo(const PlantedCase &c, std::ostream *os)
{
    *os << c.name;
}

Victim victimWith(const QString &path, const QByteArray &bytes)
{
    writeFile(path, bytes);
    return {path, bytes};
}

const PlantedCase plantedCases[] = {
    {"a link to an empty file",
     [](const TestDir &dir, const QString &record) {
         const Victim victim = victimWith(dir.file(QStringLiteral("victim")), QByteArray());
         makeLink(victim.path, record);
         return victim;
     }},
    {"a link to a missing path",
     [](const TestDir &dir, const QString &record) {
         const QString missing = dir.file(QStringLiteral("nothing-here"));
         makeLink(missing, record);
         return Victim{missing, std::nullopt};
     }},
    {"a link to another program's database",
     [](const TestDir &dir, const QString &record) {
         const QString other = dir.file(QStringLiteral("other.sqlite"));
         writeForeignDatabase(other, "CREATE TABLE notes (body TEXT); INSERT INTO notes VALUES ('mine');");
         makeLink(other, record);
         return Victim{other, fileBytes(other)};
     }},
    {"a link to our own kind of record elsewhere",
     [](const TestDir &dir, const QString &record) {
         const QString elsewhere = dir.file(QStringLiteral("elsewhere.sqlite"));
         writeOwnRecord(elsewhere, 3);
         makeLink(elsewhere, record);
         return Victim{elsewhere, fileBytes(elsewhere)};
     }},
    {"another program's database at the path",
     [](const TestDir &, const QString &record) {
         writeForeignDatabase(record, "CREATE TABLE notes (body TEXT); INSERT INTO notes VALUES ('mine');");
         return Victim{};
     }},
    {"a foreign checks table at the path",
     [](const TestDir &, const QString &record) {
         writeForeignDatabase(record,
                              "CREATE TABLE checks (id INTEGER PRIMARY KEY, what TEXT);"
                              "INSERT INTO checks VALUES (1, 'theirs'); PRAGMA user_version=1;");
         return Victim{};
     }},
    {"a later layout without our mark",
     [](const TestDir &, const QString &record) {
         writeForeignDatabase(record, "CREATE TABLE checks2 (x); PRAGMA user_version=2;");
         return Victim{};
     }},
    {"a -wal link beside our record",
     [](const TestDir &dir, const QString &record) {
         writeOwnRecord(record, 2);
         const Victim victim = victimWith(dir.file(QStringLiteral("victim")), "precious\n");
         makeLink(victim.path, record + QStringLiteral("-wal"));
         return victim;
     }},
    {"a -shm link beside our record",
     [](const TestDir &dir, const QString &record) {
         writeOwnRecord(record, 2);
         const Victim victim = victimWith(dir.file(QStringLiteral("victim")), QByteArray(40000, 'v'));
         makeLink(victim.path, record + QStringLiteral("-shm"));
         return victim;
     }},
    {"a -wal link and no record yet",
     [](const TestDir &dir, const QString &record) {
         const Victim victim = victimWith(dir.file(QStringLiteral("victim")), "precious\n");
         makeLink(victim.path, record + QStringLiteral("-wal"));
         return victim;
     }},
    {"a folder as -shm",
     [](const TestDir &, const QString &record) {
         writeOwnRecord(record, 2);
         QDir().mkdir(record + QStringLiteral("-shm"));
         return Victim{};
     }},
};

class PlantedFile : public ::testing::TestWithParam<PlantedCase>
{
protected:
    TestDir dir;
    const QString record = dir.file(QStringLiteral("corvane.history.sqlite"));
};

// Whatever was planted is renamed aside untouched (a link is moved as a
// link), and the check goes into a new record of our own.
TEST_P(PlantedFile, IsSetAsideUntouchedAndANewRecordStarted)
{
    const Victim victim = GetParam().plant(dir, record);
    const QByteArray plantedBytes = isLink(record) ? QByteArray() : fileBytes(record);

    HistoryStore store(record);
    EXPECT_TRUE(store.append(checkAt(t0, false, QStringLiteral("refused"))));
    EXPECT_EQ(store.fault(), HistoryFault::None) << store.faultDetail().toStdString();
    EXPECT_EQ(store.movedAsideBecause(), AsideReason::NotOurs);
    const QString aside = store.movedAsideTo();
    ASSERT_FALSE(aside.isEmpty());
    EXPECT_TRUE(QFileInfo(aside).fileName().startsWith(QStringLiteral("corvane.history.sqlite.foreign-")));
    if (!plantedBytes.isEmpty()) {
        EXPECT_EQ(fileBytes(aside), plantedBytes) << "the file at the path is kept byte for byte";
    }

    if (victim.bytes) {
        EXPECT_EQ(fileBytes(victim.path), *victim.bytes) << "what a link led to is unchanged";
    } else if (!victim.path.isEmpty()) {
        EXPECT_FALSE(QFileInfo::exists(victim.path)) << "nothing was created where a link led";
    }

    EXPECT_FALSE(isLink(record));
    for (const char *side : {"-wal", "-shm"})
        EXPECT_FALSE(isLink(record + QLatin1String(side))) << side;
    const auto rows = readAll(store);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].message, QStringLiteral("refused"));
    OtherConnection look(record);
    EXPECT_EQ(look.value("PRAGMA application_id"), ourMark);
}

INSTANTIATE_TEST_SUITE_P(Records, PlantedFile, ::testing::ValuesIn(plantedCases), [](const auto &row) {
    std::string name;
    for (const char ch : std::string(row.param.name))
        name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
    return name;
});

// Files that are ours to use: nothing is set aside, no record is lost, and
// each carries our mark afterwards.
struct OwnCase
{
    const char *name;
    std::function<void(const QString &record)> make;
    std::size_t rowsBefore;
};

void PrintTo(const OwnCase &c, std::ostream *os)
{
    *os << c.name;
}

const OwnCase ownCases[] = {
    {"no file yet", [](const QString &) {}, 0},
    {"an empty file", [](const QString &record) { writeFile(record, QByteArray()); }, 0},
    {"a record of today's layout without the mark", writeUnstampedRecord, 1},
    {"a record with the mark", [](const QString &record) { writeOwnRecord(record, 4); }, 4},
};

class OwnRecord : public ::testing::TestWithParam<OwnCase>
{
protected:
    TestDir dir;
    const QString record = dir.file(QStringLiteral("corvane.history.sqlite"));
};

TEST_P(OwnRecord, IsUsedAndStamped)
{
    GetParam().make(record);
    HistoryStore store(record);
    EXPECT_TRUE(store.append(checkAt(t0, true)));
    EXPECT_EQ(store.fault(), HistoryFault::None);
    EXPECT_TRUE(store.movedAsideTo().isEmpty());
    EXPECT_EQ(readAll(store).size(), GetParam().rowsBefore + 1);
    OtherConnection look(record);
    EXPECT_EQ(look.value("PRAGMA application_id"), ourMark);
    EXPECT_EQ(look.value("PRAGMA user_version"), "2");
}

INSTANTIATE_TEST_SUITE_P(Records, OwnRecord, ::testing::ValuesIn(ownCases), [](const auto &row) {
    std::string name;
    for (const char ch : std::string(row.param.name))
        name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
    return name;
});

// The record changes under the running program: the next write notices,
// and a new record takes the checks not yet written.
struct ChangeCase
{
    const char *name;
    // Changes the record at `record` while `store` holds it open.
    std::function<void(const TestDir &dir, const QString &record)> change;
    // Rows the record holds after the next write.
    std::size_t rowsAfter;
    AsideReason aside;
};

void PrintTo(const ChangeCase &c, std::ostream *os)
{
    *os << c.name;
}

void removeRecord(const QString &record)
{
    for (const char *suffix : {"", "-wal", "-shm"})
        QFile::remove(record + QLatin1String(suffix));
}

const ChangeCase changeCases[] = {
    {"deleted", [](const TestDir &, const QString &record) { removeRecord(record); }, 1, AsideReason::None},
    {"replaced by another program's database",
     [](const TestDir &dir, const QString &record) {
         QFile::rename(record, dir.file(QStringLiteral("moved-away.sqlite")));
         writeForeignDatabase(record, "CREATE TABLE notes (body TEXT); INSERT INTO notes VALUES ('mine');");
     },
     1, AsideReason::NotOurs},
    {"replaced by a copy of a record of ours",
     [](const TestDir &dir, const QString &record) {
         const QString backup = dir.file(QStringLiteral("backup.sqlite"));
         writeOwnRecord(backup, 5);
         removeRecord(record);
         QFile::rename(backup, record);
     },
     6, AsideReason::None},
    {"replaced by a link",
     [](const TestDir &dir, const QString &record) {
         const QString victim = dir.file(QStringLiteral("victim"));
         writeFile(victim, "precious\n");
         removeRecord(record);
         makeLink(victim, record);
     },
     1, AsideReason::NotOurs},
};

class ChangedRecord : public ::testing::TestWithParam<ChangeCase>
{
protected:
    TestDir dir;
    const QString record = dir.file(QStringLiteral("corvane.history.sqlite"));
};

TEST_P(ChangedRecord, IsNoticedAtTheNextWrite)
{
    const ChangeCase &c = GetParam();
    HistoryStore store(record);
    ASSERT_TRUE(store.append(checkAt(t0, true)));
    ASSERT_TRUE(store.append(checkAt(t0 + 10'000, true)));
    const QString victim = dir.file(QStringLiteral("victim"));
    c.change(dir, record);
    const QByteArray planted = isLink(record) ? QByteArray() : fileBytes(record);

    EXPECT_TRUE(store.append(checkAt(t0 + 20'000, false, QStringLiteral("refused"))));
    EXPECT_EQ(store.fault(), HistoryFault::None) << store.faultDetail().toStdString();
    EXPECT_EQ(store.restartCount(), 1);
    EXPECT_EQ(store.movedAsideBecause(), c.aside);
    if (c.aside == AsideReason::NotOurs && !planted.isEmpty()) {
        EXPECT_EQ(fileBytes(store.movedAsideTo()), planted);
    }
    if (QFileInfo::exists(victim)) {
        EXPECT_EQ(fileBytes(victim), "precious\n");
    }
    const auto rows = readAll(store);
    ASSERT_EQ(rows.size(), c.rowsAfter);
    EXPECT_EQ(rows.back().message, QStringLiteral("refused"));
    OtherConnection look(record);
    EXPECT_EQ(look.value("PRAGMA application_id"), ourMark);
}

INSTANTIATE_TEST_SUITE_P(Records, ChangedRecord, ::testing::ValuesIn(changeCases), [](const auto &row) {
    std::string name;
    for (const char ch : std::string(row.param.name))
        name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
    return name;
});

// The user moves the record away with its log, and another program starts
// a database of its own at the path, still open and with rows only in its
// log. Neither the close of our stale connection nor the look at the new
// file may checkpoint into or delete that program's log.
TEST(ChangedRecordInUse, AnotherProgramsLiveLogIsLeftWhole)
{
    TestDir dir;
    const QString record = dir.file(QStringLiteral("corvane.history.sqlite"));
    const QString moved = dir.file(QStringLiteral("moved.sqlite"));
    HistoryStore store(record);
    ASSERT_TRUE(store.append(checkAt(t0, true)));
    ASSERT_TRUE(store.append(checkAt(t0 + 10'000, true)));
    for (const char *suffix : {"", "-wal", "-shm"})
        ASSERT_TRUE(QFile::rename(record + QLatin1String(suffix), moved + QLatin1String(suffix))) << suffix;

    OtherConnection other(record);
    ASSERT_TRUE(other.exec("PRAGMA journal_mode=WAL; CREATE TABLE notes (body TEXT);"
                           "INSERT INTO notes VALUES ('one'), ('two');"));
    ASSERT_TRUE(QFileInfo::exists(record + QStringLiteral("-wal")));

    EXPECT_TRUE(store.append(checkAt(t0 + 20'000, false, QStringLiteral("refused"))));
    EXPECT_EQ(store.restartCount(), 1);
    ASSERT_EQ(store.movedAsideBecause(), AsideReason::NotOurs);
    EXPECT_EQ(other.value("SELECT count(*) FROM notes"), "2");
    {
        OtherConnection aside(store.movedAsideTo());
        EXPECT_EQ(aside.value("SELECT count(*) FROM notes"), "2") << "its log went aside with it";
    }
    OtherConnection ours(moved);
    EXPECT_EQ(ours.value("SELECT count(*) FROM checks"), "2") << "the moved record kept its rows";
    EXPECT_EQ(readAll(store).size(), 1u);
}

// The log's name is taken over while the record stays: SQLite deletes the
// log by name when its last connection closes, which would remove a file
// that is no longer ours.
TEST(ChangedRecordInUse, ALogReplacedByNameIsNotDeletedAtTheClose)
{
    TestDir dir;
    const QString record = dir.file(QStringLiteral("corvane.history.sqlite"));
    const QString wal = record + QStringLiteral("-wal");
    {
        HistoryStore store(record);
        ASSERT_TRUE(store.append(checkAt(t0, true)));
        ASSERT_TRUE(QFile::rename(wal, dir.file(QStringLiteral("our-log"))));
        ASSERT_TRUE(writeFile(wal, "precious\n"));
    }
    EXPECT_EQ(fileBytes(wal), "precious\n");
}

// A foreign file that cannot be moved aside (its folder is not ours to
// change) is left exactly as it is, and the writer says why. Root may
// rename anything, so there the writer runs as the user "nobody".
TEST(ForeignRecord, ThatCannotBeMovedIsLeftAlone)
{
    const QByteArray writer = qgetenv("CORVANE_HISTORY_WRITER");
    ASSERT_FALSE(writer.isEmpty());
    const passwd *nobody = getpwnam("nobody");
    ASSERT_NE(nobody, nullptr);
    TestDir dir;
    const QString folder = dir.file(QStringLiteral("fixed"));
    ASSERT_TRUE(QDir().mkdir(folder));
    const QString record = folder + QStringLiteral("/corvane.history.sqlite");
    writeForeignDatabase(record, "CREATE TABLE notes (body TEXT); INSERT INTO notes VALUES ('mine');");
    // Writable by anyone: only our refusal keeps it as it is.
    ASSERT_EQ(chmod(QFile::encodeName(record).constData(), 0666), 0);
    ASSERT_EQ(chmod(QFile::encodeName(folder).constData(), 0555), 0);
    ASSERT_EQ(chmod(QFile::encodeName(dir.path()).constData(), 0755), 0);
    const QByteArray before = fileBytes(record);

    QProcess child;
    if (geteuid() == 0) {
        const uid_t uid = nobody->pw_uid;
        const gid_t gid = nobody->pw_gid;
        child.setChildProcessModifier([uid, gid] {
            if (setgid(gid) != 0 || setuid(uid) != 0)
                _exit(3);
        });
    }
    child.start(QString::fromLocal8Bit(writer), {record, QStringLiteral("1")});
    ASSERT_TRUE(child.waitForFinished(10000));
    const QString said = QString::fromUtf8(child.readAllStandardOutput());
    EXPECT_EQ(child.exitCode(), 1) << said.toStdString();
    EXPECT_TRUE(said.startsWith(QStringLiteral("fault %1 ").arg(static_cast<int>(HistoryFault::Foreign))))
        << said.toStdString();
    EXPECT_EQ(fileBytes(record), before);
    EXPECT_EQ(QDir(folder).entryList(QDir::Files), QStringList{QStringLiteral("corvane.history.sqlite")});
    chmod(QFile::encodeName(folder).constData(), 0755);
}

} // namespace
