#pragma once
// RecentChecks: the outcomes of the last 24 hours of checks, held in memory,
// for the uptime the window shows. The one question asked of it, uptime(),
// is what a stored history answers once there is one.
#include <QDateTime>

#include <cstddef>
#include <deque>
#include <optional>

// The share of good checks over the span, and how many checks there were.
struct Uptime
{
    double share = 0;
    int checks = 0;
};

class RecentChecks
{
public:
    // The span the uptime covers.
    static constexpr qint64 spanMs = 24LL * 3600 * 1000;
    // A check every 10 s for 24 h, with room; older outcomes go first.
    static constexpr std::size_t maxCount = 10000;

    void add(const QDateTime &time, bool ok);

    // The checks of the 24 hours before `now`; nothing when none ran then.
    std::optional<Uptime> uptime(const QDateTime &now) const;

private:
    // A check's time in ms since the epoch, doubled, plus 1 when it was good:
    // 8 bytes a check where a QDateTime and a flag took 16, which counts with
    // thousands of monitors.
    static qint64 pack(qint64 ms, bool ok) { return ms * 2 + (ok ? 1 : 0); }
    static qint64 msOf(qint64 packed) { return packed >> 1; }
    static bool okOf(qint64 packed) { return (packed & 1) != 0; }

    std::deque<qint64> outcomes_;
};
