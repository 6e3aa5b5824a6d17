#pragma once
// MonitorSummary: what one monitor's list row and uptime figures need, kept
// in memory in a size that does not grow with the record: its latest checks
// (the list's strip), its checks per hour over the last month, and its whole
// record, all of its current address. A check of another address is not
// counted: a new address is a new server as far as uptime goes.
#include "history/history_summary.h"

#include <QString>

#include <vector>

// One check of the strip.
struct StripCheck
{
    qint64 timeMs = 0;
    qint32 latencyMs = 0;
    bool ok = false;
    // Neither up nor down: drawn grey, counted nowhere.
    bool notChecked = false;
    // Up, but a slow condition held: drawn amber.
    bool slow = false;
    bool operator==(const StripCheck &) const = default;
};

class MonitorSummary
{
public:
    static constexpr int stripLength = 30;
    static constexpr qint64 hourMs = 3'600'000;
    // The longest period the window shows is 30 days; a day more keeps the
    // hour a period begins in.
    static constexpr int hoursKept = 31 * 24;

    MonitorSummary() = default;
    explicit MonitorSummary(QString address, qint64 sinceMs = 0);

    const QString &address() const { return address_; }
    // When the address became the current one (0: as far back as the record).
    qint64 addressSinceMs() const { return sinceMs_; }

    // Counts a check of the current address; false (and nothing counted) for
    // one of another address.
    // A check that did not count goes into the strip alone.
    bool add(qint64 timeMs, const QString &url, bool ok, qint64 latencyMs, CheckMark mark = CheckMark::Plain);
    // What the record holds for the current address, read back at start.
    void addHour(qint64 hour, qint64 checks, qint64 ok);
    void addRecent(const StripCheck &check);
    void setWhole(RecordUptime whole, qint64 firstMs, qint64 lastMs);
    // Old checks of the address, started before `cutoffMs`, pruned from the
    // record; `firstMs` is the address's first check left (0 when none is).
    void pruned(qint64 cutoffMs, qint64 checks, qint64 ok, qint64 firstMs);

    // The latest checks, oldest first, at most stripLength.
    const std::vector<StripCheck> &strip() const { return strip_; }
    // The checks of the hours that lie within [nowMs - spanMs, now], and any
    // stamped later (a clock set back). Counted in whole hours: a span's
    // first, partly covered hour is left out.
    RecordUptime uptimeOver(qint64 spanMs, qint64 nowMs) const;
    RecordUptime whole() const { return whole_; }
    // The first and the latest check of the address (UTC ms); 0 when none.
    qint64 firstMs() const { return firstMs_; }
    qint64 lastMs() const { return lastMs_; }

private:
    struct HourCounts
    {
        // Hours since 1970 (a 32-bit count lasts 245,000 years either way).
        qint32 hour = 0;
        // An hour holds at most 65,535 checks; more are not counted, as no
        // interval is that short.
        quint16 checks = 0;
        quint16 ok = 0;
    };
    void count(qint64 hour, qint64 checks, qint64 ok);

    QString address_;
    qint64 sinceMs_ = 0;
    std::vector<StripCheck> strip_;
    // The latest hoursKept hours that had checks, in time order. Hours the
    // program did not run take no room, and a wall clock that jumps ahead and
    // back adds one far hour rather than emptying the month around it.
    std::vector<HourCounts> hours_;
    RecordUptime whole_;
    qint64 firstMs_ = 0;
    qint64 lastMs_ = 0;
};
