#include "check/recent_checks.h"

void RecentChecks::add(const QDateTime &time, bool ok)
{
    outcomes_.push_back({time, ok});
    while (outcomes_.size() > maxCount || (!outcomes_.empty() && outcomes_.front().time.msecsTo(time) > spanMs))
        outcomes_.pop_front();
}

std::optional<Uptime> RecentChecks::uptime(const QDateTime &now) const
{
    std::size_t total = 0;
    std::size_t good = 0;
    for (const Outcome &outcome : outcomes_) {
        if (outcome.time.msecsTo(now) > spanMs)
            continue;
        ++total;
        good += outcome.ok ? 1 : 0;
    }
    if (total == 0)
        return std::nullopt;
    return Uptime{static_cast<double>(good) / static_cast<double>(total), static_cast<int>(total)};
}
