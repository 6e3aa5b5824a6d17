#include "history/record_ownership.h"

#include <QFile>
#include <QStringList>

#include <sqlite3.h>
#include <sys/stat.h>

namespace corvane {

namespace {

// The `checks` table as the first Corvane to keep a history wrote it, the
// only layout a record without our mark can have.
const QStringList firstLayoutColumns{
    QStringLiteral("id"),      QStringLiteral("time_ms"),     QStringLiteral("url"),
    QStringLiteral("outcome"), QStringLiteral("http_status"), QStringLiteral("response_ms"),
    QStringLiteral("message"), QStringLiteral("notice_sent"),
};

class ReadOnlyRecord
{
public:
    ReadOnlyRecord(const QString &path, int busyTimeoutMs)
    {
        // Opened read-only and without following a symbolic link, so inspecting the file cannot
        // alter it; a failure stays in code_ and makes every query return false.
        code_ = sqlite3_open_v2(QFile::encodeName(path).constData(), &db_, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOFOLLOW,
                                nullptr);
        if (db_) {
            // Extended result codes give the caller the precise reason, and the busy timeout waits
            // for another connection's lock instead of failing at once.
            sqlite3_extended_result_codes(db_, 1);
            sqlite3_busy_timeout(db_, busyTimeoutMs);
        }
    }
    ~ReadOnlyRecord() { sqlite3_close_v2(db_); }
    ReadOnlyRecord(const ReadOnlyRecord &) = delete;
    ReadOnlyRecord &operator=(const ReadOnlyRecord &) = delete;

    int code() const { return code_; }
    QString detail() const
    {
        return db_ ? QString::fromUtf8(sqlite3_errmsg(db_)) : QString::fromUtf8(sqlite3_errstr(code_));
    }

    // Every row's first column as text; false once a call fails.
    bool column(const char *sql, QStringList &values)
    {
        if (code_ != SQLITE_OK)
            return false;
        sqlite3_stmt *stmt = nullptr;
        code_ = sqlite3_prepare_v2(db_, sql, -1, &stmt, nullptr);
        if (code_ == SQLITE_OK) {
            while ((code_ = sqlite3_step(stmt)) == SQLITE_ROW) {
                const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(stmt, 0));
                values << QString::fromUtf8(text, sqlite3_column_bytes(stmt, 0));
            }
            // SQLITE_DONE is the normal end of the rows, so it becomes OK; any other step result
            // stays in code_ and stops later calls.
            if (code_ == SQLITE_DONE)
                code_ = SQLITE_OK;
        }
        sqlite3_finalize(stmt);
        return code_ == SQLITE_OK;
    }

    bool number(const char *sql, qint64 &value)
    {
        QStringList values;
        if (!column(sql, values))
            return false;
        // A query that returns no rows reads as 0.
        value = values.isEmpty() ? 0 : values.front().toLongLong();
        return true;
    }

private:
    sqlite3 *db_ = nullptr;
    int code_ = SQLITE_OK;
};

} // namespace

std::optional<FileIdentity> fileIdentity(const QString &path)
{
    struct stat status = {};
    // lstat describes a link itself, so a link at the path has an identity but is not regular.
    if (lstat(QFile::encodeName(path).constData(), &status) != 0)
        return std::nullopt;
    return FileIdentity{status.st_dev, status.st_ino, S_ISREG(status.st_mode)};
}

bool sideFilesArePlain(const QString &recordPath)
{
    for (const char *suffix : {"-wal", "-shm", "-journal"}) {
        const std::optional<FileIdentity> side = fileIdentity(recordPath + QLatin1String(suffix));
        // A missing side file is accepted; only one that exists as something other than a regular
        // file fails.
        if (side && !side->regular)
            return false;
    }
    return true;
}

RecordIdentity identifyRecord(const QString &path, int busyTimeoutMs)
{
    ReadOnlyRecord record(path, busyTimeoutMs);
    qint64 applicationId = 0;
    qint64 version = 0;
    qint64 objects = 0;
    QStringList columns;
    // Any failing read, a locked or damaged file among them, classifies the file as Unreadable
    // with SQLite's code and message.
    if (!record.number("PRAGMA application_id", applicationId) || !record.number("PRAGMA user_version", version)
        || !record.number("SELECT count(*) FROM sqlite_master", objects)
        || !record.column("SELECT name FROM pragma_table_info('checks')", columns))
        return RecordIdentity{RecordOwner::Unreadable, 0, record.code(), record.detail()};

    RecordIdentity identity;
    identity.schemaVersion = static_cast<int>(version);
    // The mark decides on its own, whatever the version. An unmarked file is Empty only with
    // version 0 and no schema objects. It is Unstamped only with version 1 and exactly the first
    // layout's columns in order, since the list comparison is ordered and a missing table yields
    // no columns.
    if (applicationId == historyApplicationId)
        identity.owner = RecordOwner::Ours;
    else if (applicationId == 0 && version == 0 && objects == 0)
        identity.owner = RecordOwner::Empty;
    else if (applicationId == 0 && version == 1 && columns == firstLayoutColumns)
        identity.owner = RecordOwner::Unstamped;
    else
        identity.owner = RecordOwner::Foreign;
    return identity;
}

} // namespace corvane
