#pragma once
// Telling a wake without a service that announces it (no logind, no system
// bus): a check timer looks at what happened while it waited.
//
// Two signs count. The kernel's own count of time spent suspended grew
// (boot_clock.h): that is a wake, however short the sleep. And, as the one
// sign left where that count is missing, the wall clock ran on by more than
// two intervals past the timer's due time: a timer runs on the steady clock,
// which stops in sleep, so a long sleep shows as a timer that fired far too
// late by the wall clock. A user moving the clock forward looks the same;
// that costs one grace period of unchecked results, never a false alarm.
#include <QtGlobal>
#include <chrono>

#include <functional>

namespace corvane {

// A sleep shorter than this is a rounding of the two clocks, not a sleep.
inline constexpr std::chrono::milliseconds kShortestSleep{500};

// Whether a timer that was due `wallPastDue` ago by the wall clock (negative
// when it fired early by it), armed for `interval`, slept `slept` while it
// waited, by the kernel's count.
bool looksLikeWake(std::chrono::milliseconds wallPastDue, std::chrono::milliseconds interval,
                   std::chrono::nanoseconds slept);

} // namespace corvane

// The two signs read for one timer: arm() when it starts, fired() when it
// fires. The clocks are injected so tests can move them.
class WakeDetector
{
public:
    struct Clocks
    {
        // Milliseconds since the epoch by the wall clock.
        std::function<qint64()> wallMs;
        // corvane::suspendedTime() or a stand-in.
        std::function<std::chrono::nanoseconds()> suspended;
    };
    WakeDetector();
    explicit WakeDetector(Clocks clocks);

    void arm(std::chrono::milliseconds interval);
    // Whether the computer slept since arm(); false when never armed.
    bool fired() const;

private:
    Clocks clocks_;
    std::chrono::milliseconds interval_{0};
    qint64 wallDueMs_ = 0;
    std::chrono::nanoseconds suspendedAtArm_{0};
    bool armed_ = false;
};
