#include "mail/header_folding.h"

#include <QList>

namespace corvane {

namespace {

bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

// Where to break: the index of the blank or TAB that begins the next line,
// or -1. A fold only puts CR LF before white space that is already there
// (RFC 5322 section 2.2.3), so unfolding gives the header back unchanged. A
// run of blanks goes whole onto the next line, so no line ends in a blank.
qsizetype findBreak(const QByteArray &line)
{
    qsizetype firstNonBlank = -1;
    qsizetype lastNonBlank = -1;
    for (qsizetype i = 0; i < line.size(); ++i) {
        if (!isBlank(line[i])) {
            if (firstNonBlank < 0)
                firstNonBlank = i;
            lastNonBlank = i;
        }
    }
    // Neither side of a break may be left empty or blank only.
    const auto usable = [&](qsizetype i) { return firstNonBlank >= 0 && firstNonBlank < i && lastNonBlank > i; };

    qsizetype best = -1;
    bool inQuotes = false;
    for (qsizetype i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (inQuotes) {
            if (c == '\\')
                ++i;
            else if (c == '"')
                inQuotes = false;
            continue;
        }
        if (c == '"') {
            inQuotes = true;
            continue;
        }
        if (isBlank(c) && i > 0 && !isBlank(line[i - 1]) && usable(i)) {
            if (i <= maxHeaderLineLength)
                best = i;
            else
                return best >= 0 ? best : i;
        }
    }
    return best;
}

void foldPhysicalLine(QByteArray line, QList<QByteArray> &out)
{
    while (line.size() > maxHeaderLineLength) {
        const qsizetype at = findBreak(line);
        if (at < 0)
            break;
        out.append(line.left(at));
        line = line.mid(at);
    }
    out.append(line);
}

} // namespace

QByteArray foldHeaderLine(const QByteArray &header)
{
    QList<QByteArray> lines;
    qsizetype start = 0;
    for (;;) {
        const qsizetype crlf = header.indexOf("\r\n", start);
        // Lines after a CR LF TAB between encoded words start with that TAB.
        foldPhysicalLine(header.mid(start, crlf < 0 ? -1 : crlf - start), lines);
        if (crlf < 0)
            break;
        start = crlf + 2;
    }
    return lines.join("\r\n");
}

} // namespace corvane
