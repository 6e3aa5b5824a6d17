#pragma once
#include <QString>
#include <QStringList>

namespace corvane {

// Splits at every CR LF, lone CR and lone LF. "a\r\n" gives "a" and "", so
// a text ending in a line break ends in an empty line.
QStringList splitTextLines(const QString &text);

} // namespace corvane
