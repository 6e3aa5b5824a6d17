#include "mail/notice_body.h"

#include "mail/mail_failure_messages.h"
#include "mail/text_lines.h"
#include "net/outside_text.h"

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

// The monitor's address as the probe reads it: an optional scheme ("http://",
// "https://", "tcp://", "tls://"), then the authority up to the path, query
// or fragment.
struct AddressParts
{
    QString scheme;    // "https://" as typed, or empty
    QString authority; // without any user information
    QString rest;      // path, query and fragment
};

AddressParts splitAddress(const QString &address)
{
    AddressParts parts;
    QString text = address.trimmed();
    for (const QLatin1String scheme :
         {QLatin1String("http://"), QLatin1String("https://"), QLatin1String("tcp://"), QLatin1String("tls://")}) {
        if (text.startsWith(scheme, Qt::CaseInsensitive)) {
            parts.scheme = text.left(scheme.size());
            text = text.mid(scheme.size());
            break;
        }
    }
    qsizetype end = 0;
    while (end < text.size() && text[end] != u'/' && text[end] != u'?' && text[end] != u'#')
        ++end;
    parts.authority = text.left(end);
    parts.rest = text.mid(end);
    const qsizetype at = parts.authority.lastIndexOf(u'@');
    if (at >= 0)
        parts.authority = parts.authority.mid(at + 1);
    return parts;
}

QString hostOf(const QString &authority)
{
    if (authority.startsWith(u'[')) {
        const qsizetype close = authority.indexOf(u']');
        return close < 0 ? authority : authority.left(close + 1);
    }
    return authority.section(u':', 0, 0);
}

// The line shows control characters as U+FFFD (a line break in a name would
// start a line of its own in the mail) and cuts a pasted page short.
constexpr qsizetype maxNameChars = 200;
constexpr qsizetype maxAddressChars = 2000;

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

QString noticeMonitorLine(const QString &name, const QString &address)
{
    const AddressParts parts = splitAddress(address);
    const QString shownAddress = displayableOutsideText(parts.scheme + parts.authority + parts.rest, maxAddressChars);
    const QString trimmedName = name.trimmed();
    const QString shownName = trimmedName.isEmpty() ? displayableOutsideText(hostOf(parts.authority), maxNameChars)
                                                    : displayableOutsideText(trimmedName, maxNameChars);
    if (shownName.isEmpty() || shownName == shownAddress)
        return MailTexts::monitorLine(shownAddress);
    return MailTexts::monitorLine(shownName, shownAddress);
}

QStringList noticeBlockLines(const QString &monitorLine, const QStringList &ownLines)
{
    if (monitorLine.isEmpty())
        return ownLines;
    return QStringList{monitorLine} + ownLines;
}

} // namespace corvane
