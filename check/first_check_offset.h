#pragma once
// When a monitor's first check falls after a start. Monitors that share an
// interval and start together (the program's start, "Start all") would
// otherwise all check in the same instant, every interval: a burst of
// connections, lookups and history writes, and a late timer for the last of
// them. Each monitor's first check is put at an offset within its interval
// that its id fixes, so the checks spread evenly over the interval and a
// monitor keeps its place in it from one run to the next.
#include <QString>

#include <chrono>

namespace corvane {

// An offset in (0, interval]: never at the start itself, as a start never
// checks at once. A stable hash of the id (letter case aside) decides it,
// the same in every run and on every machine.
std::chrono::milliseconds firstCheckOffset(const QString &id, std::chrono::milliseconds interval);

} // namespace corvane
