#include "history/history_store.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QHash>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <limits>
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
// integer so the index on it serves every period query. The monitor column
// comes last, where adding it to a record of the first layout puts it, so a
// migrated record and a new one are laid out alike.
const char *const checksSchemaSql = "CREATE TABLE IF NOT EXISTS checks ("
                                    " id INTEGER PRIMARY KEY,"
                                    " time_ms INTEGER NOT NULL,"
                                    " url TEXT NOT NULL,"
                                    " outcome TEXT NOT NULL,"
                                    " http_status INTEGER,"
                                    " response_ms INTEGER NOT NULL,"
                                    " message TEXT NOT NULL,"
                                    " notice_sent INTEGER NOT NULL,"
                                    " monitor TEXT NOT NULL DEFAULT '');"
                                    "CREATE INDEX IF NOT EXISTS checks_by_time ON checks(time_ms);";

// Notices that did not reach their channel.
const char *const noticesSchemaSql = "CREATE TABLE IF NOT EXISTS notices ("
                                     " id INTEGER PRIMARY KEY,"
                                     " time_ms INTEGER NOT NULL,"
                                     " url TEXT NOT NULL,"
                                     " channel TEXT NOT NULL,"
                                     " outcome TEXT NOT NULL,"
                                     " text TEXT NOT NULL,"
                                     " monitor TEXT NOT NULL DEFAULT '');"
                                     "CREATE INDEX IF NOT EXISTS notices_by_time ON notices(time_ms);";

// One monitor's rows over a time range come from one range of these. The
// checks' index also holds what the window and the summaries read, so they
// never visit the table, where one monitor's rows lie scattered among
// every other monitor's: a month of one monitor of a thousand is then one
// run of the index rather than a page of the table for each check. The id
// orders checks of the same millisecond as they were written.
const char *const monitorIndexesSql = "CREATE INDEX IF NOT EXISTS checks_by_monitor"
                                      " ON checks(monitor, time_ms, id, outcome, response_ms, notice_sent, url);"
                                      "CREATE INDEX IF NOT EXISTS notices_by_monitor ON notices(monitor, time_ms);";

// The notices table as the first layout had it, for a record of that layout
// that predates it.
const char *const firstLayoutNoticesSql = "CREATE TABLE IF NOT EXISTS notices ("
                                          " id INTEGER PRIMARY KEY,"
                                          " time_ms INTEGER NOT NULL,"
                                          " url TEXT NOT NULL,"
                                          " channel TEXT NOT NULL,"
                                          " outcome TEXT NOT NULL,"
                                          " text TEXT NOT NULL);"
                                          "CREATE INDEX IF NOT EXISTS notices_by_time ON notices(time_ms);";

const char *const insertNoticeSql
    = "INSERT INTO notices (time_ms, url, channel, outcome, text, monitor) VALUES (?, ?, ?, ?, ?, ?)";

const char *const insertSql
    = "INSERT INTO checks (time_ms, url, outcome, http_status, response_ms, message, notice_sent, monitor)"
      " VALUES (?, ?, ?, ?, ?, ?, ?, ?)";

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

// A text column whose value comes in runs (a monitor's id, its address, a
// failure's message): converted from UTF-8 only when it changes, and the
// same QString shared by the rows of a run.
class RunText
{
public:
    const QString &of(sqlite3_stmt *stmt, int column)
    {
        const auto *text = static_cast<const char *>(sqlite3_column_blob(stmt, column));
        const QByteArray raw = QByteArray::fromRawData(text, sqlite3_column_bytes(stmt, column));
        if (!valid_ || raw != raw_) {
            raw_ = QByteArray(raw.constData(), raw.size());
            text_ = QString::fromUtf8(raw_);
            valid_ = true;
        }
        return text_;
    }

private:
    bool valid_ = false;
    QByteArray raw_;
    QString text_;
};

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

bool HistoryStore::append(const QString &monitorId, const CheckResult &result)
{
    std::vector<PendingCheck> one;
    one.push_back({monitorId, result});
    return appendAll(std::move(one));
}

