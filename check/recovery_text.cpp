/*
 * Formats a duration as its two largest units and builds the recovery notice from when the outage
 * began and how long it lasted.
 */
#include "check/recovery_text.h"

#include "check/notice_time.h"

#include <algorithm>

namespace corvane {

QString durationText(qint64 ms)
{
    // Negative input counts as zero, and the part below a second is dropped, so 999 ms gives "0
    // s".
    const qint64 seconds = std::max<qint64>(0, ms / 1000);
    const qint64 days = seconds / 86400;
    const qint64 hours = seconds % 86400 / 3600;
    const qint64 minutes = seconds % 3600 / 60;
    const qint64 rest = seconds % 60;
    // A zero second unit is left out: 90061000 ms is 1 d 1 h 1 min 1 s and gives "1 d 1 h", while
    // 86400000 ms gives "1 d".
    if (days > 0)
        return hours > 0 ? QStringLiteral("%1 d %2 h").arg(days).arg(hours) : QStringLiteral("%1 d").arg(days);
    if (hours > 0)
        return minutes > 0 ? QStringLiteral("%1 h %2 min").arg(hours).arg(minutes) : QStringLiteral("%1 h").arg(hours);
    if (minutes > 0)
        return rest > 0 ? QStringLiteral("%1 min %2 s").arg(minutes).arg(rest) : QStringLiteral("%1 min").arg(minutes);
    return QStringLiteral("%1 s").arg(rest);
}

QString recoveryTextFor(const QDateTime &downSince, qint64 downForMs)
{
    return QStringLiteral("Corvane can retrieve the image from the specified url again.\r\n"
                          "(It could not since %1, for %2.)")
        .arg(noticeTime(downSince), durationText(downForMs));
}

} // namespace corvane
