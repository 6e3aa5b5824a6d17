#pragma once
// History: every finished check of every monitor, kept in one SQLite file,
// and a small summary of each monitor in memory (its latest checks, its
// hourly uptime over the last month, its whole record). The GUI thread hands
// a check over in microseconds; a history thread of its own writes the
// checks that came close together in one transaction, prunes old rows once
// a day, reads one monitor's rows for its History window and exports CSV.
// Nothing that goes wrong with the file stops the caller: problem() says
// what is wrong, in one sentence for the status band.
#include "check/check_result.h"
#include "history/history_store.h"
#include "history/history_summary.h"
#include "history/monitor_record.h"
#include "history/monitor_summary.h"
#include "system/boot_clock.h"

#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QThread>
#include <QTimer>

#include <functional>
#include <memory>
#include <vector>

class History : public QObject
{
    Q_OBJECT

public:
    enum class Period { Day, Week, Month };
    static qint64 spanMs(Period period);

    static constexpr int minRetentionDays = 1;
    static constexpr int maxRetentionDays = 3650;
    static constexpr int defaultRetentionDays = 400;
    // At exit, checks held back by a lock wait this long for the file.
    static constexpr std::chrono::milliseconds exitWait{2000};
    // Checks handed over within this much of the first are written in one
    // transaction.
    static constexpr std::chrono::milliseconds batchDelay{250};
    // Checks of a monitor kept aside while its summary is read again.
    static constexpr std::size_t maxHeldForReread = 1000;
    static constexpr std::size_t maxNoticesShown = 1000;

    // One monitor as the program has it now.
    struct MonitorInfo
    {
        QString id;
        QString name;
        QString address;
        bool operator==(const MonitorInfo &) const = default;
    };

    // The settings file's path with ".history.sqlite" in place of ".ini".
    static QString pathForSettings(const QString &settingsPath);

    // Reads the summaries in the background; loaded() tells when they are
    // in. The file is created with the first check, not before. The rows of
    // a record of the first layout become `firstMonitorId`'s (the settings
    // give the first monitor an empty id). `clock` gives the time in UTC
    // (tests set one; the default is the system's).
    explicit History(const QString &databasePath, std::function<QDateTime()> clock = {}, QObject *parent = nullptr);
    History(const QString &databasePath, const QString &firstMonitorId, std::function<QDateTime()> clock = {},
            QObject *parent = nullptr);
    ~History() override;

    void append(const QString &monitorId, const CheckResult &result);
    // The first monitor's check.
    void append(const CheckResult &result) { append(firstMonitorId_, result); }
    // Records notices that did not reach their channel (each names its
    // monitor). Written at once unless another program holds the file; then
    // with the next checks, or within the exit's wait.
    void appendNotices(const std::vector<NoticeRecord> &notices);
    // The monitors in the program's order, with their names and current
    // addresses: uptime counts only the checks of a monitor's current
    // address, and the summaries of monitors no longer listed are dropped.
    void setMonitors(const std::vector<MonitorInfo> &monitors);
    // Gives each `from` monitor's record to its `to` id, all at once (see
    // HistoryStore::renameMonitors); tell setMonitors() afterwards.
    void renameMonitors(const HistoryStore::MonitorRenames &renames);
    // The monitors as told, or, before that, those the record knows (the
    // first monitor first).
    std::vector<MonitorInfo> monitors() const;
    const QString &firstMonitorId() const { return firstMonitorId_; }

    void setRetentionDays(int days);
    int retentionDays() const { return retentionDays_; }
    // Removes the checks older than the retention now; the daily timer runs it.
    void pruneNow();
    // Writes the monitor's checks that started in [fromMs, toMs) as CSV, in
    // the background; exportFinished() tells how it went.
    void exportCsv(const QString &fileName, const QString &monitorId, qint64 fromMs, qint64 toMs);
    void exportCsv(const QString &fileName, qint64 fromMs, qint64 toMs)
    {
        exportCsv(fileName, firstMonitorId_, fromMs, toMs);
    }

    // Reads the monitor's checks and notices from `fromMs` on, on the history
    // thread, after every check handed over so far is written. `done` runs
    // on this thread, unless `context` is gone by then.
    void readRecord(const QString &monitorId, qint64 fromMs, QObject *context,
                    std::function<void(std::shared_ptr<const MonitorRecord>)> done);

