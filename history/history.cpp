/*
 * Keeps each monitor's summary in memory on the GUI thread and hands every database operation to a
 * HistoryStore run on a dedicated thread. Checks collect in an inbox that a single-shot timer
 * flushes as one batch; notices, renames, prunes, exports and record reads flush first so they
 * land behind earlier checks. Each queued job answers through reply(), which lowers the count of
 * open requests and reports the store's state. Summaries come from one reading at start, are kept
 * current by each append, and are reread for a monitor whose address changes, with checks arriving
 * meanwhile held and counted again.
 */
#include "history/history.h"

#include "history/csv_export.h"
#include "history/history_messages.h"
#include "history/history_store.h"
#include "system/prune_cutoff.h"

#include <QFileInfo>

#include <algorithm>
#include <cstdio>
#include <limits>

namespace {

constexpr qint64 dayMs = 24LL * 60 * 60 * 1000;
// Rows deleted per transaction: each batch holds the write lock for a few
// milliseconds, so a check written meanwhile never waits long.
constexpr int pruneBatchRows = 2000;

// Counts what was read into the summaries it is about, each by its address.
void fillSummaries(QHash<QString, MonitorSummary> &summaries, const StoredSummaries &stored)
{
    // Rows come grouped by monitor: one look-up per run.
    const QString *lastId = nullptr;
    MonitorSummary *summary = nullptr;
    // Caches the last id's summary and returns null for an id with no summary; the cached pointer
    // refers to an id inside the rows, which live through the loop.
    const auto find = [&](const QString &id) {
        if (!lastId || *lastId != id) {
            lastId = &id;
            const auto it = summaries.find(id);
            summary = it == summaries.end() ? nullptr : &*it;
        }
        return summary;
    };
    for (const AddressTotals &totals : stored.totals) {
        // Only rows of the address the summary counts are added, so checks of a monitor's earlier
        // address leave it unchanged.
        if (MonitorSummary *s = find(totals.monitorId); s && totals.url == s->address())
            s->setWhole(RecordUptime{totals.checks, totals.ok}, totals.firstMs, totals.lastMs);
    }
    // The cache starts afresh for each list, since lastId points into the list just walked.
    lastId = nullptr;
    for (const HourCount &hour : stored.hours) {
        if (MonitorSummary *s = find(hour.monitorId); s && hour.url == s->address())
            s->addHour(hour.hour, hour.checks, hour.ok);
    }
    lastId = nullptr;
    for (const RecentCheck &recent : stored.recent) {
        // Latency is clamped into qint32 as in CheckIndex, and slow counts only for an ok check.
        if (MonitorSummary *s = find(recent.monitorId); s && recent.url == s->address())
            s->addRecent(
                {recent.timeMs,
                 static_cast<qint32>(std::clamp<qint64>(recent.latencyMs, 0, std::numeric_limits<qint32>::max())),
                 recent.ok, recent.notChecked, recent.ok && recent.slow});
    }
}

// How the record stores an address, so a long one compares equal to its row.
QString storedUrl(const QString &url)
{
    return url.left(HistoryStore::maxTextChars);
}

} // namespace

// The store's condition, copied on the history thread so the GUI thread reads it without touching
// the store.
struct History::StoreState
{
    HistoryFault fault = HistoryFault::None;
    QString detail;
    QString movedAsideTo;
    AsideReason asideReason = AsideReason::None;
    // A change in this count, with no new aside path, shows the replaced notice.
    int restarts = 0;
};

// A reading and whether it succeeded; a failed reread leaves the monitor's summary as it was.
struct History::Loaded
{
    StoredSummaries stored;
    bool read = false;
};

// Every request to the history thread answers exactly once, through
// reply(); the count of open requests lets waitForIdle() know when all is in.
template <typename Work> void History::onHistoryThread(Work &&work)
{
    // Counted before queueing; the matching decrement runs in reply's lambda on this object's
    // thread.
    ++outstanding_;
    QMetaObject::invokeMethod(threadContext_, std::forward<Work>(work), Qt::QueuedConnection);
}

// Each job must end in exactly one reply, or outstanding_ never returns to 0 and waitForIdle never
// returns.
template <typename Answer> void History::reply(Answer &&answer)
{
    QMetaObject::invokeMethod(
        this,
        [this, answer = std::forward<Answer>(answer)]() mutable {
            // Lowered before the answer runs, so an answer that queues more work, such as a
            // prune's next batch, raises it again and keeps waitForIdle waiting.
            --outstanding_;
            answer();
        },
        Qt::QueuedConnection);
}

