/*
 * Keeps one address's summary in memory of fixed size. add() takes live checks: each goes into the
 * strip and, unless it was not checked, into the per-hour counts and the whole-record totals.
 * addHour, addRecent and setWhole rebuild the same state from the record at start, and pruned
 * takes away what the record dropped. The hours and the strip both stay sorted by time, so
 * uptimeOver only walks the newest hours backwards until one starts before the span.
 */
#include "history/monitor_summary.h"

#include <algorithm>
#include <limits>

namespace {

// Floors toward minus infinity, so hours stay an hour long on either side of 1970: -1 ms and
// -3,600,000 ms both give hour -1, while 0 gives hour 0.
qint64 hourOf(qint64 timeMs)
{
    // Rounded down, before 1970 too (a clock set far back).
    return timeMs >= 0 ? timeMs / MonitorSummary::hourMs
                       : -((-timeMs + MonitorSummary::hourMs - 1) / MonitorSummary::hourMs);
}

} // namespace

MonitorSummary::MonitorSummary(QString address, qint64 sinceMs)
    : address_(std::move(address))
    , sinceMs_(sinceMs)
{
}

bool MonitorSummary::add(qint64 timeMs, const QString &url, bool ok, qint64 latencyMs, CheckMark mark)
{
    // A check of another address returns before the strip is touched, so the strip never mixes
    // servers.
    if (url != address_)
        return false;
    // Only a failed check marked NotChecked counts as not checked; a successful check with that
    // mark is counted as up.
    const bool notChecked = mark == CheckMark::NotChecked && !ok;
    // Latency is clamped into 0 to the qint32 maximum, so a negative or huge value cannot wrap in
    // the narrower field.
    addRecent({timeMs, static_cast<qint32>(std::clamp<qint64>(latencyMs, 0, std::numeric_limits<qint32>::max())),
               ok && !notChecked, notChecked, ok && mark == CheckMark::Slow});
    if (notChecked)
        return true;
    count(hourOf(timeMs), 1, ok ? 1 : 0);
    ++whole_.checks;
    if (ok)
        ++whole_.ok;
    // A firstMs_ of 0 means unset, so the first counted check always sets it, and an earlier stamp
    // after a clock step back moves it back.
    if (firstMs_ == 0 || timeMs < firstMs_)
        firstMs_ = timeMs;
    lastMs_ = std::max(lastMs_, timeMs);
    return true;
}

void MonitorSummary::addHour(qint64 hour, qint64 checks, qint64 ok)
{
    count(hour, checks, ok);
}

// upper_bound puts a check with an equal stamp after those already kept; if the strip then exceeds
// stripLength the oldest is dropped, which is the new check itself when it is older than all those
// kept.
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
    // Clamped at zero, so pruned counts larger than those held cannot leave negative totals; when
    // nothing is left both ends reset to 0, the value for none.
    whole_.checks = std::max<qint64>(0, whole_.checks - checks);
    whole_.ok = std::max<qint64>(0, whole_.ok - ok);
    firstMs_ = whole_.checks == 0 ? 0 : firstMs;
    if (whole_.checks == 0)
        lastMs_ = 0;
}

void MonitorSummary::count(qint64 hour, qint64 checks, qint64 ok)
{
    // Hours outside the 32-bit range are clamped onto its ends rather than wrapped.
    const auto key = static_cast<qint32>(
        std::clamp<qint64>(hour, std::numeric_limits<qint32>::min(), std::numeric_limits<qint32>::max()));
    // Nearly always the newest hour, or the one after it.
    auto at = hours_.end();
    // An hour newer than any kept is appended, and once hoursKept hours are held the oldest is
    // dropped first.
    if (hours_.empty() || hours_.back().hour < key) {
        if (hours_.size() >= static_cast<std::size_t>(hoursKept))
            hours_.erase(hours_.begin());
        at = hours_.insert(hours_.end(), HourCounts{key, 0, 0});
    } else {
        at = std::lower_bound(hours_.begin(), hours_.end(), key,
                              [](const HourCounts &counts, qint32 wanted) { return counts.hour < wanted; });
        if (at == hours_.end() || at->hour != key) {
            // Older than every hour kept, with no room left: not counted.
            if (hours_.size() >= static_cast<std::size_t>(hoursKept)) {
                if (at == hours_.begin())
                    return;
                hours_.erase(hours_.begin());
                --at;
            }
            at = hours_.insert(at, HourCounts{key, 0, 0});
        }
    }
    HourCounts &counts = *at;
    // Each hour saturates at 65,535: with 65,530 held, adding 10 checks and 10 ok adds 5 of each,
    // and ok never grows by more than the checks taken.
    const qint64 room = std::numeric_limits<quint16>::max() - counts.checks;
    const qint64 taken = std::min(checks, room);
    counts.checks = static_cast<quint16>(counts.checks + taken);
    counts.ok = static_cast<quint16>(counts.ok + std::min(ok, taken));
}

RecordUptime MonitorSummary::uptimeOver(qint64 spanMs, qint64 nowMs) const
{
    RecordUptime uptime;
    // The first hour that starts within the span.
    const qint64 firstHour = hourOf(nowMs - spanMs + hourMs - 1);
    // Walks back from the newest hour, so hours stamped later than now are always included, and it
    // stops at the first hour before the span.
    for (auto it = hours_.rbegin(); it != hours_.rend() && it->hour >= firstHour; ++it) {
        uptime.checks += it->checks;
        uptime.ok += it->ok;
    }
    return uptime;
}
