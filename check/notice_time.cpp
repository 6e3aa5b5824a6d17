/*
 * Formats a moment as local date and time in the given zone, followed by its signed offset from
 * UTC in hours and minutes.
 */
#include "check/notice_time.h"

#include <cstdlib>

namespace corvane {

QString noticeTime(const QDateTime &at, const QTimeZone &zone)
{
    const QDateTime local = at.toTimeZone(zone);
    const int offset = local.offsetFromUtc();
    // The sign is taken apart from the size: an offset of -12600 seconds gives 210 minutes,
    // written as "-03:30".
    const int minutes = std::abs(offset) / 60;
    return QStringLiteral("%1 %2%3:%4")
        .arg(local.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")),
             offset < 0 ? QStringLiteral("-") : QStringLiteral("+"))
        .arg(minutes / 60, 2, 10, QLatin1Char('0'))
        .arg(minutes % 60, 2, 10, QLatin1Char('0'));
}

} // namespace corvane
