#pragma once
// History: every finished check, kept in an SQLite file and, for the last
// month, in memory. The GUI thread hands a check over in microseconds; a
// history thread of its own writes it, prunes old rows once a day and
// exports CSV. Nothing that goes wrong with the file stops the caller:
// problem() says what is wrong, in one sentence for the status band.
#include "check/check_result.h"
#include "history/check_index.h"
#include "history/history_store.h"
#include "history/history_summary.h"

#include <QDateTime>
#include <QObject>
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

    // The settings file's path with ".history.sqlite" in place of ".ini".
    static QString pathForSettings(const QString &settingsPath);

    // Reads the record in the background; loaded() tells when it is in.
    // The file is created with the first check, not before. `clock` gives
    // the time in UTC (tests set one; the default is the system's).
    explicit History(const QString &databasePath, std::function<QDateTime()> clock = {}, QObject *parent = nullptr);
    ~History() override;

    void append(const CheckResult &result);
    // Records notices that did not reach their channel. Written at once
    // unless another program holds the file; then with the next check, or
    // within the exit's wait.
    void appendNotices(const std::vector<NoticeRecord> &notices);
    void setRetentionDays(int days);
    int retentionDays() const { return retentionDays_; }
    // Removes the checks older than the retention now; the daily timer runs it.
    void pruneNow();
    // Writes the checks that started in [fromMs, toMs) as CSV, in the
    // background; exportFinished() tells how it went.
    void exportCsv(const QString &fileName, qint64 fromMs, qint64 toMs);

    bool isLoaded() const { return loaded_; }
    QDateTime now() const { return clock_(); }
    void setClock(std::function<QDateTime()> clock) { clock_ = std::move(clock); }
    const QString &databasePath() const { return path_; }

    // The last month of checks (and this session's), in time order.
    const CheckIndex &recent() const { return index_; }
    // The notices of the same span, in time order (at most maxNoticesShown,
    // the newest).
    const std::vector<NoticeRecord> &recentNotices() const { return notices_; }
    static constexpr std::size_t maxNoticesShown = 1000;
    // Uptime over the `spanMs` up to now, and over the whole record.
    RecordUptime uptimeOver(qint64 spanMs) const;
    RecordUptime wholeRecord() const { return whole_; }
    // The first check of the record (UTC ms); 0 when there is none.
    qint64 firstCheckMs() const { return firstMs_; }
    // Empty while the record works; otherwise one sentence for the user.
    QString problem() const { return problem_; }

    // Waits until the history thread has done what it was asked so far and
    // its answers are in. For tests and benchmarks: it blocks.
    void waitForIdle();

Q_SIGNALS:
    void loaded();
    // A check was added or old ones pruned: uptimes and drawings are stale.
    void changed();
    void problemChanged(const QString &problem);
    void exportFinished(const QString &fileName, const QString &error);

private:
    struct StoreState;
    void onLoaded(CheckIndex index, std::vector<NoticeRecord> notices, RecordTotals totals, const StoreState &state);
    void keepNotice(const NoticeRecord &notice);
    void onStoreState(const StoreState &state);
    void onPruned(qint64 cutoffMs, RecordTotals removed, qint64 firstMs, const StoreState &state);
    void pruneStep(qint64 cutoffMs, RecordTotals removedSoFar);
    void addToIndex(const CheckResult &result);
    template <typename Work> void onHistoryThread(Work &&work);
    template <typename Answer> void reply(Answer &&answer);
    static StoreState stateOf(const HistoryStore &store);

    QString path_;
    std::function<QDateTime()> clock_ = [] { return QDateTime::currentDateTimeUtc(); };
    QThread thread_;
    QObject *threadContext_ = nullptr;
    std::unique_ptr<HistoryStore> store_;
    QTimer pruneTimer_;
    int retentionDays_ = defaultRetentionDays;
    bool loaded_ = false;
    int outstanding_ = 0;
    std::vector<CheckResult> beforeLoad_;
    CheckIndex index_;
    std::vector<NoticeRecord> notices_;
    std::vector<NoticeRecord> noticesBeforeLoad_;
    RecordUptime whole_;
    qint64 firstMs_ = 0;
    QString problem_;
    QString damagedNotice_;
    QString movedAsideTo_;
    int restartsSeen_ = 0;
};

// What the status band says about the record in the state `fault`: empty
// when all is well. `detail` is SQLite's or the system's own words.
QString historyFaultText(HistoryFault fault, const QString &detail);
