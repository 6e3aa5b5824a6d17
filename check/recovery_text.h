#pragma once
// The text of a recovery notice: the server answers again, since when it
// did not and for how long. Shown in the balloon and sent by mail, like the
// failure text it follows up on.
#include <QDateTime>
#include <QString>

namespace corvane {

// "1 h 5 min", "3 min 20 s", "2 d 4 h": the two largest units that matter.
QString durationText(qint64 ms);

// downSince is shown in the user's local time with its offset from UTC
// (notice_time.h); downForMs is the time that really passed, which the
// caller measures on the boot clock, not by the wall clock's labels.
QString recoveryTextFor(const QDateTime &downSince, qint64 downForMs);

} // namespace corvane