bool HistoryStore::appendAll(std::vector<PendingCheck> checks)
{
    if (fault_ == HistoryFault::Newer)
        return false;
    for (PendingCheck &check : checks) {
        pending_.push_back(std::move(check));
        if (pending_.size() > maxPending) {
            pending_.pop_front();
            ++dropped_;
        }
    }
    return writePending();
}

std::deque<PendingCheck> HistoryStore::writeBeforeExit(std::chrono::milliseconds limit,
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

namespace {

QString renamed(const HistoryStore::MonitorRenames &renames, const QString &id)
{
    for (const auto &[from, to] : renames) {
        if (from == id)
            return to;
    }
    return id;
}

} // namespace

bool HistoryStore::renameMonitors(const MonitorRenames &renames)
{
    if (renames.empty() || fault_ == HistoryFault::Newer)
        return fault_ != HistoryFault::Newer;
    for (PendingCheck &check : pending_)
        check.monitorId = renamed(renames, check.monitorId);
    for (NoticeRecord &notice : pendingNotices_)
        notice.monitorId = renamed(renames, notice.monitorId);
    pendingRenames_.push_back(renames);
    return writePending();
}

int HistoryStore::applyRenames(const MonitorRenames &renames)
{
    // One statement per table maps every id at once: "CASE monitor WHEN ?
    // THEN ? ... END". The ids are bound, never written into the text.
    for (const char *table : {"checks", "notices"}) {
        QByteArray sql = QByteArrayLiteral("UPDATE ") + table + QByteArrayLiteral(" SET monitor = CASE monitor");
        QByteArray in;
        for (std::size_t i = 0; i < renames.size(); ++i) {
            sql += " WHEN ? THEN ?";
            in += i == 0 ? "?" : ", ?";
        }
        sql += " END WHERE monitor IN (" + in + ")";
        sqlite3_stmt *update = nullptr;
        int code = sqlite3_prepare_v2(db_, sql.constData(), -1, &update, nullptr);
        if (code != SQLITE_OK)
            return code;
        int column = 1;
        for (const auto &[from, to] : renames) {
            bindText(update, column++, from);
            bindText(update, column++, to);
        }
        for (const auto &[from, to] : renames)
            bindText(update, column++, from);
        code = sqlite3_step(update);
        sqlite3_finalize(update);
        if (code != SQLITE_DONE)
            return code;
    }
    return SQLITE_OK;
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
        const int code = writeQueued();
        const bool retry = code != SQLITE_OK && failed(code);
        noteSideFiles();
        if (retry)
            continue;
        if (code != SQLITE_OK)
            return false;
        fault_ = HistoryFault::None;
        faultDetail_.clear();
        return true;
    }
    return false;
}

std::optional<RecordTotals> HistoryStore::pruneBatch(qint64 cutoffMs, int limit, std::vector<AddressTotals> *byAddress)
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
        Statement count(
            db_,
            "SELECT monitor, url, total(outcome NOT LIKE 'not-checked:%'), total(outcome IN ('success', 'slow')) FROM"
            " (SELECT monitor, url, outcome FROM checks WHERE time_ms < ?1 ORDER BY time_ms LIMIT ?2)"
            " GROUP BY monitor, url");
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
            while ((code = sqlite3_step(count.get())) == SQLITE_ROW) {
                AddressTotals group;
                group.checks = static_cast<qint64>(sqlite3_column_double(count.get(), 2));
                group.ok = static_cast<qint64>(sqlite3_column_double(count.get(), 3));
                removed.checks += group.checks;
                removed.ok += group.ok;
                if (byAddress) {
                    group.monitorId = columnText(count.get(), 0);
                    group.url = columnText(count.get(), 1);
                    byAddress->push_back(std::move(group));
                }
            }
            if (code == SQLITE_DONE)
                code = sqlite3_step(remove.get());
            if (code == SQLITE_DONE)
                code = sqlite3_step(removeNotices.get());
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
    Statement stmt(db_,
                   "SELECT total(outcome NOT LIKE 'not-checked:%'), total(outcome IN ('success', 'slow')), min(time_ms)"
                   " FROM checks");
    const int code = stmt.prepared() == SQLITE_OK ? sqlite3_step(stmt.get()) : stmt.prepared();
    if (code != SQLITE_ROW) {
        failed(code);
        return totals;
    }
    totals.checks = static_cast<qint64>(sqlite3_column_double(stmt.get(), 0));
    totals.ok = static_cast<qint64>(sqlite3_column_double(stmt.get(), 1));
    totals.firstMs = sqlite3_column_int64(stmt.get(), 2);
    return totals;
}