    bool isLoaded() const { return loaded_; }
    QDateTime now() const { return clock_(); }
    void setClock(std::function<QDateTime()> clock) { clock_ = std::move(clock); }
    const QString &databasePath() const { return path_; }

    // The monitor's summary; an empty one for a monitor without checks.
    const MonitorSummary &summary(const QString &monitorId) const;
    // Uptime over the `spanMs` up to now, of the monitor's current address.
    RecordUptime uptimeOver(const QString &monitorId, qint64 spanMs) const;
    // The same for the first monitor, and its whole record.
    RecordUptime uptimeOver(qint64 spanMs) const { return uptimeOver(firstMonitorId_, spanMs); }
    RecordUptime wholeRecord() const { return summary(firstMonitorId_).whole(); }
    qint64 firstCheckMs() const { return summary(firstMonitorId_).firstMs(); }
    // How many monitors have a summary (for benchmarks and tests).
    qsizetype summaryCount() const { return summaries_.size(); }
    // Empty while the record works; otherwise one sentence for the user.
    QString problem() const { return problem_; }

    // Waits until the history thread has done what it was asked so far and
    // its answers are in. For tests and benchmarks: it blocks.
    void waitForIdle();

Q_SIGNALS:
    void loaded();
    // A check was added or old ones pruned: uptimes and drawings are stale.
    void changed();
    // The monitor's summary changed; a burst of checks is told once.
    void summaryChanged(const QString &monitorId);
    void problemChanged(const QString &problem);
    void exportFinished(const QString &fileName, const QString &error);

private:
    struct StoreState;
    struct Loaded;
    void start();
    void onLoaded(const Loaded &read, const StoreState &state);
    void onReread(const QString &monitorId, const Loaded &loaded, const StoreState &state);
    void rereadSummary(const QString &monitorId);
    // `hold`: keep it for a reading of the summary under way.
    void addToSummary(const QString &monitorId, const CheckResult &result, bool hold);
    void markDirty(const QString &monitorId);
    void emitDirty();
    void flush();
    void onStoreState(const StoreState &state);
    void onPruned(qint64 cutoffMs, const std::vector<AddressTotals> &removed,
                  const std::vector<AddressTotals> &firstLeft, const StoreState &state);
    void pruneStep(qint64 cutoffMs, std::vector<AddressTotals> removedSoFar);
    const MonitorInfo *told(const QString &monitorId) const;
    template <typename Work> void onHistoryThread(Work &&work);
    template <typename Answer> void reply(Answer &&answer);
    static StoreState stateOf(const HistoryStore &store);

    QString path_;
    QString firstMonitorId_;
    std::function<QDateTime()> clock_ = [] { return QDateTime::currentDateTimeUtc(); };
    QThread thread_;
    QObject *threadContext_ = nullptr;
    std::unique_ptr<HistoryStore> store_;
    QTimer pruneTimer_;
    // What pruning counts time from: the newest row at the load (or the
    // first one this run wrote) and when that was by BootClock. Only time
    // that really passed since then ages a row; a wall clock set ahead
    // deletes nothing.
    std::optional<qint64> pruneAnchorMs_;
    BootClock::time_point pruneAnchorAt_{};
    BootClock::time_point startedAt_ = BootClock::now();
    QTimer flushTimer_;
    QTimer summaryTimer_;
    int retentionDays_ = defaultRetentionDays;
    bool loaded_ = false;
    int outstanding_ = 0;
    // Handed over, not yet passed to the history thread.
    std::vector<PendingCheck> inbox_;
    std::vector<PendingCheck> beforeLoad_;
    // Renames asked for before the summaries were read: the reading still
    // names the old ids.
    std::vector<HistoryStore::MonitorRenames> renamesBeforeLoad_;
    // Checks of monitors whose summary is being read again, by monitor.
    struct Held
    {
        int rereads = 0;
        std::vector<PendingCheck> checks;
    };
    QHash<QString, Held> heldForReread_;
    QHash<QString, MonitorSummary> summaries_;
    std::vector<MonitorInfo> monitors_;
    QHash<QString, std::size_t> toldIndex_;
    bool monitorsTold_ = false;
    QSet<QString> dirty_;
    QString problem_;
    QString damagedNotice_;
    QString movedAsideTo_;
    int restartsSeen_ = 0;
};

// What the status band says about the record in the state `fault`: empty
// when all is well. `detail` is SQLite's or the system's own words.
QString historyFaultText(HistoryFault fault, const QString &detail);
