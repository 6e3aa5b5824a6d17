/*
 * Takes an address apart into TLS and port-check flags, host, port text and request target with
 * plain string cuts, and works out which scheme the URL box's text implies. HTTP addresses go
 * through splitProbeAddress and requestTarget. Port-check addresses get a lenient split of their
 * own, and readPortAddress does the strict reading.
 */
#include "check/probe_address.h"

namespace corvane {

namespace {

const QString kHttps = QStringLiteral("https://");
const QString kHttp = QStringLiteral("http://");
const QString kTcp = QStringLiteral("tcp://");
const QString kTls = QStringLiteral("tls://");

// A port check's parts, leniently, for showing them: the strict reading
// (with its messages) is the probe's.
ProbeAddress splitPortCheckAddress(const QString &address)
{
    ProbeAddress result;
    result.portCheck = true;
    result.secure = address.startsWith(kTls, Qt::CaseInsensitive);
    // Both port-check schemes are as long as kTcp, so one cut works for either; only the text
    // before the first "/" is kept.
    QString hostPart = address.mid(kTcp.size()).section(QLatin1Char('/'), 0, 0);
    const qsizetype at = hostPart.indexOf(QLatin1Char('@'));
    if (at >= 0)
        hostPart.remove(0, at + 1);
    qsizetype colon = -1;
    if (hostPart.startsWith(QLatin1Char('['))) {
        const qsizetype close = hostPart.indexOf(QLatin1Char(']'));
        result.host = close < 0 ? hostPart.mid(1) : hostPart.mid(1, close - 1);
        // The port's colon is searched for from "]" on, so colons inside an IPv6 address are never
        // taken for it; with no "]" there is no port.
        colon = close < 0 ? -1 : hostPart.indexOf(QLatin1Char(':'), close);
    } else {
        colon = hostPart.indexOf(QLatin1Char(':'));
        result.host = colon < 0 ? hostPart : hostPart.left(colon);
    }
    result.portText = colon < 0 ? QString() : hostPart.mid(colon + 1);
    result.target = QStringLiteral("/");
    return result;
}

} // namespace

bool isPortCheckAddress(const QString &urlText)
{
    return urlText.startsWith(kTcp, Qt::CaseInsensitive) || urlText.startsWith(kTls, Qt::CaseInsensitive);
}

QString probeAddressFor(const QString &urlText)
{
    if (urlText.startsWith(kHttps, Qt::CaseInsensitive) || urlText.startsWith(kHttp, Qt::CaseInsensitive)
        || isPortCheckAddress(urlText))
        return urlText;
    return kHttp + urlText;
}

QString schemeLabelFor(const QString &urlText)
{
    return probeAddressFor(urlText).size() == urlText.size() ? QString() : kHttp;
}

ProbeAddress splitProbeAddress(QString address)
{
    if (isPortCheckAddress(address))
        return splitPortCheckAddress(address);
    // Backslashes count as slashes, so "host\path" splits like "host/path".
    address.replace(QLatin1Char('\\'), QLatin1Char('/'));
    bool secure = false;
    // Only the first scheme counts: "http://http://host" still names the host "http".
    if (address.startsWith(kHttps, Qt::CaseInsensitive)) {
        secure = true;
        address.remove(0, kHttps.size());
    } else if (address.startsWith(kHttp, Qt::CaseInsensitive)) {
        address.remove(0, kHttp.size());
    }

    const qsizetype slash = address.indexOf(QLatin1Char('/'));
    QString hostPart = slash < 0 ? address : address.left(slash);
    const QString pathPart = slash < 0 ? QString() : address.mid(slash + 1);

    const qsizetype at = hostPart.indexOf(QLatin1Char('@'));
    if (at >= 0)
        hostPart.remove(0, at + 1);

    ProbeAddress result;
    result.secure = secure;
    // The first colon ends the host: "host:8080" gives the port text "8080", and "host" gives an
    // empty one.
    const qsizetype colon = hostPart.indexOf(QLatin1Char(':'));
    result.host = colon < 0 ? hostPart : hostPart.left(colon);
    result.portText = colon < 0 ? QString() : hostPart.mid(colon + 1);
    result.target = requestTarget(pathPart);
    return result;
}

QString requestTarget(const QString &pathPart)
{
    // The parameters start at the first "?", or failing that the first "=".
    qsizetype paramsAt = pathPart.indexOf(QLatin1Char('?'));
    if (paramsAt < 0)
        paramsAt = pathPart.indexOf(QLatin1Char('='));
    if (paramsAt < 0)
        paramsAt = pathPart.size();
    QString path = pathPart.left(paramsAt);
    QString params = pathPart.mid(paramsAt);

    // Only the last segment's "#" starts a fragment; one in an earlier
    // segment is part of the path.
    const qsizetype segmentAt = path.lastIndexOf(QLatin1Char('/')) + 1;
    // For "a#b/c#d?q", "a#b/" is kept whole and the last segment is cut at its "#", giving
    // "/a#b/c?q". With no "#" in that segment, one in the parameters cuts them instead, so "p?x#y"
    // gives "/p?x".
    const qsizetype hashInSegment = path.indexOf(QLatin1Char('#'), segmentAt);
    if (hashInSegment >= 0) {
        path.truncate(hashInSegment);
    } else {
        const qsizetype hashInParams = params.indexOf(QLatin1Char('#'));
        if (hashInParams >= 0)
            params.truncate(hashInParams);
    }
    return QLatin1Char('/') + path + params;
}

} // namespace corvane
