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
    struct Outcome
    {
        QDateTime time;
        bool ok;
    };
    std::deque<Outcome> outcomes_;
};
