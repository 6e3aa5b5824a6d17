/*
 * Turns a monitor's indexed check points into what the window draws: equal time slots with counts
 * per state, outages, latency columns and an uptime figure. slotsOf and latencyColumnsOf split
 * [fromMs, toMs) into equal parts through partOf and boundary, while outagesOf walks every point
 * in the index, so an outage begun before the range is still measured whole. Points marked not
 * checked are counted on their own and never act as a failure or a recovery.
 */
#include "history/history_summary.h"

#include <algorithm>

namespace {

// The slot or column a time falls into, for `count` equal parts of
// [fromMs, toMs); 128-bit so a long span times many columns cannot overflow.
int partOf(qint64 timeMs, qint64 fromMs, qint64 toMs, int count)
{
    // Example: fromMs 0, toMs 1000, count 4, timeMs 999 gives 3996 / 1000 = 3; the clamp puts
    // times outside the range into the first or last part.
    const auto offset = static_cast<__int128>(timeMs - fromMs) * count;
    const auto part = static_cast<qint64>(offset / (toMs - fromMs));
    return static_cast<int>(std::clamp<qint64>(part, 0, count - 1));
}

qint64 boundary(qint64 fromMs, qint64 toMs, int count, int part)
{
    // With 0, 1000 and count 3, parts 1, 2 and 3 give 333, 666 and 1000, so the parts tile the
    // range without gaps and the last ends exactly at toMs.
    return fromMs + static_cast<qint64>(static_cast<__int128>(toMs - fromMs) * part / count);
}

} // namespace

std::optional<double> RecordUptime::percent() const
{
    // No checks gives no figure rather than 0%.
    if (checks == 0)
        return std::nullopt;
    return 100.0 * static_cast<double>(ok) / static_cast<double>(checks);
}

RecordUptime uptimeOf(std::span<const CheckPoint> points)
{
    RecordUptime uptime;
    // Points not checked are left out of the number of checks.
    uptime.checks = std::count_if(points.begin(), points.end(), [](const CheckPoint &p) { return !p.notChecked; });
    uptime.ok = std::count_if(points.begin(), points.end(), [](const CheckPoint &p) { return p.ok; });
    return uptime;
}

SlotState Slot::state() const
{
    // Example: 3 checks, none failed, 1 slow gives Slow; 3 checks, all 3 failed gives AllFailed.
    if (checks == 0)
        return notChecked > 0 ? SlotState::NotChecked : SlotState::NoChecks;
    if (failed == 0)
        return slow > 0 ? SlotState::Slow : SlotState::AllFine;
    return failed == checks ? SlotState::AllFailed : SlotState::SomeFailed;
}

std::vector<Slot> slotsOf(const CheckIndex &index, qint64 fromMs, qint64 toMs, int count)
{
    std::vector<Slot> parts(static_cast<std::size_t>(std::max(count, 0)));
    // An empty or reversed range returns default slots, which also keeps partOf from dividing by
    // zero.
    if (parts.empty() || toMs <= fromMs)
        return parts;
    for (int i = 0; i < count; ++i) {
        parts[static_cast<std::size_t>(i)].fromMs = boundary(fromMs, toMs, count, i);
        parts[static_cast<std::size_t>(i)].toMs = boundary(fromMs, toMs, count, i + 1);
    }
    for (const CheckPoint &point : index.between(fromMs, toMs)) {
        Slot &slot = parts[static_cast<std::size_t>(partOf(point.timeMs, fromMs, toMs, count))];
        if (point.notChecked) {
            ++slot.notChecked;
            continue;
        }
        ++slot.checks;
        // A failed check is never counted as slow as well.
        if (!point.ok)
            ++slot.failed;
        else if (point.slow)
            ++slot.slow;
    }
    return parts;
}

std::vector<Outage> outagesOf(const CheckIndex &index, qint64 fromMs, qint64 toMs, qint64 nowMs)
{
    std::vector<Outage> outages;
    const auto points = index.all();
    std::optional<Outage> open;
    qint64 lastFailureMs = 0;
    const auto close = [&](qint64 endMs, bool unknown) {
        open->endMs = endMs;
        open->endUnknown = unknown;
        // Only outages that overlap [fromMs, toMs) are kept.
        if (open->endMs >= fromMs && open->startMs < toMs)
            outages.push_back(std::move(*open));
        open.reset();
    };
    for (const CheckPoint &point : points) {
        // Neither a failure nor a recovery: an outage goes on through it.
        if (point.notChecked)
            continue;
        // A silence longer than recordGapMs since the last failure ends the outage at that
        // failure, with its end marked unknown.
        if (open && point.timeMs - lastFailureMs > recordGapMs)
            close(lastFailureMs, true);
        if (point.ok) {
            if (open)
                close(point.timeMs, false);
            continue;
        }
        if (!open) {
            open = Outage{};
            open->startMs = point.timeMs;
            open->firstMessage = index.message(point);
        }
        ++open->failedChecks;
        lastFailureMs = point.timeMs;
    }
    if (open) {
        // An outage still open at the end is ongoing only if the last failure is within
        // recordGapMs of nowMs.
        if (nowMs - lastFailureMs > recordGapMs) {
            close(lastFailureMs, true);
        } else {
            open->ongoing = true;
            // The max keeps the end from falling before the last failure when nowMs is earlier.
            close(std::max(nowMs, lastFailureMs), false);
        }
    }
    return outages;
}

std::vector<LatencyColumn> latencyColumnsOf(const CheckIndex &index, qint64 fromMs, qint64 toMs, int columns)
{
    std::vector<LatencyColumn> result(static_cast<std::size_t>(std::max(columns, 0)));
    if (result.empty() || toMs <= fromMs)
        return result;
    std::vector<double> sums(result.size(), 0.0);
    for (const CheckPoint &point : index.between(fromMs, toMs)) {
        const auto at = static_cast<std::size_t>(partOf(point.timeMs, fromMs, toMs, columns));
        LatencyColumn &column = result[at];
        if (point.notChecked) {
            ++column.notChecked;
            continue;
        }
        if (!point.ok) {
            ++column.failed;
            continue;
        }
        // The first ok point in a column seeds min and max; failed and unchecked points carry no
        // latency.
        if (column.ok == 0) {
            column.minMs = point.latencyMs;
            column.maxMs = point.latencyMs;
        } else {
            column.minMs = std::min(column.minMs, point.latencyMs);
            column.maxMs = std::max(column.maxMs, point.latencyMs);
        }
        ++column.ok;
        if (point.slow)
            ++column.slow;
        sums[at] += point.latencyMs;
    }
    for (std::size_t i = 0; i < result.size(); ++i) {
        // Columns with no ok check keep their default mean.
        if (result[i].ok > 0)
            result[i].meanMs = sums[i] / result[i].ok;
    }
    return result;
}