qint64 HistoryStore::firstCheckMs(const QString &monitorId, const QString &url)
{
    if (open(false) != Open::Ready)
        return 0;
    Statement stmt(db_, "SELECT time_ms FROM checks WHERE monitor = ?1 AND url = ?2 ORDER BY time_ms LIMIT 1");
    int code = stmt.prepared();
    if (code == SQLITE_OK) {
        bindText(stmt.get(), 1, monitorId);
        bindText(stmt.get(), 2, url.left(maxTextChars));
        code = sqlite3_step(stmt.get());
    }
    if (code == SQLITE_ROW)
        return sqlite3_column_int64(stmt.get(), 0);
    if (code != SQLITE_DONE)
        failed(code);
    return 0;
}

bool HistoryStore::stepBetween(const char *sql, qint64 fromMs, qint64 toMs,
                               const std::function<void(sqlite3_stmt *)> &row, const QString *monitorId)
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
        if (monitorId)
            bindText(stmt.get(), 3, *monitorId);
        while ((code = sqlite3_step(stmt.get())) == SQLITE_ROW)
            row(stmt.get());
    }
    if (code != SQLITE_DONE) {
        failed(code);
        return false;
    }
    return true;
}

bool HistoryStore::readChecks(const QString *monitorId, qint64 fromMs, qint64 toMs,
                              const std::function<void(const StoredCheck &)> &row)
{
    StoredCheck check;
    return stepBetween(
        monitorId ? "SELECT time_ms, url, outcome, http_status, response_ms, message, notice_sent, monitor"
                    " FROM checks WHERE monitor = ?3 AND time_ms >= ?1 AND time_ms < ?2 ORDER BY time_ms, id"
                  : "SELECT time_ms, url, outcome, http_status, response_ms, message, notice_sent, monitor"
                    " FROM checks WHERE time_ms >= ?1 AND time_ms < ?2 ORDER BY time_ms, id",
        fromMs, toMs,
        [&](sqlite3_stmt *stmt) {
            check.timeMs = sqlite3_column_int64(stmt, 0);
            check.url = columnText(stmt, 1);
            check.outcome = columnText(stmt, 2);
            check.httpStatus = sqlite3_column_int(stmt, 3);
            check.latencyMs = sqlite3_column_int64(stmt, 4);
            check.message = columnText(stmt, 5);
            check.noticeSent = sqlite3_column_int(stmt, 6) != 0;
            check.monitorId = columnText(stmt, 7);
            row(check);
        },
        monitorId);
}

bool HistoryStore::readNotices(const QString *monitorId, qint64 fromMs, qint64 toMs,
                               const std::function<void(const NoticeRecord &)> &row)
{
    NoticeRecord notice;
    return stepBetween(
        monitorId ? "SELECT time_ms, url, channel, outcome, text, monitor FROM notices"
                    " WHERE monitor = ?3 AND time_ms >= ?1 AND time_ms < ?2 ORDER BY time_ms, id"
                  : "SELECT time_ms, url, channel, outcome, text, monitor FROM notices"
                    " WHERE time_ms >= ?1 AND time_ms < ?2 ORDER BY time_ms, id",
        fromMs, toMs,
        [&](sqlite3_stmt *stmt) {
            notice.timeMs = sqlite3_column_int64(stmt, 0);
            notice.url = columnText(stmt, 1);
            notice.channel = columnText(stmt, 2);
            notice.outcome = columnText(stmt, 3);
            notice.text = columnText(stmt, 4);
            notice.monitorId = columnText(stmt, 5);
            row(notice);
        },
        monitorId);
}

bool HistoryStore::forEachBetween(qint64 fromMs, qint64 toMs, const std::function<void(const StoredCheck &)> &row)
{
    return readChecks(nullptr, fromMs, toMs, row);
}

