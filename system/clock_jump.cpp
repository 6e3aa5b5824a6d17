/*
 * Detects wall-clock jumps by pairing each wall-clock reading with a BootClock reading, and words
 * them. observe() keeps the previous Reading, subtracts the BootClock time that passed from the
 * wall-clock time that passed, and returns the difference when it exceeds kNamedClockJump either
 * way; clockJumpText() turns that into a sentence.
 */
#include "system/clock_jump.h"

#include <QDateTime>

#include <cstdlib>

namespace corvane {

QString clockJumpText(std::chrono::milliseconds jump)
{
    const bool forward = jump.count() > 0;
    // Rounded: the moment between two readings must not turn 400 days into 399.
    const auto size = forward ? jump : -jump;
    const auto days = std::chrono::round<std::chrono::days>(size).count();
    const auto hours = std::chrono::round<std::chrono::hours>(size).count();
    // Two days and up are given in days, less in hours: a 50 h jump rounds to 2 days, while 30 h
    // rounds to 1 day and is given as "30 hours".
    const QString amount = days >= 2 ? QStringLiteral("%1 days").arg(days) : QStringLiteral("%1 hours").arg(hours);
    return forward ? QStringLiteral("The computer's clock moved forward by %1.").arg(amount)
                   : QStringLiteral("The computer's clock moved back by %1.").arg(amount);
}

} // namespace corvane

ClockJumpWatch::Reading ClockJumpWatch::now()
{
    return {QDateTime::currentMSecsSinceEpoch(), BootClock::now()};
}

std::optional<std::chrono::milliseconds> ClockJumpWatch::observe(const Reading &reading)
{
    const std::optional<Reading> last = last_;
    // The new reading becomes the base before any return, so each call compares with the one just
    // before it, jump or not.
    last_ = reading;
    if (!last)
        return std::nullopt;
    const std::chrono::milliseconds wallPassed(reading.wallMs - last->wallMs);
    const auto realPassed = std::chrono::duration_cast<std::chrono::milliseconds>(reading.real - last->real);
    // Wall clock moved 400 days and 1 h while BootClock counted 1 h: the jump is +400 days; a
    // clock set back gives a negative jump.
    const auto jump = wallPassed - realPassed;
    if (jump > corvane::kNamedClockJump || -jump > corvane::kNamedClockJump)
        return jump;
    return std::nullopt;
}
