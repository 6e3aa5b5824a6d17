#include "history/history_store.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <sqlite3.h>
#include <thread>
#include <utility>

using corvane::fileIdentity;
using corvane::FileIdentity;
using corvane::historyApplicationId;
using corvane::outcomeName;
using corvane::RecordOwner;

namespace {

// Time is kept as UTC milliseconds since 1970: compact, and ordered as an
// integer so the index on it serves every period query.
const char *const schemaSql = "CREATE TABLE IF NOT EXISTS checks ("
                              " id INTEGER PRIMARY KEY,"
                              " time_ms INTEGER NOT NULL,"
                              " url TEXT NOT NULL,"
                              " outcome TEXT NOT NULL,"
                              " http_status INTEGER,"
                              " response_ms INTEGER NOT NULL,"
                              " message TEXT NOT NULL,"
                              " notice_sent INTEGER NOT NULL);"
                              "CREATE INDEX IF NOT EXISTS checks_by_time ON checks(time_ms);";

// Notices that did not reach their channel. A table of its own, added to a
// record of any age by CREATE ... IF NOT EXISTS: the layout of `checks`
// and the schema version stay as they were, so an earlier Corvane still
// reads and writes the file.
const char *const noticesSchemaSql = "CREATE TABLE IF NOT EXISTS notices ("
                                     " id INTEGER PRIMARY KEY,"
                                     " time_ms INTEGER NOT NULL,"
                                     " url TEXT NOT NULL,"
                                     " channel TEXT NOT NULL,"
                                     " outcome TEXT NOT NULL,"
                                     " text TEXT NOT NULL);"
                                     "CREATE INDEX IF NOT EXISTS notices_by_time ON notices(time_ms);";

const char *const insertNoticeSql = "INSERT INTO notices (time_ms, url, channel, outcome, text) VALUES (?, ?, ?, ?, ?)";

const char *const insertSql
    = "INSERT INTO checks (time_ms, url, outcome, http_status, response_ms, message, notice_sent)"
      " VALUES (?, ?, ?, ?, ?, ?, ?)";

// Holds a statement for one call and finalizes it on every way out.
class Statement
{
public:
    Statement(sqlite3 *db, const char *sql) { code_ = sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr); }
    ~Statement() { sqlite3_finalize(stmt_); }
    Statement(const Statement &) = delete;
    Statement &operator=(const Statement &) = delete;
    int prepared() const { return code_; }
    sqlite3_stmt *get() const { return stmt_; }

private:
    sqlite3_stmt *stmt_ = nullptr;
    int code_ = SQLITE_OK;
};

void bindText(sqlite3_stmt *stmt, int index, const QString &text)
{
    const QByteArray utf8 = text.toUtf8();
    sqlite3_bind_text(stmt, index, utf8.constData(), static_cast<int>(utf8.size()), SQLITE_TRANSIENT);
}

QString columnText(sqlite3_stmt *stmt, int index)
{
    const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(stmt, index));
    return QString::fromUtf8(text, sqlite3_column_bytes(stmt, index));
}

} // namespace

HistoryStore::HistoryStore(QString path, std::chrono::milliseconds busyTimeout)
    : path_(std::move(path))
    , busyTimeout_(busyTimeout)
{
}

HistoryStore::~HistoryStore()
{
    close();
}

bool HistoryStore::append(const CheckResult &result)
{
    if (fault_ == HistoryFault::Newer)
        return false;
    pending_.push_back(result);
    if (pending_.size() > maxPending) {
        pending_.pop_front();
        ++dropped_;
    }
    return writePending();
}

std::deque<CheckResult> HistoryStore::writeBeforeExit(std::chrono::milliseconds limit,
                                                      std::deque<NoticeRecord> *noticesLeft)
{
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + limit;
    while ((!pending_.empty() || !pendingNotices_.empty()) && fault_ != HistoryFault::Newer) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left <= std::chrono::milliseconds(0))
            break;
        // The lock's holder gets what is left of the limit, in one wait.
        busyTimeout_ = left;
        if (db_)
            sqlite3_busy_timeout(db_, static_cast<int>(left.count()));
        if (writePending() || fault_ != HistoryFault::Locked)
            break;
        // SQLite answers "busy" at once where waiting could deadlock; this
        // is the history thread, so a short pause costs nobody.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    std::deque<NoticeRecord> notices = std::exchange(pendingNotices_, {});
    if (noticesLeft)
        *noticesLeft = std::move(notices);
    return std::exchange(pending_, {});
}

