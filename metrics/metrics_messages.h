/*
 * Every sentence the program shows about its metrics endpoint, composed in one place.
 */
#pragma once
// What the program says about its metrics endpoint, written once.
#include <QString>

namespace corvane::MetricsTexts {

inline QString notOpen(const QString &address, const QString &why)
{
    // Each why text starts in lower case or with a setting's name and ends with a full stop, so it
    // finishes this sentence.
    return QStringLiteral("The metrics endpoint %1 is not open: %2").arg(address, why);
}

inline QString badAddress()
{
    return QStringLiteral("MetricsAddress must be a numeric address and a port, such as 127.0.0.1:9595 or [::]:9595.");
}

inline QString needsAuthentication()
{
    return QStringLiteral("an address other than loopback needs MetricsUser and its password in the credential store.");
}

inline QString cannotListen(const QString &reason)
{
    return QStringLiteral("it cannot listen there (%1).").arg(reason);
}

inline QString open(const QString &address)
{
    // The address appears as configure passes it, the trimmed MetricsAddress text, brackets
    // included for IPv6.
    return QStringLiteral("Metrics are served at http://%1/metrics.").arg(address);
}

inline QString badLabel(const QString &item)
{
    return QStringLiteral("MetricsLabels: \"%1\" is not name=value with a name of letters, digits and _ that Corvane "
                          "does not use itself; left out.")
        .arg(item);
}

} // namespace corvane::MetricsTexts
