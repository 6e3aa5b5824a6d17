#include "app/address_list.h"

#include "check/port_address.h"
#include "check/probe_address.h"

using corvane::isPortCheckAddress;
using corvane::probeAddressFor;
using corvane::splitProbeAddress;

namespace {

// Why a line cannot be a monitor's address; empty when it can.
QString problemWith(const QString &line)
{
    if (line.size() > longestPastedAddress)
        return QStringLiteral("longer than %1 characters").arg(longestPastedAddress);
    for (const QChar c : line) {
        if (c.isSpace())
            return QStringLiteral("an address has no spaces");
        if (c.category() == QChar::Other_Control || c.category() == QChar::Other_Format)
            return QStringLiteral("holds a control character");
    }
    // A port check's address is read as its check reads it, so a line that
    // would fail every check (no port, a path) is named here instead.
    if (isPortCheckAddress(line))
        return corvane::readPortAddress(line).message;
    const QString host = splitProbeAddress(probeAddressFor(line)).host;
    if (host.isEmpty())
        return QStringLiteral("names no server");
    return QString();
}

} // namespace

PastedAddresses readPastedAddresses(const QString &text, int room)
{
    PastedAddresses pasted;
    const QStringList lines = text.split(u'\n');
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString line = lines[i].trimmed();
        if (line.isEmpty())
            continue;
        const QString problem = problemWith(line);
        if (!problem.isEmpty()) {
            if (++pasted.badLineCount <= badLinesListed)
                pasted.badLines << QStringLiteral("Line %1: %2").arg(i + 1).arg(problem);
            continue;
        }
        if (pasted.addresses.size() >= room) {
            ++pasted.overLimit;
            continue;
        }
        pasted.addresses << line;
    }
    return pasted;
}