bool HistoryStore::appendNotice(NoticeRecord notice)
{
    if (fault_ == HistoryFault::Newer)
        return false;
    notice.url = notice.url.left(maxTextChars);
    notice.text = notice.text.left(maxNoticeChars);
    pendingNotices_.push_back(std::move(notice));
    if (pendingNotices_.size() > maxPendingNotices)
        pendingNotices_.pop_front();
    const std::chrono::milliseconds kept = std::exchange(busyTimeout_, std::chrono::milliseconds(0));
    if (db_)
        sqlite3_busy_timeout(db_, 0);
    const bool written = writePending();
    busyTimeout_ = kept;
    if (db_)
        sqlite3_busy_timeout(db_, static_cast<int>(kept.count()));
    return written;
}

bool HistoryStore::writePending()
{
    // A damaged or foreign file found on the way is moved aside once; the
    // checks then go into a new file.
    for (int attempt = 0; attempt < 2; ++attempt) {
        const Open state = open(true);
        if (state == Open::MovedAside)
            continue;
        if (state != Open::Ready)
            return false;
        bool retry = false;
        while (!pending_.empty()) {
            const int code = writeOne(pending_.front());
            if (code != SQLITE_OK) {
                retry = failed(code);
                break;
            }
            pending_.pop_front();
        }
        while (!retry && !pendingNotices_.empty()) {
            const int code = writeNotice(pendingNotices_.front());
            if (code != SQLITE_OK) {
                retry = failed(code);
                break;
            }
            pendingNotices_.pop_front();
        }
        noteSideFiles();
        if (retry)
            continue;
        if (!pending_.empty() || !pendingNotices_.empty())
            return false;
        fault_ = HistoryFault::None;
        faultDetail_.clear();
        return true;
    }
    return false;
}

std::optional<RecordTotals> HistoryStore::pruneBatch(qint64 cutoffMs, int limit)
{
    const Open state = open(false);
    if (state == Open::Missing)
        return RecordTotals{};
    if (state != Open::Ready)
        return std::nullopt;
    RecordTotals removed;
    int code = sqlite3_step(begin_);
    sqlite3_reset(begin_);
    if (code == SQLITE_DONE) {
        Statement count(db_,
                        "SELECT count(*), total(outcome = 'success') FROM"
                        " (SELECT outcome FROM checks WHERE time_ms < ?1 ORDER BY time_ms LIMIT ?2)");
        Statement remove(db_,
                         "DELETE FROM checks WHERE id IN"
                         " (SELECT id FROM checks WHERE time_ms < ?1 ORDER BY time_ms LIMIT ?2)");
        // Notices are few (one per outage at most): they go in the batch.
        Statement removeNotices(db_,
                                "DELETE FROM notices WHERE id IN"
                                " (SELECT id FROM notices WHERE time_ms < ?1 ORDER BY time_ms LIMIT ?2)");
        code = count.prepared() != SQLITE_OK ? count.prepared() : remove.prepared();
        if (code == SQLITE_OK)
            code = removeNotices.prepared();
        if (code == SQLITE_OK) {
            for (sqlite3_stmt *stmt : {count.get(), remove.get(), removeNotices.get()}) {
                sqlite3_bind_int64(stmt, 1, cutoffMs);
                sqlite3_bind_int(stmt, 2, limit);
            }
            code = sqlite3_step(count.get());
            if (code == SQLITE_ROW) {
                removed.checks = sqlite3_column_int64(count.get(), 0);
                removed.ok = static_cast<qint64>(sqlite3_column_double(count.get(), 1));
                code = sqlite3_step(remove.get());
                if (code == SQLITE_DONE)
                    code = sqlite3_step(removeNotices.get());
            }
        }
        if (code == SQLITE_DONE) {
            code = sqlite3_step(commit_);
            sqlite3_reset(commit_);
        }
    }
    if (code != SQLITE_DONE) {
        failed(code);
        return std::nullopt;
    }
    return removed;
}

