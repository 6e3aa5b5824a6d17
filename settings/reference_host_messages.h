#pragma once
// What the user reads about a ReferenceHosts entry that cannot be used,
// each text written once.
#include <QString>

namespace corvane::ReferenceHostMessages {

// One entry and what is wrong with it.
inline QString badEntry(const QString &entry, const QString &why)
{
    return QStringLiteral("Reference host \"%1\" is left out: %2").arg(entry, why);
}

inline QString noPort()
{
    return QStringLiteral("it needs a port, as in 1.1.1.1:53.");
}
inline QString badPort()
{
    return QStringLiteral("its port must be a number from 1 to 65535.");
}
inline QString noHost()
{
    return QStringLiteral("it needs a host before the port.");
}
inline QString ipv6WithoutBrackets()
{
    return QStringLiteral("an IPv6 address is written in brackets, as in [2606:4700:4700::1111]:53.");
}
inline QString badIpv6()
{
    return QStringLiteral("the text in brackets is no IPv6 address.");
}
inline QString notAUrl()
{
    return QStringLiteral("write the host and the port alone, as in 1.1.1.1:53, without a scheme or a path.");
}
inline QString badHostName()
{
    return QStringLiteral("it is neither an IP address nor a host name.");
}
inline QString tooMany(int limit, qsizetype leftOut)
{
    return QStringLiteral("Only %1 reference hosts are used; %2 more are left out.").arg(limit).arg(leftOut);
}

} // namespace corvane::ReferenceHostMessages
