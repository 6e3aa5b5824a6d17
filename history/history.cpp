#include "history/history.h"

#include "history/csv_export.h"
#include "history/history_messages.h"
#include "history/history_store.h"

#include <QFileInfo>

#include <algorithm>
#include <cstdio>

namespace {

constexpr qint64 dayMs = 24LL * 60 * 60 * 1000;
// Memory keeps the longest period the window shows and a day before it, so
// an outage that began before the period still has its start.
constexpr qint64 keptInMemoryMs = 31 * dayMs;
// Rows deleted per transaction: each batch holds the write lock for a few
// milliseconds, so a check written meanwhile never waits long.
constexpr int pruneBatchRows = 2000;

} // namespace

struct History::StoreState
{
    HistoryFault fault = HistoryFault::None;
    QString detail;
    QString movedAsideTo;
    AsideReason asideReason = AsideReason::None;
    int restarts = 0;
};

// Every request to the history thread answers exactly once, through
// reply(); the count of open requests lets waitForIdle() know when all is in.
template <typename Work> void History::onHistoryThread(Work &&work)
{
    ++outstanding_;
    QMetaObject::invokeMethod(threadContext_, std::forward<Work>(work), Qt::QueuedConnection);
}

template <typename Answer> void History::reply(Answer &&answer)
{
    QMetaObject::invokeMethod(
        this,
        [this, answer = std::forward<Answer>(answer)]() mutable {
            --outstanding_;
            answer();
        },
        Qt::QueuedConnection);
}

qint64 History::spanMs(Period period)
{
    switch (period) {
    case Period::Day:
        return dayMs;
    case Period::Week:
        return 7 * dayMs;
    case Period::Month:
        return 30 * dayMs;
    }
    return dayMs;
}

QString History::pathForSettings(const QString &settingsPath)
{
    QString base = settingsPath;
    if (base.endsWith(QLatin1String(".ini"), Qt::CaseInsensitive))
        base.chop(4);
    return base + QStringLiteral(".history.sqlite");
}

History::History(const QString &databasePath, std::function<QDateTime()> clock, QObject *parent)
    : QObject(parent)
    , path_(databasePath)
    , store_(std::make_unique<HistoryStore>(databasePath))
{
    if (clock)
        clock_ = std::move(clock);
    thread_.setObjectName(QStringLiteral("history"));
    threadContext_ = new QObject;
    threadContext_->moveToThread(&thread_);
    thread_.start();

    pruneTimer_.setInterval(std::chrono::hours(24));
    connect(&pruneTimer_, &QTimer::timeout, this, &History::pruneNow);
    pruneTimer_.start();

    const qint64 fromMs = now().toMSecsSinceEpoch() - keptInMemoryMs;
    onHistoryThread([this, fromMs] {
        HistoryStore &store = *store_;
        CheckIndex index;
        const RecordTotals totals = store.totals();
        store.forEachPointBetween(
            fromMs, std::numeric_limits<qint64>::max(),
            [&](qint64 timeMs, bool ok, qint64 latencyMs, bool noticeSent, const QString &message) {
                index.add(timeMs, ok, latencyMs, noticeSent, message);
            });
        std::vector<NoticeRecord> notices;
        store.forEachNoticeBetween(fromMs, std::numeric_limits<qint64>::max(),
                                   [&](const NoticeRecord &notice) { notices.push_back(notice); });
        if (notices.size() > maxNoticesShown)
            notices.erase(notices.begin(), notices.end() - static_cast<std::ptrdiff_t>(maxNoticesShown));
        reply([this, index = std::move(index), notices = std::move(notices), totals, state = stateOf(store)]() mutable {
            onLoaded(std::move(index), std::move(notices), totals, state);
        });
    });
}

