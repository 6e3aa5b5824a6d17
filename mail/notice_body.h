#pragma once
// The body of a mail notice: the moment it was asked for, the text, and a
// rule of 32 hyphens; while the program watches several monitors, a line
// naming the monitor goes first.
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

// The line that names a monitor: "Monitor: Shop (shop.example.com/logo.gif)".
// A monitor without a name goes by its address's host. The line is one line
// whatever the name holds, and the address loses any user name and password
// written into it: a mail travels further than the settings file.
QString noticeMonitorLine(const QString &name, const QString &address);

// A notice's part of a mail: its monitor line, when it has one, then its
// own lines.
QStringList noticeBlockLines(const QString &monitorLine, const QStringList &ownLines);

} // namespace corvane
