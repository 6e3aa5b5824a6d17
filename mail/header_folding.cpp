#include "mail/header_folding.h"

#include <QList>

namespace corvane {

namespace {

bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

// Where to break (the index of the character the break comes after), or -1.
// `limit` is how many characters of `line` may stand before the break.
qsizetype findBreak(const QByteArray &line, qsizetype limit)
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
        if ((isBlank(c) || c == ',') && usable(i)) {
            if (i < limit)
                best = i;
            else
                return best >= 0 ? best : i;
        }
    }
    return best;
}

// `indent` is how many leading characters of `line` belong to the fold
// before it: the 78 characters of a continuation are counted from the break,
// so its leading blank does not take one of them.
void foldPhysicalLine(QByteArray line, qsizetype indent, QList<QByteArray> &out)
{
    while (line.size() - indent > maxHeaderLineLength) {
        const qsizetype at = findBreak(line, maxHeaderLineLength + indent);
        if (at < 0)
            break;
        QByteArray head = line.left(at + 1);
        while (!head.isEmpty() && isBlank(head.back()))
            head.chop(1);
        out.append(head);
        line = ' ' + line.mid(at + 1);
        indent = 1;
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
        foldPhysicalLine(header.mid(start, crlf < 0 ? -1 : crlf - start), start == 0 ? 0 : 1, lines);
        if (crlf < 0)
            break;
        start = crlf + 2;
    }
    return lines.join("\r\n");
}

} // namespace corvane
