#include "mail/notice_body.h"

#include "mail/text_lines.h"

#include <QRegularExpression>

namespace corvane {

namespace {

// QLocale has no time separator of its own; it sits between the hours and
// the minutes of the locale's short time format ("HH:mm", "H.mm", ...).
QString timeSeparator(const QLocale &locale)
{
    const QString format = locale.timeFormat(QLocale::ShortFormat);
    const qsizetype hours = format.indexOf(QRegularExpression(QStringLiteral("[hH]")));
    if (hours < 0)
        return QStringLiteral(":");
    qsizetype begin = hours;
    while (begin < format.size() && (format[begin] == u'h' || format[begin] == u'H'))
        ++begin;
    const qsizetype minutes = format.indexOf(u'm', begin);
    if (minutes < 0)
        return QStringLiteral(":");
    QString separator = format.mid(begin, minutes - begin);
    separator.remove(u'\'');
    return separator.isEmpty() ? QStringLiteral(":") : separator;
}

} // namespace

QString noticeTimeLine(const QDateTime &startedAt, const QLocale &locale)
{
    const QString sep = timeSeparator(locale);
    const QTime t = startedAt.time();
    const auto two = [](int n) { return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0')); };
    return startedAt.date().toString(u"dd-MM-yyyy") + u' ' + two(t.hour()) + sep + two(t.minute()) + sep
        + two(t.second());
}

QStringList noticeBodyLines(const QString &text, const QDateTime &startedAt, const QLocale &locale)
{
    const QString body = noticeTimeLine(startedAt, locale) + QStringLiteral("\r\n") + text + QStringLiteral("\r\n")
        + QString(32, u'-');
    return splitTextLines(body);
}

} // namespace corvane
