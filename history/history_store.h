#pragma once
// HistoryStore: the record of checks of every monitor in one SQLite file
// (WAL; what is queued goes in one transaction). It is used from one thread,
// the history thread; nothing here touches the GUI.
//
// Each row names its monitor by id and keeps the address that was checked.
// A record of the first layout (schema version 1, one monitor) is migrated
// in place when it is opened, in one transaction: a process killed on the
// way leaves the file as it was, and the next open migrates it again.
//
// What goes wrong with the file never stops the caller: a damaged file is
// moved aside and a new one started, a locked, full or unwritable one keeps
// the checks in memory (a bounded queue) and writes them once it can, and a
// file from a newer version of Corvane is left untouched.
//
// It never writes a file that is not its own: a link at the path or beside
// it, or a file without our mark (record_ownership.h), is renamed aside (or
// left alone when it cannot be) and a new record started; a record deleted
// or replaced while the program runs is noticed at the next write.
#include "check/check_result.h"
#include "history/check_point.h"
#include "history/notice_record.h"
#include "history/record_ownership.h"

#include <QString>

#include <chrono>
#include <deque>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

enum class HistoryFault {
    None,
    Locked,     // another program holds a lock on the file
    DiskFull,   // no room left for the file
    Unwritable, // the file or its folder cannot be written (or read)
    Newer,      // written by a newer version: left alone for good
    Foreign,    // another program's file at the path, which cannot be moved aside
};

// Why the file at the path was renamed aside.
enum class AsideReason {
    None,
    Damaged, // SQLite found it corrupt
    NotOurs, // another program's file, a link, or links beside it
};

struct RecordTotals
{
    qint64 checks = 0;
    qint64 ok = 0;
    // The first check's time (UTC ms); 0 when there is none.
    qint64 firstMs = 0;
};

// One row as stored, for reading back and for export.
struct StoredCheck
{
    QString monitorId;
    qint64 timeMs = 0;
    QString url;
    QString outcome;
    int httpStatus = 0;
    qint64 latencyMs = 0;
    QString message;
    bool noticeSent = false;
    // A slow check is up.
    bool ok() const { return outcome == QLatin1String("success") || outcome == QLatin1String("slow"); }
};

// A check waiting to be written, with the monitor it belongs to.
struct PendingCheck
{
    QString monitorId;
    CheckResult result;
};

// One monitor's checks of one address, added up.
struct AddressTotals
{
    QString monitorId;
    QString url;
    qint64 checks = 0;
    qint64 ok = 0;
    qint64 firstMs = 0;
    qint64 lastMs = 0;
};

// One monitor's checks of one address in one hour (UTC ms / 3,600,000).
struct HourCount
{
    QString monitorId;
    QString url;
    qint64 hour = 0;
    qint64 checks = 0;
    qint64 ok = 0;
};

// One of a monitor's latest checks, as its summary keeps it.
struct RecentCheck
{
    QString monitorId;
    QString url;
    qint64 timeMs = 0;
    bool ok = false;
    qint64 latencyMs = 0;
    bool notChecked = false;
    bool slow = false;
};

// What the summaries of the monitors are built from: a handful of rows per
// monitor, however long its record.
struct StoredSummaries
{
    std::vector<AddressTotals> totals;
    std::vector<HourCount> hours;
    // Newest first within each monitor.
    std::vector<RecentCheck> recent;
};

class HistoryStore
{
public:
    // 1: one monitor. 2: a monitor id on every check and notice.
    static constexpr int schemaVersion = 2;
    // The steps of the migration from version 1, for a test's child that
    // stops there.
    enum class MigrationStep { ColumnsAdded = 1, RowsAssigned, Indexed, Versioned };
    // Checks kept in memory while the file cannot be written: two days and a
    // half at the shortest interval.
    static constexpr std::size_t maxPending = 20000;
    // A failure message quotes what a server sent; a row keeps this much of
    // it (and of the URL), so a hostile answer cannot grow the file.
    static constexpr qsizetype maxTextChars = 2000;
    // A notice is named by its subject or first line, no more.
    static constexpr qsizetype maxNoticeChars = 200;
    // Notices kept in memory while the file cannot be written.
    static constexpr std::size_t maxPendingNotices = 1000;

