/*
 * Stores each outcome as one packed number in a deque that add() trims, and uptime() counts those
 * within spanMs of a given moment.
 */
#include "check/recent_checks.h"

void RecentChecks::add(const QDateTime &time, bool ok)
{
    const qint64 ms = time.toMSecsSinceEpoch();
    outcomes_.push_back(pack(ms, ok));
    // Age is measured from the time just added, so an outcome added with an earlier time trims
    // nothing by age.
    while (outcomes_.size() > maxCount || (!outcomes_.empty() && ms - msOf(outcomes_.front()) > spanMs))
        outcomes_.pop_front();
}

std::optional<Uptime> RecentChecks::uptime(const QDateTime &now) const
{
    const qint64 nowMs = now.toMSecsSinceEpoch();
    std::size_t total = 0;
    std::size_t good = 0;
    for (const qint64 outcome : outcomes_) {
        if (nowMs - msOf(outcome) > spanMs)
            continue;
        ++total;
        if (okOf(outcome))
            ++good;
    }
    if (total == 0)
        return std::nullopt;
    return Uptime{static_cast<double>(good) / static_cast<double>(total), static_cast<int>(total)};
}