RecordTotals HistoryStore::totals()
{
    RecordTotals totals;
    if (open(false) != Open::Ready)
        return totals;
    Statement stmt(db_, "SELECT count(*), total(outcome = 'success'), min(time_ms) FROM checks");
    const int code = stmt.prepared() == SQLITE_OK ? sqlite3_step(stmt.get()) : stmt.prepared();
    if (code != SQLITE_ROW) {
        failed(code);
        return totals;
    }
    totals.checks = sqlite3_column_int64(stmt.get(), 0);
    totals.ok = static_cast<qint64>(sqlite3_column_double(stmt.get(), 1));
    totals.firstMs = sqlite3_column_int64(stmt.get(), 2);
    return totals;
}

bool HistoryStore::stepBetween(const char *sql, qint64 fromMs, qint64 toMs,
                               const std::function<void(sqlite3_stmt *)> &row)
{
    const Open state = open(false);
    if (state == Open::Missing)
        return true;
    if (state != Open::Ready)
        return false;
    Statement stmt(db_, sql);
    int code = stmt.prepared();
    if (code == SQLITE_OK) {
        sqlite3_bind_int64(stmt.get(), 1, fromMs);
        sqlite3_bind_int64(stmt.get(), 2, toMs);
        while ((code = sqlite3_step(stmt.get())) == SQLITE_ROW)
            row(stmt.get());
    }
    if (code != SQLITE_DONE) {
        failed(code);
        return false;
    }
    return true;
}

bool HistoryStore::forEachBetween(qint64 fromMs, qint64 toMs, const std::function<void(const StoredCheck &)> &row)
{
    StoredCheck check;
    return stepBetween("SELECT time_ms, url, outcome, http_status, response_ms, message, notice_sent"
                       " FROM checks WHERE time_ms >= ?1 AND time_ms < ?2 ORDER BY time_ms",
                       fromMs, toMs, [&](sqlite3_stmt *stmt) {
                           check.timeMs = sqlite3_column_int64(stmt, 0);
                           check.url = columnText(stmt, 1);
                           check.outcome = columnText(stmt, 2);
                           check.httpStatus = sqlite3_column_int(stmt, 3);
                           check.latencyMs = sqlite3_column_int64(stmt, 4);
                           check.message = columnText(stmt, 5);
                           check.noticeSent = sqlite3_column_int(stmt, 6) != 0;
                           row(check);
                       });
}

bool HistoryStore::forEachNoticeBetween(qint64 fromMs, qint64 toMs,
                                        const std::function<void(const NoticeRecord &)> &row)
{
    NoticeRecord notice;
    return stepBetween("SELECT time_ms, url, channel, outcome, text"
                       " FROM notices WHERE time_ms >= ?1 AND time_ms < ?2 ORDER BY time_ms, id",
                       fromMs, toMs, [&](sqlite3_stmt *stmt) {
                           notice.timeMs = sqlite3_column_int64(stmt, 0);
                           notice.url = columnText(stmt, 1);
                           notice.channel = columnText(stmt, 2);
                           notice.outcome = columnText(stmt, 3);
                           notice.text = columnText(stmt, 4);
                           row(notice);
                       });
}