bool HistoryStore::forEachBetween(const QString &monitorId, qint64 fromMs, qint64 toMs,
                                  const std::function<void(const StoredCheck &)> &row)
{
    return readChecks(&monitorId, fromMs, toMs, row);
}

bool HistoryStore::forEachNoticeBetween(qint64 fromMs, qint64 toMs,
                                        const std::function<void(const NoticeRecord &)> &row)
{
    return readNotices(nullptr, fromMs, toMs, row);
}

bool HistoryStore::forEachNoticeBetween(const QString &monitorId, qint64 fromMs, qint64 toMs,
                                        const std::function<void(const NoticeRecord &)> &row)
{
    return readNotices(&monitorId, fromMs, toMs, row);
}

bool HistoryStore::forEachPointOf(
    const QString &monitorId, qint64 fromMs, qint64 toMs,
    const std::function<void(qint64, bool, qint64, bool, const QString &, const QString &, CheckMark)> &point)
{
    // The failures' and slow checks' messages first: only their rows are
    // read from the table; the rest comes from the monitors' index alone.
    // Failures come in runs with one text, which is converted once per run.
    QHash<qint64, QString> messages;
    RunText message;
    const bool failuresRead = stepBetween(
        "SELECT id, message FROM checks"
        " WHERE monitor = ?3 AND time_ms >= ?1 AND time_ms < ?2 AND outcome != 'success'",
        fromMs, toMs, [&](sqlite3_stmt *stmt) { messages.insert(sqlite3_column_int64(stmt, 0), message.of(stmt, 1)); },
        &monitorId);
    if (!failuresRead)
        return false;
    const QString none;
    RunText url;
    return stepBetween(
        "SELECT time_ms, outcome IN ('success', 'slow'), response_ms, notice_sent, url, id,"
        " outcome LIKE 'not-checked:%', outcome = 'slow'"
        " FROM checks WHERE monitor = ?3 AND time_ms >= ?1 AND time_ms < ?2 ORDER BY time_ms, id",
        fromMs, toMs,
        [&](sqlite3_stmt *stmt) {
            const bool ok = sqlite3_column_int(stmt, 1) != 0;
            const CheckMark mark = sqlite3_column_int(stmt, 7) != 0 ? CheckMark::Slow
                : sqlite3_column_int(stmt, 6) != 0                  ? CheckMark::NotChecked
                                                                    : CheckMark::Plain;
            const auto found
                = ok && mark != CheckMark::Slow ? messages.cend() : messages.constFind(sqlite3_column_int64(stmt, 5));
            point(sqlite3_column_int64(stmt, 0), ok, sqlite3_column_int64(stmt, 2), sqlite3_column_int(stmt, 3) != 0,
                  found == messages.cend() ? none : *found, url.of(stmt, 4), mark);
        },
        &monitorId);
}

