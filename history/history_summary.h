#pragma once
// What a run of checks adds up to: uptime, the outcome of each slot of a
// bar, the outages, and the response times reduced to one value range per
// pixel column. Pure functions over CheckIndex, so each one is tested by a
// table of check sequences.
#include "history/check_index.h"

#include <QString>

#include <optional>
#include <vector>

// Checks farther apart than this cannot come from a monitor that kept
// running (the longest interval is an hour): the record has a gap there.
inline constexpr qint64 recordGapMs = 90LL * 60 * 1000;

struct RecordUptime
{
    qint64 checks = 0;
    qint64 ok = 0;
    // The share of successful checks in percent; none without checks.
    std::optional<double> percent() const;
};

RecordUptime uptimeOf(std::span<const CheckPoint> points);

// NotChecked: checks ran, but none counted. Slow: none failed, but a slow
// condition held on some.
enum class SlotState { NoChecks, AllFine, Slow, SomeFailed, AllFailed, NotChecked };

struct Slot
{
    qint64 fromMs = 0;
    qint64 toMs = 0;
    // Checks that counted, and of them the failed ones.
    int checks = 0;
    int failed = 0;
    int notChecked = 0;
    // Of the successful checks, those on which a slow condition held.
    int slow = 0;
    SlotState state() const;
};

// [fromMs, toMs) cut into `count` equal slots.
std::vector<Slot> slotsOf(const CheckIndex &index, qint64 fromMs, qint64 toMs, int count);

struct Outage
{
    qint64 startMs = 0;
    // The first successful check after it; or, when the record stops before
    // one (a gap, or no later check), the last failed check.
    qint64 endMs = 0;
    // No later check yet and the last failure is recent: still going on.
    bool ongoing = false;
    // The record stops inside it, so it lasted at least endMs - startMs.
    bool endUnknown = false;
    int failedChecks = 0;
    QString firstMessage;
    qint64 durationMs() const { return endMs - startMs; }
    bool operator==(const Outage &) const = default;
};

// The outages that overlap [fromMs, toMs), oldest first. `nowMs` decides
// whether a failure at the end of the record is still going on; an ongoing
// outage ends at nowMs.
std::vector<Outage> outagesOf(const CheckIndex &index, qint64 fromMs, qint64 toMs, qint64 nowMs);

struct LatencyColumn
{
    qint32 minMs = 0;
    qint32 maxMs = 0;
    double meanMs = 0;
    // Successful checks (the ones with a response time worth drawing) and
    // failed ones, and those that did not count.
    int ok = 0;
    int failed = 0;
    int notChecked = 0;
    // Of the successful ones, the slow ones.
    int slow = 0;
};

// [fromMs, toMs) cut into `columns` pixel columns.
std::vector<LatencyColumn> latencyColumnsOf(const CheckIndex &index, qint64 fromMs, qint64 toMs, int columns);