History::~History()
{
    // Everything already asked of the history thread is done before it ends:
    // the quit is queued behind the last check handed over. Checks a lock
    // still holds back get a short wait, then are named where a user who
    // ran the program from a terminal, or its journal, sees them.
    QMetaObject::invokeMethod(
        threadContext_,
        [store = store_.get()] {
            std::deque<NoticeRecord> noticesLeft;
            const std::deque<CheckResult> left = store->writeBeforeExit(exitWait, &noticesLeft);
            if (!left.empty()) {
                const auto stamp = [](const CheckResult &check) { return check.time.toString(Qt::ISODate); };
                const QString line = HistoryText::notWrittenAtExit(
                    static_cast<qsizetype>(left.size()), stamp(left.front()), stamp(left.back()),
                    historyFaultText(store->fault(), store->faultDetail()));
                std::fprintf(stderr, "%s\n", line.toLocal8Bit().constData());
            }
            if (!noticesLeft.empty()) {
                const QString line = HistoryText::noticesNotWrittenAtExit(
                    static_cast<qsizetype>(noticesLeft.size()), historyFaultText(store->fault(), store->faultDetail()));
                std::fprintf(stderr, "%s\n", line.toLocal8Bit().constData());
            }
            std::fflush(stderr);
            QThread::currentThread()->quit();
        },
        Qt::QueuedConnection);
    thread_.wait();
    delete threadContext_;
}

void History::append(const CheckResult &result)
{
    if (loaded_)
        addToIndex(result);
    else
        beforeLoad_.push_back(result);
    onHistoryThread([this, result] {
        store_->append(result);
        reply([this, state = stateOf(*store_)] { onStoreState(state); });
    });
    Q_EMIT changed();
}

void History::appendNotices(const std::vector<NoticeRecord> &notices)
{
    if (notices.empty())
        return;
    for (const NoticeRecord &notice : notices) {
        if (loaded_)
            keepNotice(notice);
        else
            noticesBeforeLoad_.push_back(notice);
    }
    onHistoryThread([this, notices] {
        for (const NoticeRecord &notice : notices)
            store_->appendNotice(notice);
        reply([this, state = stateOf(*store_)] { onStoreState(state); });
    });
    Q_EMIT changed();
}

void History::keepNotice(const NoticeRecord &notice)
{
    // In time order, though a notice asked for earlier may be given up later.
    const auto at = std::upper_bound(notices_.begin(), notices_.end(), notice.timeMs,
                                     [](qint64 timeMs, const NoticeRecord &kept) { return timeMs < kept.timeMs; });
    notices_.insert(at, notice);
    if (notices_.size() > maxNoticesShown)
        notices_.erase(notices_.begin());
}

void History::setRetentionDays(int days)
{
    retentionDays_ = std::clamp(days, minRetentionDays, maxRetentionDays);
}

void History::pruneNow()
{
    const qint64 cutoffMs = now().toMSecsSinceEpoch() - retentionDays_ * dayMs;
    pruneStep(cutoffMs, RecordTotals{});
}

void History::pruneStep(qint64 cutoffMs, RecordTotals removedSoFar)
{
    // One batch per event, so checks handed over meanwhile are written
    // between the batches rather than after the whole prune.
    onHistoryThread([this, cutoffMs, removedSoFar]() mutable {
        HistoryStore &store = *store_;
        const auto removed = store.pruneBatch(cutoffMs, pruneBatchRows);
        if (removed) {
            removedSoFar.checks += removed->checks;
            removedSoFar.ok += removed->ok;
        }
        if (removed && removed->checks == pruneBatchRows) {
            reply([this, cutoffMs, removedSoFar] { pruneStep(cutoffMs, removedSoFar); });
            return;
        }
        const qint64 firstMs = store.totals().firstMs;
        reply([this, cutoffMs, removedSoFar, firstMs, state = stateOf(store)] {
            onPruned(cutoffMs, removedSoFar, firstMs, state);
        });
    });
}

void History::exportCsv(const QString &fileName, qint64 fromMs, qint64 toMs)
{
    onHistoryThread([this, fileName, fromMs, toMs] {
        const QString error = writeCsvFile(*store_, fileName, fromMs, toMs);
        reply([this, fileName, error, state = stateOf(*store_)] {
            onStoreState(state);
            Q_EMIT exportFinished(fileName, error);
        });
    });
}

RecordUptime History::uptimeOver(qint64 spanMs) const
{
    const qint64 nowMs = now().toMSecsSinceEpoch();
    // A check stamped a moment in the future (clock set back) still counts.
    return uptimeOf(index_.between(nowMs - spanMs, std::numeric_limits<qint64>::max()));
}

