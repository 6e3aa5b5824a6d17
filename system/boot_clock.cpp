#include "system/boot_clock.h"

#include <time.h>

namespace {

std::chrono::nanoseconds read(clockid_t clock) noexcept
{
    timespec now{};
    if (clock_gettime(clock, &now) != 0)
        return std::chrono::nanoseconds::zero();
    return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

} // namespace

BootClock::time_point BootClock::now() noexcept
{
#ifdef CLOCK_BOOTTIME
    return time_point(read(CLOCK_BOOTTIME));
#else
    // Without a clock that counts sleep, the steady clock is the best there is.
    return time_point(read(CLOCK_MONOTONIC));
#endif
}

namespace corvane {

std::chrono::nanoseconds suspendedTime() noexcept
{
#ifdef CLOCK_BOOTTIME
    // Read the steady clock between two reads of the boot clock, so that the
    // time between the reads never shows up as sleep.
    const auto before = read(CLOCK_BOOTTIME);
    const auto awake = read(CLOCK_MONOTONIC);
    const auto after = read(CLOCK_BOOTTIME);
    // Only its changes mean something: in a container's time namespace the
    // two clocks may start apart.
    return before + (after - before) / 2 - awake;
#else
    return std::chrono::nanoseconds::zero();
#endif
}

} // namespace corvane
