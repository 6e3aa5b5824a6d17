#pragma once
// The body of a mail notice: the moment it was asked for, the text, and a
// rule of 32 hyphens.
#include <QDateTime>
#include <QLocale>
#include <QString>
#include <QStringList>

namespace corvane {

// "dd-mm-yyyy hh:nn:ss" with the locale's time separator between the
// hours, minutes and seconds.
QString noticeTimeLine(const QDateTime &startedAt, const QLocale &locale);

// The body as lines: the time line, the text's own lines, the hyphens.
QStringList noticeBodyLines(const QString &text, const QDateTime &startedAt, const QLocale &locale);

} // namespace corvane