bool HistoryStore::readSummaries(qint64 hoursFromMs, int recentPerMonitor, StoredSummaries &out,
                                 const QString *onlyMonitor)
{
    // One pass along the monitors' index, in monitor and time order, added
    // up here: SQLite's GROUP BY would sort every row of the record first.
    RunText monitor;
    RunText url;
    QString current;
    bool any = false;
    // The monitor's addresses so far, its hours of the address in hand, and
    // its latest checks.
    std::vector<AddressTotals> totals;
    HourCount hour;
    std::vector<RecentCheck> recent;
    std::size_t recentNext = 0;
    const auto endHour = [&] {
        if (hour.checks > 0)
            out.hours.push_back(hour);
        hour = HourCount{};
    };
    const auto endMonitor = [&] {
        endHour();
        out.totals.insert(out.totals.end(), totals.begin(), totals.end());
        totals.clear();
        // The ring's oldest entry first, then newest first as the reader wants.
        std::rotate(recent.begin(),
                    recent.begin() + static_cast<std::ptrdiff_t>(recentNext % std::max<std::size_t>(1, recent.size())),
                    recent.end());
        out.recent.insert(out.recent.end(), recent.rbegin(), recent.rend());
        recent.clear();
        recentNext = 0;
    };
    const std::size_t keep = static_cast<std::size_t>(std::max(0, recentPerMonitor));
    const bool read = stepBetween(
        onlyMonitor ? "SELECT monitor, url, time_ms, outcome IN ('success', 'slow'), response_ms,"
                      " outcome LIKE 'not-checked:%', outcome = 'slow'"
                      " FROM checks"
                      " WHERE monitor = ?3 AND time_ms >= ?1 AND time_ms < ?2 ORDER BY monitor, time_ms, id"
                    // The unary plus keeps SQLite from reading by time and sorting.
                    : "SELECT monitor, url, time_ms, outcome IN ('success', 'slow'), response_ms,"
                      " outcome LIKE 'not-checked:%', outcome = 'slow'"
                      " FROM checks"
                      " WHERE +time_ms >= ?1 AND +time_ms < ?2 ORDER BY monitor, time_ms, id",
        std::numeric_limits<qint64>::min(), std::numeric_limits<qint64>::max(),
        [&](sqlite3_stmt *stmt) {
            const QString &id = monitor.of(stmt, 0);
            if (!any || id != current) {
                endMonitor();
                current = id;
                any = true;
            }
            const QString &address = url.of(stmt, 1);
            const qint64 timeMs = sqlite3_column_int64(stmt, 2);
            const bool ok = sqlite3_column_int(stmt, 3) != 0;
            const bool notChecked = sqlite3_column_int(stmt, 5) != 0;
            const bool slow = sqlite3_column_int(stmt, 6) != 0;
            auto at = std::find_if(totals.begin(), totals.end(),
                                   [&](const AddressTotals &kept) { return kept.url == address; });
            if (at == totals.end()) {
                totals.push_back({id, address, 0, 0, timeMs, timeMs});
                at = totals.end() - 1;
            }
            // A check that did not count is in the strip only.
            if (keep > 0) {
                RecentCheck check{id, address, timeMs, ok, sqlite3_column_int64(stmt, 4), notChecked, slow};
                if (recent.size() < keep)
                    recent.push_back(std::move(check));
                else
                    recent[recentNext % keep] = std::move(check);
                ++recentNext;
            }
            at->lastMs = timeMs;
            if (notChecked)
                return;
            ++at->checks;
            at->ok += ok ? 1 : 0;
            if (timeMs >= hoursFromMs) {
                const qint64 thisHour = timeMs / 3'600'000;
                if (hour.checks > 0 && (hour.hour != thisHour || hour.url != address))
                    endHour();
                if (hour.checks == 0) {
                    hour.monitorId = id;
                    hour.url = address;
                    hour.hour = thisHour;
                }
                ++hour.checks;
                hour.ok += ok ? 1 : 0;
            }
        },
        onlyMonitor);
    endMonitor();
    return read;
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
        code = pragmaValue("PRAGMA user_version", version);
        if (code == SQLITE_OK)
            code = pragmaValue("PRAGMA application_id", mark);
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
        if (code == SQLITE_OK && version == 0) {
            // A new record gets its tables and our mark in one transaction.
            QByteArray sql = QByteArray("BEGIN IMMEDIATE;") + checksSchemaSql + noticesSchemaSql + monitorIndexesSql
                + "PRAGMA user_version=" + QByteArray::number(schemaVersion) + ";"
                + "PRAGMA application_id=" + QByteArray::number(historyApplicationId) + ";COMMIT;";
            if (!exec(sql.constData())) {
                code = sqlite3_errcode(db_);
                exec("ROLLBACK");
            }
        } else if (code == SQLITE_OK && version < schemaVersion) {
            code = migrate(version);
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

int HistoryStore::migrate(qint64 fromVersion)
{
    if (fromVersion != 1)
        return SQLITE_CORRUPT;
    // WAL keeps the old pages in the file until the commit reaches the log:
    // a process killed before that leaves the record of the first layout
    // as it was, and the next open starts the migration over.
    const auto step = [this](MigrationStep done) {
        if (migrationHook_)
            migrationHook_(done);
    };
    if (!exec("BEGIN IMMEDIATE"))
        return sqlite3_errcode(db_);
    const auto failedWith = [this] {
        const int code = sqlite3_errcode(db_);
        return code == SQLITE_OK ? SQLITE_ERROR : code;
    };
    // A record of the first layout may predate the notices; it gets them as
    // they were then, and the monitor column with the checks'.
    QByteArray sql = QByteArray(firstLayoutNoticesSql)
        + "ALTER TABLE checks ADD COLUMN monitor TEXT NOT NULL DEFAULT '';"
          "ALTER TABLE notices ADD COLUMN monitor TEXT NOT NULL DEFAULT '';";
    if (!exec(sql.constData()))
        return failedWith();
    step(MigrationStep::ColumnsAdded);
    // Every row of the first layout is the first monitor's.
    if (!firstMonitorId_.isEmpty()) {
        for (const char *update : {"UPDATE checks SET monitor = ?1", "UPDATE notices SET monitor = ?1"}) {
            Statement assign(db_, update);
            if (assign.prepared() != SQLITE_OK)
                return assign.prepared();
            bindText(assign.get(), 1, firstMonitorId_);
            if (sqlite3_step(assign.get()) != SQLITE_DONE)
                return failedWith();
        }
    }
    step(MigrationStep::RowsAssigned);
    if (!exec(monitorIndexesSql))
        return failedWith();
    step(MigrationStep::Indexed);
    sql = "PRAGMA user_version=" + QByteArray::number(schemaVersion) + ";"
        + "PRAGMA application_id=" + QByteArray::number(historyApplicationId) + ";";
    if (!exec(sql.constData()))
        return failedWith();
    step(MigrationStep::Versioned);
    if (!exec("COMMIT"))
        return failedWith();
    return SQLITE_OK;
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

int HistoryStore::writeQueued()
{
    if (pending_.empty() && pendingNotices_.empty() && pendingRenames_.empty())
        return SQLITE_OK;
    // One transaction for all that is queued: with many monitors, checks
    // come close together, and a commit per check would cost more than the
    // rows themselves.
    int code = sqlite3_step(begin_);
    sqlite3_reset(begin_);
    if (code != SQLITE_DONE)
        return code;
    for (const MonitorRenames &renames : pendingRenames_) {
        if ((code = applyRenames(renames)) != SQLITE_OK)
            return code;
    }
    for (const PendingCheck &check : pending_) {
        const CheckResult &result = check.result;
        sqlite3_bind_int64(insert_, 1, result.time.toMSecsSinceEpoch());
        bindText(insert_, 2, result.url.left(maxTextChars));
        bindText(insert_, 3, outcomeName(result));
        if (result.httpStatus > 0)
            sqlite3_bind_int(insert_, 4, result.httpStatus);
        else
            sqlite3_bind_null(insert_, 4);
        sqlite3_bind_int64(insert_, 5, result.latencyMs);
        // A slow check keeps the condition that held in place of a failure's text.
        bindText(insert_, 6, (result.ok && result.slow ? result.slowCondition : result.message).left(maxTextChars));
        sqlite3_bind_int(insert_, 7, result.noticeSent ? 1 : 0);
        bindText(insert_, 8, check.monitorId);
        if ((code = bindAndStep(insert_)) != SQLITE_DONE)
            return code;
    }
    for (const NoticeRecord &notice : pendingNotices_) {
        sqlite3_bind_int64(insertNotice_, 1, notice.timeMs);
        bindText(insertNotice_, 2, notice.url);
        bindText(insertNotice_, 3, notice.channel);
        bindText(insertNotice_, 4, notice.outcome);
        bindText(insertNotice_, 5, notice.text);
        bindText(insertNotice_, 6, notice.monitorId);
        if ((code = bindAndStep(insertNotice_)) != SQLITE_DONE)
            return code;
    }
    code = sqlite3_step(commit_);
    sqlite3_reset(commit_);
    // failed() rolls back, once it has read why the write failed; the
    // queues stay as they are until the commit is in.
    if (code != SQLITE_DONE)
        return code;
    pending_.clear();
    pendingNotices_.clear();
    pendingRenames_.clear();
    return SQLITE_OK;
}

int HistoryStore::bindAndStep(sqlite3_stmt *insert)
{
    const int code = sqlite3_step(insert);
    sqlite3_reset(insert);
    sqlite3_clear_bindings(insert);
    return code;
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