void History::waitForIdle()
{
    while (outstanding_ > 0) {
        QMetaObject::invokeMethod(
            threadContext_, [] {}, Qt::BlockingQueuedConnection);
        QCoreApplication::sendPostedEvents(this);
    }
}

void History::onLoaded(CheckIndex index, std::vector<NoticeRecord> notices, RecordTotals totals,
                       const StoreState &state)
{
    index_ = std::move(index);
    notices_ = std::move(notices);
    for (const NoticeRecord &notice : noticesBeforeLoad_)
        keepNotice(notice);
    noticesBeforeLoad_.clear();
    whole_ = RecordUptime{totals.checks, totals.ok};
    firstMs_ = totals.firstMs;
    loaded_ = true;
    for (const CheckResult &result : beforeLoad_)
        addToIndex(result);
    beforeLoad_.clear();
    onStoreState(state);
    Q_EMIT loaded();
    Q_EMIT changed();
    // The first prune after start-up: the program may not run for a day.
    pruneNow();
}

QString historyFaultText(HistoryFault fault, const QString &detail)
{
    switch (fault) {
    case HistoryFault::None:
        break;
    case HistoryFault::Locked:
        return HistoryText::locked();
    case HistoryFault::DiskFull:
        return HistoryText::diskFull();
    case HistoryFault::Unwritable:
        return HistoryText::unwritable(detail);
    case HistoryFault::Newer:
        return HistoryText::newer();
    case HistoryFault::Foreign:
        return HistoryText::foreignLeftAlone();
    }
    return {};
}

void History::onStoreState(const StoreState &state)
{
    // The last thing that happened to the file stays said until the next.
    if (state.movedAsideTo != movedAsideTo_ && !state.movedAsideTo.isEmpty()) {
        movedAsideTo_ = state.movedAsideTo;
        const QString name = QFileInfo(state.movedAsideTo).fileName();
        damagedNotice_
            = state.asideReason == AsideReason::Damaged ? HistoryText::damaged(name) : HistoryText::notOurs(name);
    } else if (state.restarts != restartsSeen_) {
        damagedNotice_ = HistoryText::replaced();
    }
    restartsSeen_ = state.restarts;
    QString problem = historyFaultText(state.fault, state.detail);
    if (problem.isEmpty())
        problem = damagedNotice_;
    if (problem == problem_)
        return;
    problem_ = problem;
    Q_EMIT problemChanged(problem_);
}

void History::onPruned(qint64 cutoffMs, RecordTotals removed, qint64 firstMs, const StoreState &state)
{
    whole_.checks = std::max<qint64>(0, whole_.checks - removed.checks);
    whole_.ok = std::max<qint64>(0, whole_.ok - removed.ok);
    if (whole_.checks == 0 || firstMs > 0)
        firstMs_ = whole_.checks == 0 ? 0 : firstMs;
    index_.dropBefore(cutoffMs);
    std::erase_if(notices_, [cutoffMs](const NoticeRecord &notice) { return notice.timeMs < cutoffMs; });
    onStoreState(state);
    if (removed.checks > 0)
        Q_EMIT changed();
}

void History::addToIndex(const CheckResult &result)
{
    const qint64 timeMs = result.time.toMSecsSinceEpoch();
    index_.add(timeMs, result.ok, result.latencyMs, result.noticeSent, result.message);
    ++whole_.checks;
    if (result.ok)
        ++whole_.ok;
    if (firstMs_ == 0 || timeMs < firstMs_)
        firstMs_ = timeMs;
    // Trimmed now and then rather than at every check: a day's slack is
    // cheaper than moving the vector every ten seconds.
    if (!index_.empty() && index_.all().front().timeMs < timeMs - keptInMemoryMs - dayMs)
        index_.dropBefore(timeMs - keptInMemoryMs);
}

History::StoreState History::stateOf(const HistoryStore &store)
{
    StoreState state{store.fault(), store.faultDetail(), store.movedAsideTo(), store.movedAsideBecause(),
                     store.restartCount()};
    return state;
}
