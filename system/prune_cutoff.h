#pragma once
// Where history pruning may cut without trusting the wall clock.
//
// A clock set 400 days ahead makes every row look 400 days old; trusting it
// loses the record. The time that really passed since the newest row is
// known to the program only while it runs (BootClock); between runs it is
// unknown, and the time measured since the start is a lower bound of it. So
// "now" for pruning is the newest row's time plus what the program measured
// since, never later than the wall clock: a jump forward then deletes
// nothing, a jump back deletes less, and only time that really passed ages a
// row.
#include <QDateTime>

#include <chrono>

namespace corvane {

// Rows written before the result may go. `newestRow` is when the newest row
// was written (by the clock then); `measuredSince` how long ago that was by
// BootClock, or, for a row of an earlier run, how long this run has lasted.
// No newest row (an empty history) gives an invalid QDateTime: nothing to cut.
QDateTime pruneCutoff(const QDateTime &newestRow, std::chrono::milliseconds measuredSince, const QDateTime &now,
                      int historyDays);

} // namespace corvane
