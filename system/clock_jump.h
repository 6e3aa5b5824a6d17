#pragma once
// ClockJumpWatch: notices when the wall clock moved apart from the time that
// really passed (BootClock) by more than a day, so the status band and the
// log can name it: a clock that jumped makes every date the program shows
// suspect, and the user should know why.
//
// Smaller steps (NTP corrections, daylight saving, which moves no UTC clock
// at all) are normal and not named.
#include "system/boot_clock.h"

#include <QString>
#include <QtGlobal>

#include <chrono>
#include <optional>

namespace corvane {

inline constexpr std::chrono::hours kNamedClockJump{24};

// "The computer's clock moved forward by 400 days." and the like.
QString clockJumpText(std::chrono::milliseconds jump);

} // namespace corvane

class ClockJumpWatch
{
public:
    struct Reading
    {
        qint64 wallMs = 0; // since the epoch, by the wall clock
        BootClock::time_point real;
    };
    static Reading now();

    // Compares `reading` with the one before; returns how far the wall clock
    // moved beyond the time that passed (negative: back) when that is more
    // than kNamedClockJump either way. The first reading only sets the base.
    std::optional<std::chrono::milliseconds> observe(const Reading &reading);

private:
    std::optional<Reading> last_;
};