bool HistoryStore::forEachPointBetween(qint64 fromMs, qint64 toMs,
                                       const std::function<void(qint64, bool, qint64, bool, const QString &)> &point)
{
    const QString none;
    // Failures come in runs with one text: convert it once per run.
    QByteArray lastRaw;
    QString lastMessage;
    return stepBetween("SELECT time_ms, outcome = 'success', response_ms, notice_sent,"
                       " CASE WHEN outcome = 'success' THEN NULL ELSE message END"
                       " FROM checks WHERE time_ms >= ?1 AND time_ms < ?2 ORDER BY time_ms",
                       fromMs, toMs, [&](sqlite3_stmt *stmt) {
                           const bool ok = sqlite3_column_int(stmt, 1) != 0;
                           if (!ok) {
                               const auto *text = static_cast<const char *>(sqlite3_column_blob(stmt, 4));
                               const QByteArray raw = QByteArray::fromRawData(text, sqlite3_column_bytes(stmt, 4));
                               if (raw != lastRaw) {
                                   lastRaw = QByteArray(raw.constData(), raw.size());
                                   lastMessage = QString::fromUtf8(lastRaw);
                               }
                           }
                           point(sqlite3_column_int64(stmt, 0), ok, sqlite3_column_int64(stmt, 2),
                                 sqlite3_column_int(stmt, 3) != 0, ok ? none : lastMessage);
                       });
}

HistoryStore::Open HistoryStore::open(bool create)
{
    if (db_) {
        if (fileIdentity(path_) == opened_)
            return Open::Ready;
        // Deleted or replaced under us: what this connection writes would
        // reach nobody, so a new record is started with what is queued.
        close();
        ++restarts_;
    }
    if (fault_ == HistoryFault::Newer)
        return Open::Failed;
    const std::optional<FileIdentity> found = fileIdentity(path_);
    if (!found && !create)
        return Open::Missing;
    // SQLite opens the side files by name and would write through a link.
    if ((found && !found->regular) || !corvane::sideFilesArePlain(path_))
        return setAsideForeign();
    if (found) {
        const corvane::RecordIdentity identity = corvane::identifyRecord(path_, static_cast<int>(busyTimeout_.count()));
        switch (identity.owner) {
        case RecordOwner::Ours:
            if (identity.schemaVersion > schemaVersion) {
                fault_ = HistoryFault::Newer;
                faultDetail_ = QStringLiteral("schema version %1").arg(identity.schemaVersion);
                pending_.clear();
                return Open::Failed;
            }
            break;
        case RecordOwner::Empty:
        case RecordOwner::Unstamped:
            break;
        case RecordOwner::Foreign:
            return setAsideForeign();
        case RecordOwner::Unreadable:
            return failed(identity.code) ? Open::MovedAside : Open::Failed;
        }
    }
    return openOurs(create, found);
}

HistoryStore::Open HistoryStore::openOurs(bool create, const std::optional<FileIdentity> &found)
{
    const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOFOLLOW | (create ? SQLITE_OPEN_CREATE : 0);
    int code = sqlite3_open_v2(QFile::encodeName(path_).constData(), &db_, flags, nullptr);
    if (code == SQLITE_OK) {
        const std::optional<FileIdentity> now = fileIdentity(path_);
        if (!now || (found && *now != *found)) {
            // Swapped between the look and the open: nothing written, and
            // the next call looks again.
            closeUntouched();
            fault_ = HistoryFault::Unwritable;
            faultDetail_ = QStringLiteral("the file changed while it was opened");
            return Open::Failed;
        }
        opened_ = *now;
        sqlite3_extended_result_codes(db_, 1);
        sqlite3_busy_timeout(db_, static_cast<int>(busyTimeout_.count()));
        qint64 version = 0;
        qint64 mark = 0;
        qint64 noticesTable = 0;
        code = pragmaValue("PRAGMA user_version", version);
        if (code == SQLITE_OK)
            code = pragmaValue("PRAGMA application_id", mark);
        if (code == SQLITE_OK)
            code = pragmaValue("SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = 'notices'",
                               noticesTable);
        if (code == SQLITE_OK && version > schemaVersion) {
            // A newer Corvane wrote it since the look: not a byte of it changes.
            closeUntouched();
            fault_ = HistoryFault::Newer;
            faultDetail_ = QStringLiteral("schema version %1").arg(version);
            pending_.clear();
            return Open::Failed;
        }
        if (code == SQLITE_OK) {
            // WAL with synchronous=NORMAL: a commit is a write to the log,
            // without an fsync, and a killed process loses no commit.
            Statement mode(db_, "PRAGMA journal_mode=WAL");
            code = mode.prepared() == SQLITE_OK ? sqlite3_step(mode.get()) : mode.prepared();
            if (code == SQLITE_ROW) {
                code = columnText(mode.get(), 0) == QLatin1String("wal") ? SQLITE_OK : SQLITE_READONLY;
            }
        }
        if (code == SQLITE_OK && !exec("PRAGMA synchronous=NORMAL"))
            code = sqlite3_errcode(db_);
        if (code == SQLITE_OK && (version == 0 || mark != historyApplicationId || noticesTable == 0)) {
            // A new record gets its tables and our mark in one transaction;
            // a record of an earlier Corvane what it lacks of them.
            QByteArray sql = QByteArray("BEGIN IMMEDIATE;");
            if (version == 0)
                sql += QByteArray(schemaSql) + "PRAGMA user_version=" + QByteArray::number(schemaVersion) + ";";
            sql += noticesSchemaSql;
            sql += "PRAGMA application_id=" + QByteArray::number(historyApplicationId) + ";COMMIT;";
            if (!exec(sql.constData())) {
                code = sqlite3_errcode(db_);
                exec("ROLLBACK");
            }
        }
        if (code == SQLITE_OK && !prepare())
            code = sqlite3_errcode(db_);
    }
    if (code == SQLITE_OK) {
        noteSideFiles();
        return Open::Ready;
    }
    return failed(code) ? Open::MovedAside : Open::Failed;
}

