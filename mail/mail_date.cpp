/*
 * Builds the Date header value from a local time, using fixed English day and month names, the day
 * unpadded, 24-hour time, and the UTC offset as a sign with two-digit hours and minutes.
 */
#include "mail/mail_date.h"

#include <cstdlib>

namespace corvane {

QByteArray formatMailDate(const QDateTime &localTime)
{
    // Fixed English names: the header is read by programs, not people.
    static const char *const days[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
    static const char *const months[]
        = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const QDate date = localTime.date();
    const QTime time = localTime.time();
    // offsetFromUtc is in seconds: -16200 gives -270 minutes, so absMinutes is 270 and the zone is
    // written -0430; an offset of zero is written +0000.
    const int offsetMinutes = localTime.offsetFromUtc() / 60;
    const int absMinutes = std::abs(offsetMinutes);
    return QByteArray(days[date.dayOfWeek() - 1]) + ", " + QByteArray::number(date.day()) + ' '
        + months[date.month() - 1] + ' ' + QByteArray::number(date.year()) + ' ' + time.toString(u"HH:mm:ss").toLatin1()
        + ' ' + (offsetMinutes < 0 ? '-' : '+') + QByteArray::number(absMinutes / 60).rightJustified(2, '0')
        + QByteArray::number(absMinutes % 60).rightJustified(2, '0');
}

} // namespace corvane
