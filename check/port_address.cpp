/*
 * Reads a port check's address strictly into a host, a port and a TLS flag, or refuses it with the
 * text the user reads and an error kind. It cuts off the scheme, one trailing slash and any user
 * information. It then takes either a bracketed IPv6 host, which Asio must parse, or a plain host
 * up to the first colon, and finally the port's digits.
 */
#include "check/port_address.h"

#include "net/failure_kind.h"
#include "net/failure_messages.h"
#include "net/outside_text.h"
#include "net/socket_error.h"

#include <asio/error.hpp>
#include <asio/ip/address_v6.hpp>

#include <algorithm>

namespace corvane {

namespace {

// Both accepted schemes are six characters long, so one cut removes either; the caller guarantees
// one of them begins the text.
constexpr qsizetype kSchemeSize = 6; // "tcp://" and "tls://"

PortAddressReading refused(const QString &message, std::error_code kind)
{
    return {std::nullopt, message, kind};
}

} // namespace

PortAddressReading readPortAddress(const QString &urlText)
{
    PortAddress address;
    address.tls = urlText.startsWith(QStringLiteral("tls://"), Qt::CaseInsensitive);
    QString rest = urlText.mid(kSchemeSize);

    // A "/" at the end is what a paste from a browser brings; a path would
    // claim something the check never looks at.
    const qsizetype slash = rest.indexOf(QLatin1Char('/'));
    if (slash >= 0) {
        // Only a slash as the very last character is allowed: "host:80/" passes, while "host:80/x"
        // is refused naming "/x".
        if (slash != rest.size() - 1)
            return refused(FailureMessages::notHostAndPort(displayableOutsideText(rest.mid(slash))),
                           make_error_code(FailureKind::NotHostAndPort));
        rest.chop(1);
    }
    // User information never reaches the wire, as for an HTTP address.
    const qsizetype at = rest.indexOf(QLatin1Char('@'));
    // Everything through the first "@" goes, so "user@host:22" leaves "host:22".
    if (at >= 0)
        rest.remove(0, at + 1);

    QString portText;
    bool hasPort = false;
    if (rest.startsWith(QLatin1Char('['))) {
        const qsizetype close = rest.indexOf(QLatin1Char(']'));
        if (close < 0)
            return refused(FailureMessages::notAnIpv6Address(displayableOutsideText(rest.mid(1))),
                           make_error_code(FailureKind::InvalidAddress));
        address.host = rest.mid(1, close - 1);
        std::error_code notIpv6;
        // Only the parse error matters here; the parsed address is thrown away.
        asio::ip::make_address_v6(address.host.toStdString(), notIpv6);
        if (notIpv6)
            return refused(FailureMessages::notAnIpv6Address(displayableOutsideText(address.host)),
                           make_error_code(FailureKind::InvalidAddress));
        address.ipv6 = true;
        const QString after = rest.mid(close + 1);
        // After "]" only nothing or ":port" may follow; "[::1]x" is refused.
        if (!after.isEmpty() && !after.startsWith(QLatin1Char(':')))
            return refused(FailureMessages::notHostAndPort(displayableOutsideText(after)),
                           make_error_code(FailureKind::NotHostAndPort));
        hasPort = !after.isEmpty();
        portText = after.mid(1);
    } else {
        const qsizetype colon = rest.indexOf(QLatin1Char(':'));
        address.host = colon < 0 ? rest : rest.left(colon);
        hasPort = colon >= 0;
        // With no colon, colon is -1 and mid(0) is the whole text, but hasPort stays false, so
        // that text is never used as a port.
        portText = rest.mid(colon + 1);
    }

    if (address.host.isEmpty())
        return refused(hostNotFoundMessage(), asio::error::host_not_found);
    if (!hasPort || portText.isEmpty())
        return refused(FailureMessages::portCheckNeedsPort(), make_error_code(FailureKind::InvalidPort));
    qint64 value = 0;
    for (const QChar c : portText) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return refused(FailureMessages::notAnInteger(displayableOutsideText(portText)),
                           make_error_code(FailureKind::InvalidPort));
        // The clamp keeps a long run of digits from overflowing while still landing above 65535,
        // so "99999999999999999999" is refused as out of range instead of wrapping around.
        value = std::min<qint64>(value * 10 + (c.unicode() - '0'), 1'000'000);
    }
    // No such TCP port: the same answer a connect to port 0 gets, as for HTTP.
    if (value < 1 || value > 65535) {
        const auto error = std::make_error_code(std::errc::address_not_available);
        return refused(socketErrorMessage(error), error);
    }
    address.port = static_cast<std::uint16_t>(value);
    return {address};
}

} // namespace corvane