// A month counts as 30 days; a value outside the enum falls back to a day.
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
    // The suffix test ignores case: "a.INI" gives "a.history.sqlite", while a path without it
    // keeps its whole name, so "a.conf" gives "a.conf.history.sqlite".
    if (base.endsWith(QLatin1String(".ini"), Qt::CaseInsensitive))
        base.chop(4);
    return base + QStringLiteral(".history.sqlite");
}

History::History(const QString &databasePath, std::function<QDateTime()> clock, QObject *parent)
    : History(databasePath, QString(), std::move(clock), parent)
{
}

History::History(const QString &databasePath, const QString &firstMonitorId, std::function<QDateTime()> clock,
                 QObject *parent)
    : QObject(parent)
    , path_(databasePath)
    , firstMonitorId_(firstMonitorId)
    , store_(std::make_unique<HistoryStore>(databasePath))
{
    // A null clock leaves clock_ as initialised.
    if (clock)
        clock_ = std::move(clock);
    store_->setFirstMonitorId(firstMonitorId_);
    start();
}

void History::start()
{
    thread_.setObjectName(QStringLiteral("history"));
    // Created without a parent so it can move to the history thread; the destructor deletes it
    // once the thread has ended.
    threadContext_ = new QObject;
    threadContext_->moveToThread(&thread_);
    thread_.start();

    // Checks older than the retention are pruned once a day while the program runs.
    pruneTimer_.setInterval(std::chrono::hours(24));
    connect(&pruneTimer_, &QTimer::timeout, this, &History::pruneNow);
    pruneTimer_.start();
    // Checks appended within batchDelay of the first reach the store in one appendAll.
    flushTimer_.setSingleShot(true);
    flushTimer_.setInterval(batchDelay);
    connect(&flushTimer_, &QTimer::timeout, this, &History::flush);
    summaryTimer_.setSingleShot(true);
    // Changes within 50 ms are reported as one summaryChanged per monitor.
    summaryTimer_.setInterval(std::chrono::milliseconds(50));
    connect(&summaryTimer_, &QTimer::timeout, this, &History::emitDirty);

    // Hourly counts are read back from hoursKept hours before now, the window the summaries keep.
    const qint64 hoursFromMs = now().toMSecsSinceEpoch() - MonitorSummary::hoursKept * MonitorSummary::hourMs;
    onHistoryThread([this, hoursFromMs] {
        HistoryStore &store = *store_;
        Loaded loaded;
        loaded.read = store.readSummaries(hoursFromMs, MonitorSummary::stripLength, loaded.stored);
        // The store's state is captured on the history thread together with the reading, so both
        // describe the same moment.
        reply([this, read = std::move(loaded), state = stateOf(store)] { onLoaded(read, state); });
    });
}

