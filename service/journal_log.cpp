/*
 * Writes log lines on standard error, each prefixed with its priority in angle brackets. Control
 * characters and Unicode line and paragraph separators become spaces, so any text stays on one
 * line.
 */
#include "service/journal_log.h"

#include <QByteArray>

#include <cstdio>

QByteArray journalLine(LogPriority priority, const QString &text)
{
    QString flat = text;
    for (QChar &c : flat) {
        if (c.category() == QChar::Other_Control || c == QChar::LineSeparator || c == QChar::ParagraphSeparator)
            c = u' ';
    }
    // Warning with "a\nb" gives "<4>a b\n".
    QByteArray line = '<' + QByteArray::number(static_cast<int>(priority)) + '>' + flat.toUtf8();
    line += '\n';
    return line;
}

void journalLog(LogPriority priority, const QString &text)
{
    const QByteArray line = journalLine(priority, text);
    std::fwrite(line.constData(), 1, static_cast<std::size_t>(line.size()), stderr);
    // The flush writes the line out at once.
    std::fflush(stderr);
}
