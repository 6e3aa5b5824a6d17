#include "history/monitor_summary.h"

#include <algorithm>
#include <limits>

namespace {

qint64 hourOf(qint64 timeMs)
{
    // Rounded down, before 1970 too (a clock set far back).
    return timeMs >= 0 ? timeMs / MonitorSummary::hourMs
                       : -((-timeMs + MonitorSummary::hourMs - 1) / MonitorSummary::hourMs);
}

std::size_t slotOf(qint64 hour)
{
    const qint64 size = MonitorSummary::hoursKept;
    return static_cast<std::size_t>(((hour % size) + size) % size);
}

} // namespace

MonitorSummary::MonitorSummary(QString address, qint64 sinceMs)
    : address_(std::move(address))
    , sinceMs_(sinceMs)
{
}

bool MonitorSummary::add(qint64 timeMs, const QString &url, bool ok, qint64 latencyMs)
{
    if (url != address_)
        return false;
    addRecent({timeMs, static_cast<qint32>(std::clamp<qint64>(latencyMs, 0, std::numeric_limits<qint32>::max())), ok});
    count(hourOf(timeMs), 1, ok ? 1 : 0);
    ++whole_.checks;
    if (ok)
        ++whole_.ok;
    if (firstMs_ == 0 || timeMs < firstMs_)
        firstMs_ = timeMs;
    lastMs_ = std::max(lastMs_, timeMs);
    return true;
}

void MonitorSummary::addHour(qint64 hour, qint64 checks, qint64 ok)
{
    count(hour, checks, ok);
}

void MonitorSummary::addRecent(const StripCheck &check)
{
    // In time order even when the clock stepped back.
    const auto at = std::upper_bound(strip_.begin(), strip_.end(), check.timeMs,
                                     [](qint64 timeMs, const StripCheck &kept) { return timeMs < kept.timeMs; });
    strip_.insert(at, check);
    if (strip_.size() > static_cast<std::size_t>(stripLength))
        strip_.erase(strip_.begin());
}

void MonitorSummary::setWhole(RecordUptime whole, qint64 firstMs, qint64 lastMs)
{
    whole_ = whole;
    firstMs_ = firstMs;
    lastMs_ = lastMs;
}

void MonitorSummary::pruned(qint64 cutoffMs, qint64 checks, qint64 ok, qint64 firstMs)
{
    // The strip shows what the record holds.
    std::erase_if(strip_, [cutoffMs](const StripCheck &check) { return check.timeMs < cutoffMs; });
    whole_.checks = std::max<qint64>(0, whole_.checks - checks);
    whole_.ok = std::max<qint64>(0, whole_.ok - ok);
    firstMs_ = whole_.checks == 0 ? 0 : firstMs;
    if (whole_.checks == 0)
        lastMs_ = 0;
}

void MonitorSummary::count(qint64 hour, qint64 checks, qint64 ok)
{
    if (hours_.empty()) {
        hours_.resize(hoursKept);
        newestHour_ = hour;
    }
    if (hour > newestHour_) {
        // The hours between are empty; a jump of more than the ring empties it.
        const qint64 cleared = std::min<qint64>(hour - newestHour_, hoursKept);
        for (qint64 h = hour - cleared + 1; h <= hour; ++h)
            hours_[slotOf(h)] = {};
        newestHour_ = hour;
    }
    if (hour <= newestHour_ - hoursKept)
        return;
    HourCounts &counts = hours_[slotOf(hour)];
    const qint64 room = std::numeric_limits<quint16>::max() - counts.checks;
    const qint64 taken = std::min(checks, room);
    counts.checks = static_cast<quint16>(counts.checks + taken);
    counts.ok = static_cast<quint16>(counts.ok + std::min(ok, taken));
}

RecordUptime MonitorSummary::uptimeOver(qint64 spanMs, qint64 nowMs) const
{
    RecordUptime uptime;
    if (hours_.empty())
        return uptime;
    // The first hour that starts within the span.
    const qint64 firstHour = hourOf(nowMs - spanMs + hourMs - 1);
    for (qint64 hour = std::max(firstHour, newestHour_ - hoursKept + 1); hour <= newestHour_; ++hour) {
        const HourCounts &counts = hours_[slotOf(hour)];
        uptime.checks += counts.checks;
        uptime.ok += counts.ok;
    }
    return uptime;
}