    // `busyTimeout`: how long a write waits for another program's lock before
    // the check is kept in memory for the next try.
    explicit HistoryStore(QString path, std::chrono::milliseconds busyTimeout = std::chrono::milliseconds(500));
    ~HistoryStore();
    HistoryStore(const HistoryStore &) = delete;
    HistoryStore &operator=(const HistoryStore &) = delete;

    // The id the rows of a version 1 record get when it is migrated; the
    // first monitor's. Set before the first call that opens the file.
    void setFirstMonitorId(const QString &id) { firstMonitorId_ = id; }
    const QString &firstMonitorId() const { return firstMonitorId_; }
    // Called inside the migration's transaction after each step.
    void setMigrationStepHook(std::function<void(MigrationStep)> hook) { migrationHook_ = std::move(hook); }

    // Queues the check and writes every queued one and every queued notice
    // in one transaction. False when something is left queued (see fault()).
    bool append(const QString &monitorId, const CheckResult &result);
    // The same for the first monitor.
    bool append(const CheckResult &result) { return append(firstMonitorId_, result); }
    // Queues them all, then writes as append() does.
    bool appendAll(std::vector<PendingCheck> checks);
    // At exit: tries to write what is still queued for at most `limit` (a
    // lock may be released meanwhile). Returns the checks left unwritten.
    // Queued notices go in the same wait; those left unwritten are moved
    // to `noticesLeft` when given.
    std::deque<PendingCheck> writeBeforeExit(std::chrono::milliseconds limit,
                                             std::deque<NoticeRecord> *noticesLeft = nullptr);
    // Queues the notice and writes what is queued, without waiting for
    // another program's lock: a held lock leaves it for the next write or
    // the exit's own bounded wait, so the way out never grows by a lock.
    // False when something is left queued.
    bool appendNotice(NoticeRecord notice);
    // Gives the checks and notices of each `from` id to its `to` id, all at
    // once (so two ids can swap). The settings file names its first monitor
    // by its place, not by an id: when another monitor takes the first
    // place, its record follows it. Written with the next write when the
    // file is locked now; checks still queued are renamed at once.
    using MonitorRenames = std::vector<std::pair<QString, QString>>;
    bool renameMonitors(const MonitorRenames &renames);
    // Deletes at most `limit` of the checks that started before `cutoffMs`,
    // oldest first, in one transaction. What it deleted, or nothing on a fault;
    // `byAddress` gets the same per monitor and address (without times).
    std::optional<RecordTotals> pruneBatch(qint64 cutoffMs, int limit, std::vector<AddressTotals> *byAddress = nullptr);
    RecordTotals totals();
    // The first check of the monitor at the address (UTC ms); 0 when none.
    qint64 firstCheckMs(const QString &monitorId, const QString &url);
    // Calls `row` for every check that started in [fromMs, toMs), in time
    // order. False on a fault.
    bool forEachBetween(qint64 fromMs, qint64 toMs, const std::function<void(const StoredCheck &)> &row);
    // The same for one monitor.
    bool forEachBetween(const QString &monitorId, qint64 fromMs, qint64 toMs,
                        const std::function<void(const StoredCheck &)> &row);

    // One monitor's checks with only what the window draws: faster to read
    // (no outcome text) when a month of checks is loaded. `url` and
    // `message` are the same object from row to row while they do not change.
    bool forEachPointOf(const QString &monitorId, qint64 fromMs, qint64 toMs,
                        const std::function<void(qint64 timeMs, bool ok, qint64 latencyMs, bool noticeSent,
                                                 const QString &message, const QString &url, CheckMark mark)> &point);

    // Calls `row` for every notice of [fromMs, toMs), in time order. False
    // on a fault.
    bool forEachNoticeBetween(qint64 fromMs, qint64 toMs, const std::function<void(const NoticeRecord &)> &row);
    bool forEachNoticeBetween(const QString &monitorId, qint64 fromMs, qint64 toMs,
                              const std::function<void(const NoticeRecord &)> &row);

