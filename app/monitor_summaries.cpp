/*
 * Keeps, for each monitor, a strip of its last checks as three bit masks, and builds the list's
 * summary of a monitor. When setHistory has given a loaded record, the summary comes from that
 * record. Otherwise it comes from the masks and the runner's uptime. record() shifts each new
 * outcome into bit 0, so summary() reads the bits from count - 1 down to 0 to list them oldest
 * first.
 */
#include "app/monitor_summaries.h"

#include "check/monitor_set.h"
#include "history/history.h"
#include "settings/monitor_ids.h"

#include <algorithm>

using corvane::monitorIdKey;

void MonitorSummaries::record(const QString &id, const CheckResult &result)
{
    Strip &strip = strips_[monitorIdKey(id)];
    // Each mask shifts left, so bit 0 is the newest check and bits past the 32nd fall off. A check
    // sets its slow bit only when it was also good.
    strip.good = (strip.good << 1) | (result.ok ? 1U : 0U);
    strip.slow = (strip.slow << 1) | (result.ok && result.slow ? 1U : 0U);
    strip.notChecked = (strip.notChecked << 1) | (result.notChecked ? 1U : 0U);
    // count stops at stripLength, so after 40 checks it reads 30 and only the 30 newest bits are
    // shown.
    strip.count = static_cast<std::uint8_t>(std::min(strip.count + 1, stripLength));
}

void MonitorSummaries::forget(const QString &id)
{
    strips_.remove(monitorIdKey(id));
}

void MonitorSummaries::setHistory(const History *history, std::function<QString(const QString &)> historyId)
{
    history_ = history;
    historyId_ = std::move(historyId);
}

ListSummary MonitorSummaries::summary(const QString &id) const
{
    ListSummary summary;
    if (history_ && history_->isLoaded()) {
        const QString key = historyId_(id);
        const MonitorSummary &kept = history_->summary(key);
        summary.recent.reserve(static_cast<qsizetype>(kept.strip().size()));
        // Slow is tested before ok, so a slow good check shows as Slow, not Good.
        for (const StripCheck &check : kept.strip())
            summary.recent << (check.slow             ? StripMark::Slow
                                   : check.ok         ? StripMark::Good
                                   : check.notChecked ? StripMark::NotChecked
                                                      : StripMark::Failed);
        // The percent is divided by 100, so 99.5 is kept as 0.995, with the number of checks it
        // covers.
        const RecordUptime day = history_->uptimeOver(key, History::spanMs(History::Period::Day));
        if (const std::optional<double> percent = day.percent())
            summary.uptime = Uptime{*percent / 100.0, static_cast<int>(day.checks)};
        return summary;
    }
    // An id that has never been recorded gives a zeroed Strip: count 0 and an empty strip.
    const Strip strip = strips_.value(monitorIdKey(id));
    summary.recent.reserve(strip.count);
    // For example, count 3 with good 0b101 and no slow or notChecked bits gives Good, Failed,
    // Good.
    for (int i = strip.count - 1; i >= 0; --i)
        summary.recent << (((strip.slow >> i) & 1U) != 0             ? StripMark::Slow
                               : ((strip.good >> i) & 1U) != 0       ? StripMark::Good
                               : ((strip.notChecked >> i) & 1U) != 0 ? StripMark::NotChecked
                                                                     : StripMark::Failed);
    if (const MonitorRunner *runner = monitors_.find(id))
        summary.uptime = runner->monitor().uptime();
    return summary;
}
