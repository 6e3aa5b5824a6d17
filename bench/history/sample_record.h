#pragma once
// A record as thirty days of checking every 10 s leaves it: 259,200 checks
// with response times that drift through the day, a few outages, and
// a pause where checking was off. Written straight through SQLite in one
// transaction, which takes a second rather than the minutes of one
// transaction per check.
#include <QString>

inline constexpr int sampleChecks = 30 * 24 * 360;

// Writes the sample into a new record at `path`, its last check at `endMs`.
// False when the file cannot be written.
// `pause` leaves six hours out in the middle, as when checking was off.
bool writeSampleRecord(const QString &path, qint64 endMs, int checks = sampleChecks, bool pause = false);

// Many monitors' checks written straight into a new record at `path`: each
// monitor checks its own address every `intervalSeconds` for `days` up to
// `endMs`, its checks spread over the interval by its number, with an outage
// of five checks in every 500. The first monitor's id is empty, the others' "m<n>".
// False when the file cannot be written.
bool writeMonitorsRecord(const QString &path, qint64 endMs, int monitors, int days, int intervalSeconds);
