#pragma once
// Every failure text the user can read (in a balloon, on the window's flag
// or in a mail notice), each written once. Socket errors are the exception:
// their codes and texts are a table of their own (socket_error.h).
//
// A failure also has a kind (failure_kind.h); code decides by the kind and
// passes the text on untouched.
#include <QString>

#include <cstdint>

namespace corvane::FailureMessages {

// The first line of every failure notice (check/failure_text.h).
inline QString checkFailed()
{
    return QStringLiteral("Corvane has been unable to retrieve the image from the specified url.");
}

// ---- Time limits (kind: std::errc::timed_out) -------------------------------

// The connection attempt itself ran out of time.
inline QString connectTimedOut()
{
    return QStringLiteral("Connect timed out.");
}
// Once connected, the peer sent nothing for too long.
inline QString readTimedOut()
{
    return QStringLiteral("Read timed out.");
}
// The peer took nothing of what we sent for too long.
inline QString writeTimedOut()
{
    return QStringLiteral("Write timed out.");
}
// The name server gave no answer within what was left of the check's time.
inline QString hostLookupTimedOut()
{
    return QStringLiteral("Host lookup timed out.");
}
// A refused answer's body stalled (the short limit while it is thrown away).
inline QString readTimeout()
{
    return QStringLiteral("Read Timeout");
}
// The whole check, from its start, took longer than its deadline, however
// busy the server kept the connection.
inline QString checkTimedOut()
{
    return QStringLiteral("Check timed out.");
}

// ---- What a peer sent -------------------------------------------------------

inline QString connectionClosedGracefully()
{
    return QStringLiteral("Connection Closed Gracefully.");
}
inline QString maxLineLengthExceeded()
{
    return QStringLiteral("Max line length exceeded.");
}
inline QString headersTooLarge()
{
    return QStringLiteral("Response headers too large.");
}
// The server wants another protocol than the probe's HTTP/1.1 (HTTP/2 only,
// by ALPN or at once on the connection).
inline QString noHttp11()
{
    return QStringLiteral("The server does not speak HTTP/1.1.");
}
inline QString undefinedSituation()
{
    return QStringLiteral("Undefined situation");
}
// "64 MiB" or "256 KiB" for whole units, else the bytes.
inline QString byteCount(std::uint64_t bytes)
{
    constexpr std::uint64_t kibibyte = 1024;
    constexpr std::uint64_t mebibyte = 1024 * kibibyte;
    if (bytes >= mebibyte && bytes % mebibyte == 0)
        return QStringLiteral("%1 MiB").arg(bytes / mebibyte);
    if (bytes >= kibibyte && bytes % kibibyte == 0)
        return QStringLiteral("%1 KiB").arg(bytes / kibibyte);
    return QStringLiteral("%1 bytes").arg(bytes);
}
// The download went on past what the scratch file may hold.
inline QString bodyTooLarge(std::uint64_t limit)
{
    return QStringLiteral("The answer is larger than %1; the download was stopped.").arg(byteCount(limit));
}

// ---- What the user typed, and what we would send ----------------------------

// A host written as numbers that no two programs would read alike.
inline QString notAnIpv4Address(const QString &host)
{
    return QStringLiteral("The host \"%1\" is written as numbers but is no IPv4 address: write four whole numbers "
                          "from 0 to 255 with dots between them.")
        .arg(host);
}

inline QString notAnInteger(const QString &portText)
{
    return QStringLiteral("'%1' is not a valid integer value").arg(portText);
}
// A port check has no usual port to fall back on.
inline QString portCheckNeedsPort()
{
    return QStringLiteral("A tcp:// or tls:// address needs its port: write host:port, as in "
                          "tcp://db.example.org:5432.");
}
// What the user typed after host:port; only a "/" may follow.
inline QString notHostAndPort(const QString &rest)
{
    return QStringLiteral("A tcp:// or tls:// address ends after host:port, but \"%1\" follows it.").arg(rest);
}
inline QString notAnIpv6Address(const QString &host)
{
    return QStringLiteral("\"[%1]\" is no IPv6 address: only an IPv6 address goes in brackets.").arg(host);
}
// A short name for a control character: "CR", "LF", "NUL", or "U+001B".
inline QString controlCharacterName(char16_t c)
{
    switch (c) {
    case 0x00:
        return QStringLiteral("NUL");
    case 0x09:
        return QStringLiteral("TAB");
    case 0x0A:
        return QStringLiteral("LF");
    case 0x0D:
        return QStringLiteral("CR");
    case 0x1B:
        return QStringLiteral("ESC");
    case 0x7F:
        return QStringLiteral("DEL");
    default:
        return QStringLiteral("U+%1").arg(static_cast<unsigned>(c), 4, 16, QLatin1Char('0')).toUpper();
    }
}
// `position` counts the URL text's characters from 1.
inline QString controlCharacterInUrl(char16_t c, qsizetype position)
{
    return QStringLiteral("The URL holds a control character (%1) at position %2; nothing was sent.")
        .arg(controlCharacterName(c))
        .arg(position);
}
// `what` names the part of the request: "Cookie header", "request target".
inline QString controlCharacterInRequest(const QString &what, char16_t c)
{
    return QStringLiteral("The %1 to send holds a control character (%2); nothing was sent.")
        .arg(what, controlCharacterName(c));
}

// ---- This program ------------------------------------------------------------

inline QString busy()
{
    return QStringLiteral("A download is already under way.");
}
// `systemText` without its trailing blanks and full stops.
inline QString cannotCreateFile(const QString &path, const QString &systemText)
{
    return QStringLiteral("Cannot create file \"%1\". %2").arg(path, systemText);
}
inline QString cannotWriteFile(const QString &path, const QString &systemText)
{
    return QStringLiteral("Cannot write file \"%1\". %2").arg(path, systemText);
}

} // namespace corvane::FailureMessages
