#pragma once
// A monotonic clock that stands still until the test moves it, for a
// CheckScheduler: moving it fires every timer at its own due time on the
// way, so an hour of ticks runs in an instant. The wall clock the checks
// are stamped with moves along with it.
#include "check/check_scheduler.h"

#include <QDateTime>

#include <chrono>

class SchedulerClock
{
public:
    using TimePoint = CheckScheduler::TimePoint;

    explicit SchedulerClock(CheckScheduler &scheduler)
        : scheduler_(scheduler)
    {
        scheduler_.setClock([this] { return now_; });
    }

    TimePoint now() const { return now_; }
    // Time since the clock was made.
    std::chrono::milliseconds elapsed() const
    {
        return std::chrono::duration_cast<std::chrono::milliseconds>(now_ - start_);
    }
    QDateTime wall() const { return wallStart_.addMSecs(elapsed().count()); }
    // Where a wall time stamp falls, in ms since the clock was made.
    qint64 elapsedAt(const QDateTime &time) const { return wallStart_.msecsTo(time); }
    // For Monitor::setClock and MonitorSet::setWallClock.
    auto wallClock() const
    {
        return [this] { return wall(); };
    }

    // Moves to `to`, stopping at every timer due on the way.
    void advanceTo(TimePoint to)
    {
        for (auto due = scheduler_.nextDue(); due && *due <= to; due = scheduler_.nextDue()) {
            now_ = std::max(now_, *due);
            scheduler_.processDue();
        }
        now_ = to;
        scheduler_.processDue();
    }
    void advance(std::chrono::milliseconds by) { advanceTo(now_ + by); }
    // Moves to `at` after the clock was made.
    void advanceToElapsed(std::chrono::milliseconds at) { advanceTo(start_ + at); }

private:
    CheckScheduler &scheduler_;
    // Far from zero, so nothing mistakes the start for "no time".
    TimePoint start_{std::chrono::hours(1000)};
    TimePoint now_ = start_;
    QDateTime wallStart_ = QDateTime(QDate(2026, 3, 1), QTime(8, 0), Qt::UTC);
};
