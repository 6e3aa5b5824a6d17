#pragma once
// The TLS layer's failure texts, in one place. Each one names the cause in
// plain words, so that the user can act on it: renew a certificate, fix a
// name, trust an issuer, or use the other scheme.
#include <QString>

namespace corvane::TlsMessages {

// `date` is written as yyyy-MM-dd (UTC).
inline QString certificateExpired(const QString &date)
{
    return QStringLiteral("The server's certificate expired on %1.").arg(date);
}
inline QString certificateNotYetValid(const QString &date)
{
    return QStringLiteral("The server's certificate is not valid until %1.").arg(date);
}
// `names` lists (some of) the names the certificate was issued for; it may be empty.
inline QString certificateNameMismatch(const QString &host, const QString &names)
{
    if (names.isEmpty())
        return QStringLiteral("The server's certificate was issued for other names than %1.").arg(host);
    return QStringLiteral("The server's certificate was issued for other names than %1 (%2).").arg(host, names);
}
inline QString unknownIssuer()
{
    return QStringLiteral("The server's certificate comes from an unknown issuer.");
}
inline QString selfSigned()
{
    return QStringLiteral("The server's certificate is self-signed.");
}
inline QString chainTooLong(int limit)
{
    return QStringLiteral("The server's certificate chain is longer than %1 certificates.").arg(limit);
}
inline QString certificatesTooLarge(int kibibytes)
{
    return QStringLiteral("The server's certificates take more than %1 KiB.").arg(kibibytes);
}
// Any other verification failure, with OpenSSL's own words for it.
inline QString certificateRejected(const QString &reason)
{
    return QStringLiteral("The server's certificate could not be verified: %1.").arg(reason);
}
inline QString protocolTooOld()
{
    return QStringLiteral("TLS handshake failed: the server offers only TLS versions older than 1.2.");
}
inline QString handshakeFailed(const QString &reason)
{
    return QStringLiteral("TLS handshake failed: %1.").arg(reason);
}
inline QString notTls()
{
    return QStringLiteral("The server does not speak TLS.");
}
// A plain exchange whose answer is a TLS record: the address wants "https://".
inline QString serverSpeaksTls()
{
    return QStringLiteral("The server speaks TLS: use an https:// address.");
}
inline QString closedDuringHandshake()
{
    return QStringLiteral("The connection closed during the TLS handshake.");
}
inline QString handshakeTimedOut()
{
    return QStringLiteral("The TLS handshake timed out.");
}
// Bytes after the handshake that are no valid TLS record, or a broken record.
inline QString connectionBroken(const QString &reason)
{
    return QStringLiteral("The TLS connection broke: %1.").arg(reason);
}
// The peer closed TCP without TLS's own end (close_notify): what came last
// may be cut, and an attacker could have cut it.
inline QString cutWithoutCloseNotify()
{
    return QStringLiteral("The TLS connection was cut off (the server closed it without ending TLS).");
}

} // namespace corvane::TlsMessages
