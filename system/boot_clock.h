#pragma once
// BootClock: the time that really passed on this computer, sleep included.
//
// Durations, reminders and "once a day" must neither follow the wall clock
// (NTP, a user or a dead battery moves it) nor stop while the computer
// sleeps: an outage that lasted through a night lasted the night. Linux has
// two steady clocks. CLOCK_MONOTONIC (std::chrono::steady_clock,
// QElapsedTimer, QTimer) stops during suspend; CLOCK_BOOTTIME runs on. So
// whatever measures time as the user lives it reads this clock, and the
// difference between the two is the time spent asleep (suspendedTime()),
// which tells a wake even when no service announces one.
#include <chrono>

struct BootClock
{
    using duration = std::chrono::nanoseconds;
    using rep = duration::rep;
    using period = duration::period;
    using time_point = std::chrono::time_point<BootClock>;
    static constexpr bool is_steady = true;

    static time_point now() noexcept;
};

namespace corvane {

// How long this computer has been suspended since it booted, as far as the
// kernel counts it; constant where it cannot tell. Compare two readings:
// their difference is the sleep between them.
std::chrono::nanoseconds suspendedTime() noexcept;

} // namespace corvane
