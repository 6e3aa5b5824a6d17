#pragma once
// The service's log: one line per event on standard error, with the
// priority prefix that systemd's journal reads (sd-daemon(3)), so
// `journalctl -p warning` shows what needs a look. Outside text (a server's
// words, a monitor's name) cannot break a line.
#include <QString>

enum class LogPriority { Error = 3, Warning = 4, Info = 6 };

// The line as it is written, newline included: "<3>text\n".
QByteArray journalLine(LogPriority priority, const QString &text);

void journalLog(LogPriority priority, const QString &text);
