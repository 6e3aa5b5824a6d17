#include "settings/reference_hosts.h"

#include "settings/reference_host_messages.h"

#include <QRegularExpression>

#include <arpa/inet.h>

#include <optional>

namespace corvane {

namespace {

// A name as DNS allows it: labels of letters, digits and inner hyphens, up
// to 63 characters each and 253 in all.
bool isHostName(const QString &host)
{
    static const QRegularExpression label(QStringLiteral("^[A-Za-z0-9]([A-Za-z0-9-]{0,61}[A-Za-z0-9])?$"));
    if (host.isEmpty() || host.size() > 253)
        return false;
    const QStringList labels = host.endsWith(u'.') ? host.chopped(1).split(u'.') : host.split(u'.');
    for (const QString &part : labels) {
        if (!label.match(part).hasMatch())
            return false;
    }
    return true;
}

bool isIpv6(const QString &text)
{
    in6_addr address{};
    return inet_pton(AF_INET6, text.toLatin1().constData(), &address) == 1;
}

std::optional<quint16> portOf(const QString &text)
{
    // Digits only: toUInt() would also take a sign or spaces.
    static const QRegularExpression digits(QStringLiteral("^[0-9]{1,5}$"));
    if (!digits.match(text).hasMatch())
        return std::nullopt;
    const uint port = text.toUInt();
    if (port < 1 || port > 65535)
        return std::nullopt;
    return static_cast<quint16>(port);
}

// An entry as quoted back to the user: a whole paragraph pasted by mistake
// need not be repeated in full.
QString shown(const QString &entry)
{
    constexpr qsizetype longest = 64;
    return entry.size() <= longest ? entry : entry.left(longest) + QStringLiteral("…");
}

// The entry's host and port, or why it cannot be used.
struct Parsed
{
    ReferenceHost host;
    QString problem;
};

Parsed parseEntry(const QString &entry)
{
    namespace Messages = ReferenceHostMessages;
    QString host;
    QString port;
    if (entry.contains(u'/'))
        return {{}, Messages::notAUrl()};
    if (entry.startsWith(u'[')) {
        const qsizetype close = entry.indexOf(u']');
        if (close < 0)
            return {{}, Messages::badIpv6()};
        host = entry.mid(1, close - 1);
        const QString rest = entry.mid(close + 1);
        if (!rest.startsWith(u':'))
            return {{}, Messages::noPort()};
        if (!isIpv6(host))
            return {{}, Messages::badIpv6()};
        port = rest.mid(1);
    } else {
        const qsizetype colons = entry.count(u':');
        if (colons > 1)
            return {{}, Messages::ipv6WithoutBrackets()};
        if (colons == 0)
            return {{}, Messages::noPort()};
        const qsizetype colon = entry.indexOf(u':');
        host = entry.left(colon);
        port = entry.mid(colon + 1);
        if (host.isEmpty())
            return {{}, Messages::noHost()};
        if (!isHostName(host))
            return {{}, Messages::badHostName()};
    }
    if (port.isEmpty())
        return {{}, Messages::noPort()};
    const auto number = portOf(port);
    if (!number)
        return {{}, Messages::badPort()};
    return {{host, *number}, QString()};
}

} // namespace

ReferenceHostList parseReferenceHosts(const QString &setting)
{
    ReferenceHostList list;
    int considered = 0;
    qsizetype leftOver = 0;
    // An empty entry (a trailing comma, two commas in a row) names nothing
    // and is passed over.
    for (const QString &item : setting.split(u',', Qt::SkipEmptyParts)) {
        const QString entry = item.trimmed();
        if (entry.isEmpty())
            continue;
        // A bad entry takes its place too, so the count the user sees is
        // the count of what was written.
        if (considered == kMaxReferenceHosts) {
            ++leftOver;
            continue;
        }
        ++considered;
        const Parsed parsed = parseEntry(entry);
        if (parsed.problem.isEmpty())
            list.hosts.append(parsed.host);
        else
            list.problems.append(ReferenceHostMessages::badEntry(shown(entry), parsed.problem));
    }
    if (leftOver > 0)
        list.problems.append(ReferenceHostMessages::tooMany(kMaxReferenceHosts, leftOver));
    return list;
}

} // namespace corvane
