#include "app/monitor_summaries.h"

#include "check/monitor_set.h"
#include "settings/monitor_ids.h"

#include <algorithm>

using corvane::monitorIdKey;

void MonitorSummaries::record(const QString &id, const CheckResult &result)
{
    Strip &strip = strips_[monitorIdKey(id)];
    strip.good = (strip.good << 1) | (result.ok ? 1U : 0U);
    strip.count = static_cast<std::uint8_t>(std::min(strip.count + 1, stripLength));
}

void MonitorSummaries::forget(const QString &id)
{
    strips_.remove(monitorIdKey(id));
}

MonitorSummary MonitorSummaries::summary(const QString &id) const
{
    MonitorSummary summary;
    const Strip strip = strips_.value(monitorIdKey(id));
    summary.recent.reserve(strip.count);
    for (int i = strip.count - 1; i >= 0; --i)
        summary.recent << (((strip.good >> i) & 1U) != 0);
    if (const MonitorRunner *runner = monitors_.find(id))
        summary.uptime = runner->monitor().uptime();
    return summary;
}