History::~History()
{
    flushTimer_.stop();
    // Everything already asked of the history thread is done before it ends:
    // the quit is queued behind the last checks handed over. Checks a lock
    // still holds back get a short wait, then are named where a user who
    // ran the program from a terminal, or its journal, sees them.
    std::vector<PendingCheck> last = std::exchange(inbox_, {});
    QMetaObject::invokeMethod(
        threadContext_,
        [store = store_.get(), last = std::move(last)]() mutable {
            // Checks still in the inbox are written first; writeBeforeExit then gives whatever the
            // store still holds its short wait.
            if (!last.empty())
                store->appendAll(std::move(last));
            std::deque<NoticeRecord> noticesLeft;
            // Whatever is left after the wait is only named on stderr with its first and last
            // time; it is not written.
            const std::deque<PendingCheck> left = store->writeBeforeExit(exitWait, &noticesLeft);
            if (!left.empty()) {
                const auto stamp = [](const PendingCheck &check) { return check.result.time.toString(Qt::ISODate); };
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
    // Blocks until the thread ran this last job and quit, so the store is no longer in use when
    // store_ is destroyed with this object.
    thread_.wait();
    delete threadContext_;
}

void History::append(const QString &monitorId, const CheckResult &result)
{
    // The check goes to the store with the next flush, at most batchDelay after the first check of
    // a batch.
    inbox_.push_back({monitorId, result});
    if (!flushTimer_.isActive())
        flushTimer_.start();
    // Before the first reading is in, checks wait in beforeLoad_ and are counted once onLoaded has
    // built the summaries; hold true lets a reread in flight keep them.
    if (loaded_)
        addToSummary(monitorId, result, true);
    else
        beforeLoad_.push_back({monitorId, result});
    Q_EMIT changed();
}

void History::flush()
{
    flushTimer_.stop();
    if (inbox_.empty())
        return;
    // inbox_ is moved into the job and left empty, so the next append starts a new batch and
    // timer.
    onHistoryThread([this, checks = std::exchange(inbox_, {})]() mutable {
        store_->appendAll(std::move(checks));
        reply([this, state = stateOf(*store_)] { onStoreState(state); });
    });
}

void History::appendNotices(const std::vector<NoticeRecord> &notices)
{
    if (notices.empty())
        return;
    // Behind the checks handed over before them.
    flush();
    // The notices are copied into the job, so the caller's vector need not outlive the call.
    onHistoryThread([this, notices] {
        for (const NoticeRecord &notice : notices)
            store_->appendNotice(notice);
        reply([this, state = stateOf(*store_)] { onStoreState(state); });
    });
    for (const NoticeRecord &notice : notices)
        markDirty(notice.monitorId);
    Q_EMIT changed();
}

void History::setMonitors(const std::vector<MonitorInfo> &monitors)
{
    // toldIndex_ maps each id to its position in monitors_, valid until the next call replaces the
    // vector.
    monitors_ = monitors;
    monitorsTold_ = true;
    toldIndex_.clear();
    toldIndex_.reserve(static_cast<qsizetype>(monitors_.size()));
    for (std::size_t i = 0; i < monitors_.size(); ++i)
        toldIndex_.insert(monitors_[i].id, i);
    // Before the reading is in, the told list is only stored; onLoaded builds the summaries from
    // it.
    if (!loaded_)
        return;
    QSet<QString> listed;
    for (const MonitorInfo &monitor : monitors_) {
        listed.insert(monitor.id);
        const QString address = storedUrl(monitor.address);
        auto it = summaries_.find(monitor.id);
        // A new monitor gets an empty summary counting from now; one whose address changed starts
        // over from now and is reread.
        if (it == summaries_.end()) {
            summaries_.insert(monitor.id, MonitorSummary(address, now().toMSecsSinceEpoch()));
            markDirty(monitor.id);
        } else if (it->address() != address) {
            // Its checks of that address, if it had any before, count again.
            *it = MonitorSummary(address, now().toMSecsSinceEpoch());
            rereadSummary(monitor.id);
        }
    }
    // Monitors no longer listed lose their in-memory summary.
    for (auto it = summaries_.begin(); it != summaries_.end();) {
        if (listed.contains(it.key()))
            ++it;
        else
            it = summaries_.erase(it);
    }
}

namespace {

template <typename Value> void renameKeys(QHash<QString, Value> &hash, const HistoryStore::MonitorRenames &renames)
{
    // All renamed entries are taken out before any is put back, so a swap a→b with b→a keeps both
    // values rather than overwriting one.
    std::vector<std::pair<QString, Value>> taken;
    for (const auto &[from, to] : renames) {
        if (auto it = hash.find(from); it != hash.end()) {
            taken.emplace_back(to, std::move(*it));
            hash.erase(it);
        }
    }
    // Inserting replaces any summary already under the new id.
    for (auto &[to, value] : taken)
        hash.insert(to, std::move(value));
}

QString renamedId(const HistoryStore::MonitorRenames &renames, const QString &id)
{
    // The first matching rename wins; an id that no rename names stays as it is.
    for (const auto &[from, to] : renames) {
        if (from == id)
            return to;
    }
    return id;
}

} // namespace

void History::renameMonitors(const HistoryStore::MonitorRenames &renames)
{
    if (renames.empty())
        return;
    // The checks handed over so far carry the old ids; the store renames
    // them with the rows.
    flush();
    onHistoryThread([this, renames] {
        store_->renameMonitors(renames);
        reply([this, state = stateOf(*store_)] { onStoreState(state); });
    });
    renameKeys(summaries_, renames);
    // Held checks and those waiting for the load carry the new ids too, so they are counted under
    // the renamed summaries.
    renameKeys(heldForReread_, renames);
    for (auto &held : heldForReread_) {
        for (PendingCheck &check : held.checks)
            check.monitorId = renamedId(renames, check.monitorId);
    }
    for (PendingCheck &check : beforeLoad_)
        check.monitorId = renamedId(renames, check.monitorId);
    // The reading in flight still holds old ids; onLoaded applies these renames to it in the order
    // they were asked.
    if (!loaded_)
        renamesBeforeLoad_.push_back(renames);
    for (const auto &[from, to] : renames) {
        markDirty(from);
        markDirty(to);
    }
    Q_EMIT changed();
}

std::vector<History::MonitorInfo> History::monitors() const
{
    // Without a told list, the ids come from the summaries, with the first monitor always present,
    // sorted first, and the rest by id.
    if (monitorsTold_)
        return monitors_;
    std::vector<MonitorInfo> known;
    for (auto it = summaries_.begin(); it != summaries_.end(); ++it)
        known.push_back({it.key(), QString(), it->address()});
    // The first monitor is listed even with no summary, with an empty address.
    if (std::none_of(known.begin(), known.end(), [this](const MonitorInfo &m) { return m.id == firstMonitorId_; }))
        known.push_back({firstMonitorId_, QString(), QString()});
    std::sort(known.begin(), known.end(), [this](const MonitorInfo &a, const MonitorInfo &b) {
        if ((a.id == firstMonitorId_) != (b.id == firstMonitorId_))
            return a.id == firstMonitorId_;
        return a.id < b.id;
    });
    return known;
}

const History::MonitorInfo *History::told(const QString &monitorId) const
{
    if (!monitorsTold_)
        return nullptr;
    const auto it = toldIndex_.constFind(monitorId);
    return it == toldIndex_.cend() ? nullptr : &monitors_[*it];
}

const MonitorSummary &History::summary(const QString &monitorId) const
{
    // A monitor with no summary gets one shared empty summary.
    static const MonitorSummary none;
    const auto it = summaries_.constFind(monitorId);
    return it == summaries_.cend() ? none : *it;
}

RecordUptime History::uptimeOver(const QString &monitorId, qint64 spanMs) const
{
    return summary(monitorId).uptimeOver(spanMs, now().toMSecsSinceEpoch());
}

void History::addToSummary(const QString &monitorId, const CheckResult &result, bool hold)
{
    const qint64 timeMs = result.time.toMSecsSinceEpoch();
    const QString url = storedUrl(result.url);
    auto it = summaries_.find(monitorId);
    if (it == summaries_.end()) {
        // A new summary counts the told address when one is known, else the address of this check.
        const MonitorInfo *info = told(monitorId);
        it = summaries_.insert(monitorId, MonitorSummary(info ? storedUrl(info->address) : url));
    }
    if (hold) {
        // Kept only while a reread of this monitor is pending, and at most maxHeldForReread of
        // them.
        const auto held = heldForReread_.find(monitorId);
        if (held != heldForReread_.end() && held->checks.size() < maxHeldForReread)
            held->checks.push_back({monitorId, result});
    }
    // NotChecked wins over Slow, and Slow needs an ok check: a failed slow check is Plain.
    const CheckMark mark = result.notChecked ? CheckMark::NotChecked
        : result.ok && result.slow           ? CheckMark::Slow
                                             : CheckMark::Plain;
    // Until a reading supplies a newer anchor, the first check seen anchors pruning's clock, with
    // the boot clock time taken with it.
    if (!pruneAnchorMs_) {
        pruneAnchorMs_ = timeMs;
        pruneAnchorAt_ = BootClock::now();
    }
    // add refuses a check of another address; a refused check at or after the summary's address
    // start switches the summary to that address, while an older one is left out.
    if (!it->add(timeMs, url, result.ok, result.latencyMs, mark) && timeMs >= it->addressSinceMs()) {
        // The monitor checks another address since it was last told one:
        // that one is its current address now.
        *it = MonitorSummary(url, timeMs);
        it->add(timeMs, url, result.ok, result.latencyMs, mark);
        rereadSummary(monitorId);
    }
    markDirty(monitorId);
}

void History::rereadSummary(const QString &monitorId)
{
    // What was handed over so far is in the reading; what comes after is
    // held and counted again once the reading is in.
    flush();
    // rereads counts the readings in flight; the held checks are cleared because the flush just
    // before covers them in the new reading.
    Held &held = heldForReread_[monitorId];
    ++held.rereads;
    held.checks.clear();
    const qint64 hoursFromMs = now().toMSecsSinceEpoch() - MonitorSummary::hoursKept * MonitorSummary::hourMs;
    onHistoryThread([this, monitorId, hoursFromMs] {
        HistoryStore &store = *store_;
        Loaded loaded;
        loaded.read = store.readSummaries(hoursFromMs, MonitorSummary::stripLength, loaded.stored, &monitorId);
        reply([this, monitorId, loaded = std::move(loaded), state = stateOf(store)] {
            onReread(monitorId, loaded, state);
        });
    });
}

void History::onReread(const QString &monitorId, const Loaded &loaded, const StoreState &state)
{
    onStoreState(state);
    auto it = summaries_.find(monitorId);
    const auto held = heldForReread_.find(monitorId);
    if (held == heldForReread_.end())
        return;
    // Only the latest reading counts; an earlier one's reply comes first.
    if (--held->rereads > 0)
        return;
    std::vector<PendingCheck> checks = std::move(held->checks);
    heldForReread_.erase(held);
    // The summary was removed meanwhile or the reading failed: the held checks are dropped and the
    // summary stays as it is.
    if (it == summaries_.end() || !loaded.read)
        return;
    const QString address = it->address();
    const qint64 sinceMs = it->addressSinceMs();
    // Filled into a fresh summary with the same address and start, so fillSummaries ignores rows
    // of any other address in the reading.
    QHash<QString, MonitorSummary> fresh{{monitorId, MonitorSummary(address, sinceMs)}};
    fillSummaries(fresh, loaded.stored);
    *it = std::move(fresh[monitorId]);
    // Counted again with hold false, so they are not held a second time.
    for (const PendingCheck &check : checks)
        addToSummary(check.monitorId, check.result, false);
    markDirty(monitorId);
}

void History::markDirty(const QString &monitorId)
{
    dirty_.insert(monitorId);
    if (!summaryTimer_.isActive())
        summaryTimer_.start();
}

void History::emitDirty()
{
    // Taken before emitting, so a slot that marks a monitor dirty starts a new round and timer.
    const QSet<QString> dirty = std::exchange(dirty_, {});
    for (const QString &id : dirty)
        Q_EMIT summaryChanged(id);
}

void History::setRetentionDays(int days)
{
    // Out-of-range values are pulled to the nearest bound rather than refused.
    retentionDays_ = std::clamp(days, minRetentionDays, maxRetentionDays);
}

void History::pruneNow()
{
    // Nothing is pruned until an anchor exists, from the reading or the first check appended.
    if (!pruneAnchorMs_)
        return;
    // Given the anchor's wall time, the boot clock time since the anchor, the wall clock now and
    // the retention; an invalid cutoff means no prune this time.
    const QDateTime cutoff
        = corvane::pruneCutoff(QDateTime::fromMSecsSinceEpoch(*pruneAnchorMs_, Qt::UTC),
                               std::chrono::duration_cast<std::chrono::milliseconds>(BootClock::now() - pruneAnchorAt_),
                               now(), retentionDays_);
    if (!cutoff.isValid())
        return;
    const qint64 cutoffMs = cutoff.toMSecsSinceEpoch();
    // Checks handed over so far are written before the first batch is deleted.
    flush();
    pruneStep(cutoffMs, {});
}

void History::pruneStep(qint64 cutoffMs, std::vector<AddressTotals> removedSoFar)
{
    // One batch per event, so checks handed over meanwhile are written
    // between the batches rather than after the whole prune.
    onHistoryThread([this, cutoffMs, removedSoFar = std::move(removedSoFar)]() mutable {
        HistoryStore &store = *store_;
        std::vector<AddressTotals> batch;
        // Deletes at most pruneBatchRows rows older than the cutoff and reports them grouped by
        // monitor and address.
        const auto removed = store.pruneBatch(cutoffMs, pruneBatchRows, &batch);
        // Added up per monitor and address, so the list stays as short as
        // the monitors' addresses however many batches there are.
        for (AddressTotals &group : batch) {
            const auto same = std::find_if(removedSoFar.begin(), removedSoFar.end(), [&](const AddressTotals &kept) {
                return kept.monitorId == group.monitorId && kept.url == group.url;
            });
            if (same == removedSoFar.end()) {
                removedSoFar.push_back(std::move(group));
            } else {
                same->checks += group.checks;
                same->ok += group.ok;
            }
        }
        // A full batch means rows may be left, so the next batch is queued through the GUI thread,
        // letting jobs queued meanwhile run in between: 4500 old rows take batches of 2000, 2000
        // and 500, and the short third one ends the prune.
        if (removed && removed->checks == pruneBatchRows) {
            reply([this, cutoffMs, removedSoFar = std::move(removedSoFar)]() mutable {
                pruneStep(cutoffMs, std::move(removedSoFar));
            });
            return;
        }
        // After the last batch, each pruned address's earliest remaining check is read, in
        // removedSoFar's order, so onPruned pairs the two lists by index.
        std::vector<AddressTotals> firstLeft;
        for (const AddressTotals &group : removedSoFar) {
            AddressTotals left{group.monitorId, group.url};
            left.firstMs = store.firstCheckMs(group.monitorId, group.url);
            firstLeft.push_back(std::move(left));
        }
        reply([this, cutoffMs, removedSoFar = std::move(removedSoFar), firstLeft = std::move(firstLeft),
               state = stateOf(store)] { onPruned(cutoffMs, removedSoFar, firstLeft, state); });
    });
}

void History::onPruned(qint64 cutoffMs, const std::vector<AddressTotals> &removed,
                       const std::vector<AddressTotals> &firstLeft, const StoreState &state)
{
    bool any = false;
    for (std::size_t i = 0; i < removed.size(); ++i) {
        const AddressTotals &group = removed[i];
        const auto it = summaries_.find(group.monitorId);
        // Rows of an address the summary no longer counts do not change it.
        if (it == summaries_.end() || it->address() != group.url)
            continue;
        it->pruned(cutoffMs, group.checks, group.ok, firstLeft[i].firstMs);
        markDirty(group.monitorId);
        // Only a prune that removed rows tells the window the record changed.
        any = any || group.checks > 0;
    }
    onStoreState(state);
    if (any)
        Q_EMIT changed();
}

void History::exportCsv(const QString &fileName, const QString &monitorId, qint64 fromMs, qint64 toMs)
{
    flush();
    onHistoryThread([this, fileName, monitorId, fromMs, toMs] {
        const QString error = writeCsvFile(*store_, monitorId, fileName, fromMs, toMs);
        reply([this, fileName, error, state = stateOf(*store_)] {
            onStoreState(state);
            Q_EMIT exportFinished(fileName, error);
        });
    });
}

void History::readRecord(const QString &monitorId, qint64 fromMs, QObject *context,
                         std::function<void(std::shared_ptr<const MonitorRecord>)> done)
{
    flush();
    // The callback is dropped if context was destroyed before the reading came back.
    QPointer<QObject> receiver(context);
    onHistoryThread([this, monitorId, fromMs, receiver, done = std::move(done)]() mutable {
        HistoryStore &store = *store_;
        auto record = std::make_shared<MonitorRecord>();
        record->monitorId = monitorId;
        record->fromMs = fromMs;
        // No upper bound: the record reaches the newest stored row.
        record->toMs = std::numeric_limits<qint64>::max();
        bool first = true;
        QString lastUrl;
        store.forEachPointOf(monitorId, fromMs, record->toMs,
                             [&](qint64 timeMs, bool ok, qint64 latencyMs, bool noticeSent, const QString &message,
                                 const QString &url, CheckMark mark) {
                                 record->checks.add(timeMs, ok, latencyMs, noticeSent, message, mark);
                                 // An address change is noted wherever the url differs from the
                                 // previous check's: urls a, a, b, a give two changes.
                                 if (first) {
                                     record->firstUrl = url;
                                     lastUrl = url;
                                     first = false;
                                 } else if (url != lastUrl) {
                                     record->addressChanges.push_back({timeMs, url});
                                     lastUrl = url;
                                 }
                             });
        std::vector<NoticeRecord> &notices = record->notices;
        store.forEachNoticeBetween(monitorId, fromMs, record->toMs,
                                   [&](const NoticeRecord &notice) { notices.push_back(notice); });
        // Only the last maxNoticesShown notices in the order read are kept.
        if (notices.size() > maxNoticesShown)
            notices.erase(notices.begin(), notices.end() - static_cast<std::ptrdiff_t>(maxNoticesShown));
        reply([this, receiver, done = std::move(done), record = std::shared_ptr<const MonitorRecord>(record),
               state = stateOf(store)] {
            onStoreState(state);
            if (receiver)
                done(record);
        });
    });
}

void History::waitForIdle()
{
    flush();
    // Each round blocks until the history thread has run everything queued before an empty job,
    // then delivers the replies posted to this object; replies that queue more work keep the loop
    // going.
    while (outstanding_ > 0) {
        QMetaObject::invokeMethod(
            threadContext_, [] {}, Qt::BlockingQueuedConnection);
        QCoreApplication::sendPostedEvents(this);
    }
}

void History::onLoaded(const Loaded &read, const StoreState &state)
{
    const qint64 nowMs = now().toMSecsSinceEpoch();
    // Renames asked for while the reading ran apply to what it read.
    StoredSummaries renamedStored;
    // Renames are applied in the order they were asked, so a→b followed by b→c maps a's rows to c.
    const bool renaming = !renamesBeforeLoad_.empty();
    if (renaming) {
        renamedStored = read.stored;
        for (const HistoryStore::MonitorRenames &renames : std::exchange(renamesBeforeLoad_, {})) {
            for (AddressTotals &totals : renamedStored.totals)
                totals.monitorId = renamedId(renames, totals.monitorId);
            for (HourCount &hour : renamedStored.hours)
                hour.monitorId = renamedId(renames, hour.monitorId);
            for (RecentCheck &recent : renamedStored.recent)
                recent.monitorId = renamedId(renames, recent.monitorId);
        }
    }
    const StoredSummaries &summariesRead = renaming ? renamedStored : read.stored;
    // The address each monitor counts: the one it was told, else the one
    // it checked last.
    QHash<QString, const AddressTotals *> latest;
    // Keeps, for each monitor, the totals row checked most recently.
    for (const AddressTotals &totals : summariesRead.totals) {
        const AddressTotals *&kept = latest[totals.monitorId];
        if (!kept || totals.lastMs > kept->lastMs)
            kept = &totals;
    }
    for (auto it = latest.cbegin(); it != latest.cend(); ++it) {
        // Once a told list exists, monitors not in it get no summary.
        if (monitorsTold_ && !told(it.key()))
            continue;
        // A told monitor counts its told address from now; an untold one counts the address it
        // checked last.
        const MonitorInfo *info = told(it.key());
        summaries_.insert(it.key(),
                          info ? MonitorSummary(storedUrl(info->address), nowMs) : MonitorSummary((*it)->url));
    }
    // Told monitors with no stored rows still get an empty summary.
    for (const MonitorInfo &monitor : monitors_) {
        if (!summaries_.contains(monitor.id))
            summaries_.insert(monitor.id, MonitorSummary(storedUrl(monitor.address), nowMs));
    }
    // Filled before the checks waiting in beforeLoad_ are added, so those come on top of the
    // stored rows.
    fillSummaries(summaries_, summariesRead);
    // A row of an earlier run: the time since is at least how long this run
    // has lasted, which is all the program can vouch for.
    if (!summariesRead.totals.empty()) {
        const auto newest
            = std::max_element(summariesRead.totals.begin(), summariesRead.totals.end(),
                               [](const AddressTotals &a, const AddressTotals &b) { return a.lastMs < b.lastMs; });
        pruneAnchorMs_ = newest->lastMs;
        pruneAnchorAt_ = startedAt_;
    }
    loaded_ = true;
    // Checks appended before the reading came in are counted now, after the stored rows.
    for (const PendingCheck &check : std::exchange(beforeLoad_, {}))
        addToSummary(check.monitorId, check.result, false);
    for (auto it = summaries_.cbegin(); it != summaries_.cend(); ++it)
        markDirty(it.key());
    onStoreState(state);
    Q_EMIT loaded();
    Q_EMIT changed();
    // The first prune after start-up: the program may not run for a day.
    pruneNow();
}

QString historyFaultText(HistoryFault fault, const QString &detail)
{
    switch (fault) {
    // No fault gives an empty text, so onStoreState falls back on the damaged-file notice.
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
        // A new aside path replaces the notice with damaged or not ours; otherwise a changed
        // restart count shows replaced. A fault, when present, is shown instead of this notice.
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
    // problemChanged is only emitted when the text differs from the one last shown.
    if (problem == problem_)
        return;
    problem_ = problem;
    Q_EMIT problemChanged(problem_);
}

History::StoreState History::stateOf(const HistoryStore &store)
{
    StoreState state{store.fault(), store.faultDetail(), store.movedAsideTo(), store.movedAsideBecause(),
                     store.restartCount()};
    return state;
}