void HistoryStore::close()
{
    for (sqlite3_stmt **stmt : {&insert_, &insertNotice_, &begin_, &commit_}) {
        sqlite3_finalize(*stmt);
        *stmt = nullptr;
    }
    // The last connection's close checkpoints (through its own descriptor,
    // so into our file wherever it went) and then deletes the log and its
    // index by name: when those names lead to other files, neither happens.
    if (db_
        && (fileIdentity(path_ + QStringLiteral("-wal")) != wal_
            || fileIdentity(path_ + QStringLiteral("-shm")) != shm_))
        sqlite3_db_config(db_, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    sqlite3_close_v2(db_);
    db_ = nullptr;
}

bool HistoryStore::prepare()
{
    return sqlite3_prepare_v2(db_, insertSql, -1, &insert_, nullptr) == SQLITE_OK
        && sqlite3_prepare_v2(db_, insertNoticeSql, -1, &insertNotice_, nullptr) == SQLITE_OK
        && sqlite3_prepare_v2(db_, "BEGIN IMMEDIATE", -1, &begin_, nullptr) == SQLITE_OK
        && sqlite3_prepare_v2(db_, "COMMIT", -1, &commit_, nullptr) == SQLITE_OK;
}

int HistoryStore::writeOne(const CheckResult &result)
{
    sqlite3_bind_int64(insert_, 1, result.time.toMSecsSinceEpoch());
    bindText(insert_, 2, result.url.left(maxTextChars));
    bindText(insert_, 3, outcomeName(result));
    if (result.httpStatus > 0)
        sqlite3_bind_int(insert_, 4, result.httpStatus);
    else
        sqlite3_bind_null(insert_, 4);
    sqlite3_bind_int64(insert_, 5, result.latencyMs);
    bindText(insert_, 6, result.message.left(maxTextChars));
    sqlite3_bind_int(insert_, 7, result.noticeSent ? 1 : 0);
    return inTransaction(insert_);
}

int HistoryStore::writeNotice(const NoticeRecord &notice)
{
    sqlite3_bind_int64(insertNotice_, 1, notice.timeMs);
    bindText(insertNotice_, 2, notice.url);
    bindText(insertNotice_, 3, notice.channel);
    bindText(insertNotice_, 4, notice.outcome);
    bindText(insertNotice_, 5, notice.text);
    return inTransaction(insertNotice_);
}

int HistoryStore::inTransaction(sqlite3_stmt *insert)
{
    int code = sqlite3_step(begin_);
    sqlite3_reset(begin_);
    if (code == SQLITE_DONE)
        code = sqlite3_step(insert);
    sqlite3_reset(insert);
    sqlite3_clear_bindings(insert);
    if (code == SQLITE_DONE) {
        code = sqlite3_step(commit_);
        sqlite3_reset(commit_);
    }
    // failed() rolls back, once it has read why the write failed.
    return code == SQLITE_DONE ? SQLITE_OK : code;
}

bool HistoryStore::failed(int code)
{
    faultDetail_ = db_ ? QString::fromUtf8(sqlite3_errmsg(db_)) : QString::fromUtf8(sqlite3_errstr(code));
    // SQLite calls a write that found no room SQLITE_FULL only for ENOSPC;
    // a quota or a file size limit comes as an I/O error.
    const int systemError = db_ ? sqlite3_system_errno(db_) : 0;
    const bool noRoom = (code & 0xff) == SQLITE_FULL
        || ((code & 0xff) == SQLITE_IOERR && (systemError == ENOSPC || systemError == EDQUOT || systemError == EFBIG));
    if (db_ && !sqlite3_get_autocommit(db_))
        exec("ROLLBACK");
    // The next call opens the file again: the disk may have room, the
    // folder may have become writable. A lock only needs the next try, on the
    // same connection.
    const bool busy = (code & 0xff) == SQLITE_BUSY || (code & 0xff) == SQLITE_LOCKED;
    if (!busy || !insert_)
        close();
    switch (code & 0xff) {
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
        if (moveAside(AsideReason::Damaged))
            return true;
        fault_ = HistoryFault::Unwritable;
        return false;
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        fault_ = HistoryFault::Locked;
        return false;
    default:
        fault_ = noRoom ? HistoryFault::DiskFull : HistoryFault::Unwritable;
        return false;
    }
}

bool HistoryStore::moveAside(AsideReason reason)
{
    const QString stamp = QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    const QString base
        = path_ + (reason == AsideReason::Damaged ? QStringLiteral(".damaged-") : QStringLiteral(".foreign-")) + stamp;
    const auto taken = [](const QString &name) {
        return fileIdentity(name) || fileIdentity(name + QStringLiteral("-wal"))
            || fileIdentity(name + QStringLiteral("-shm")) || fileIdentity(name + QStringLiteral("-journal"));
    };
    QString target = base;
    for (int n = 2; taken(target); ++n)
        target = base + QLatin1Char('-') + QString::number(n);
    // rename() moves a link itself, never what it points to. With no file
    // at the path, links planted beside it are moved all the same.
    const QByteArray from = QFile::encodeName(path_);
    const QByteArray to = QFile::encodeName(target);
    const bool mainThere = fileIdentity(path_).has_value();
    if (mainThere && std::rename(from.constData(), to.constData()) != 0)
        return false;
    // The log and its index belong to the file and go with it.
    bool moved = mainThere;
    for (const char *suffix : {"-wal", "-shm", "-journal"}) {
        if (fileIdentity(path_ + QLatin1String(suffix))
            && std::rename((from + suffix).constData(), (to + suffix).constData()) == 0)
            moved = true;
    }
    if (!moved)
        return false;
    movedAsideTo_ = target;
    asideReason_ = reason;
    return true;
}

HistoryStore::Open HistoryStore::setAsideForeign()
{
    if (moveAside(AsideReason::NotOurs))
        return Open::MovedAside;
    fault_ = HistoryFault::Foreign;
    faultDetail_ = QStringLiteral("not a record of Corvane");
    return Open::Failed;
}

void HistoryStore::closeUntouched()
{
    sqlite3_db_config(db_, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    sqlite3_close_v2(db_);
    db_ = nullptr;
}

void HistoryStore::noteSideFiles()
{
    if (!db_)
        return;
    wal_ = fileIdentity(path_ + QStringLiteral("-wal"));
    shm_ = fileIdentity(path_ + QStringLiteral("-shm"));
}

int HistoryStore::pragmaValue(const char *sql, qint64 &value)
{
    Statement stmt(db_, sql);
    const int code = stmt.prepared() == SQLITE_OK ? sqlite3_step(stmt.get()) : stmt.prepared();
    if (code != SQLITE_ROW)
        return code;
    value = sqlite3_column_int64(stmt.get(), 0);
    return SQLITE_OK;
}

bool HistoryStore::exec(const char *sql)
{
    return sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}
