#pragma once
// The "Date" header's value (RFC 5322 section 3.3), always in English.
#include <QByteArray>
#include <QDateTime>

namespace corvane {

// "Wed, 9 Dec 2026 08:05:03 +0100": the local time with its offset from
// UTC, daylight saving included.
QByteArray formatMailDate(const QDateTime &localTime);

} // namespace corvane