    // Every monitor's (or only `onlyMonitor`'s) totals per address, its
    // hourly counts since `hoursFromMs` and its latest `recentPerMonitor`
    // checks. False on a fault.
    bool readSummaries(qint64 hoursFromMs, int recentPerMonitor, StoredSummaries &out,
                       const QString *onlyMonitor = nullptr);

    HistoryFault fault() const { return fault_; }
    // SQLite's or the system's own words for the last fault.
    QString faultDetail() const { return faultDetail_; }
    // Where the last damaged file was moved to; empty when none was.
    QString movedAsideTo() const { return movedAsideTo_; }
    AsideReason movedAsideBecause() const { return asideReason_; }
    // How often the record was deleted or replaced while open, and a new
    // one begun.
    int restartCount() const { return restarts_; }
    std::size_t pendingCount() const { return pending_.size(); }
    std::size_t pendingNoticeCount() const { return pendingNotices_.size(); }
    std::size_t droppedCount() const { return dropped_; }
    const QString &path() const { return path_; }

private:
    enum class Open { Ready, Missing, Failed, MovedAside };
    Open open(bool create);
    // Opens the record that identifyRecord() found to be ours (or no file).
    Open openOurs(bool create, const std::optional<corvane::FileIdentity> &found);
    void close();
    // Closes a connection that has prepared nothing, without the checkpoint
    // and the clean-up a close does on the file.
    void closeUntouched();
    // Writes the queued checks, once more on a new file when the old one
    // was set aside on the way. False when something is left queued.
    bool writePending();
    bool prepare();
    // Brings a record of an earlier layout to today's, in one transaction.
    // SQLITE_OK, or the failed call's code.
    int migrate(qint64 fromVersion);
    // Writes every queued check and notice in one transaction; SQLITE_OK,
    // or the failed call's code (and nothing is taken off the queues).
    int writeQueued();
    int bindAndStep(sqlite3_stmt *insert);
    int applyRenames(const MonitorRenames &renames);
    // Records a failed SQLite call. Returns true when the file was damaged
    // and has been moved aside, so the caller may try again on a new file.
    bool failed(int code);
    // Runs `sql` (which binds ?1 and ?2 to the time range, and ?3 to the
    // monitor when one is given) and hands each row to `row`; the file not
    // existing yet counts as no rows. False when the file cannot be read,
    // after failed() has noted why.
    bool stepBetween(const char *sql, qint64 fromMs, qint64 toMs, const std::function<void(sqlite3_stmt *)> &row,
                     const QString *monitorId = nullptr);
    bool readChecks(const QString *monitorId, qint64 fromMs, qint64 toMs,
                    const std::function<void(const StoredCheck &)> &row);
    bool readNotices(const QString *monitorId, qint64 fromMs, qint64 toMs,
                     const std::function<void(const NoticeRecord &)> &row);
    bool moveAside(AsideReason reason);
    // Renames aside a file that is not ours; left alone if that fails.
    Open setAsideForeign();
    bool exec(const char *sql);
    // Notes which log and index files the connection uses now.
    void noteSideFiles();
    // The one number a pragma answers; SQLITE_OK or the failed call's code.
    int pragmaValue(const char *sql, qint64 &value);

    QString path_;
    std::chrono::milliseconds busyTimeout_;
    sqlite3 *db_ = nullptr;
    sqlite3_stmt *insert_ = nullptr;
    sqlite3_stmt *insertNotice_ = nullptr;
    sqlite3_stmt *begin_ = nullptr;
    sqlite3_stmt *commit_ = nullptr;
    QString firstMonitorId_;
    std::function<void(MigrationStep)> migrationHook_;
    std::deque<PendingCheck> pending_;
    std::deque<NoticeRecord> pendingNotices_;
    std::vector<MonitorRenames> pendingRenames_;
    std::size_t dropped_ = 0;
    HistoryFault fault_ = HistoryFault::None;
    QString faultDetail_;
    QString movedAsideTo_;
    AsideReason asideReason_ = AsideReason::None;
    int restarts_ = 0;
    // The file the open connection writes to, and its log and index as
    // they were after the last write.
    corvane::FileIdentity opened_;
    std::optional<corvane::FileIdentity> wal_;
    std::optional<corvane::FileIdentity> shm_;
};
