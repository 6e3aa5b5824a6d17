/*
 * Decides whether a check timer's wait spanned a sleep: arm() stores the wall-clock due time and
 * the kernel's suspended count, fired() measures both against now and lets looksLikeWake() judge;
 * the default constructor binds the real clocks.
 */
#include "system/wake_detector.h"

#include "system/boot_clock.h"

#include <QDateTime>

#include <utility>

namespace corvane {

bool looksLikeWake(std::chrono::milliseconds wallPastDue, std::chrono::milliseconds interval,
                   std::chrono::nanoseconds slept)
{
    if (slept >= kShortestSleep)
        return true;
    // With a 10 s interval, 20001 ms past due is a wake and 20000 ms is not; a zero interval never
    // counts by the wall clock.
    return interval > std::chrono::milliseconds::zero() && wallPastDue > 2 * interval;
}

} // namespace corvane

WakeDetector::WakeDetector()
    : WakeDetector(Clocks{[] { return QDateTime::currentMSecsSinceEpoch(); }, [] { return corvane::suspendedTime(); }})
{
}

WakeDetector::WakeDetector(Clocks clocks)
    : clocks_(std::move(clocks))
{
}

void WakeDetector::arm(std::chrono::milliseconds interval)
{
    interval_ = interval;
    wallDueMs_ = clocks_.wallMs() + interval.count();
    suspendedAtArm_ = clocks_.suspended();
    armed_ = true;
}

bool WakeDetector::fired() const
{
    if (!armed_)
        return false;
    const std::chrono::milliseconds pastDue(clocks_.wallMs() - wallDueMs_);
    return corvane::looksLikeWake(pastDue, interval_, clocks_.suspended() - suspendedAtArm_);
}
