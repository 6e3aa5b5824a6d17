#pragma once
// The probe download's own failure texts, in one place. Socket errors are
// written by net/socket_error.h; a refused answer's message is its status line.
#include <QString>

namespace ProbeMessages {

inline QString connectionClosedGracefully()
{
    return QStringLiteral("Connection Closed Gracefully.");
}
inline QString undefinedSituation()
{
    return QStringLiteral("Undefined situation");
}
// A refused answer whose body stalls (short limit).
inline QString readTimeout()
{
    return QStringLiteral("Read Timeout");
}
// Once connected, a server that stops sending (long limit).
inline QString readTimedOut()
{
    return QStringLiteral("Read timed out.");
}
inline QString writeTimedOut()
{
    return QStringLiteral("Write timed out.");
}
inline QString notAnInteger(const QString &portText)
{
    return QStringLiteral("'%1' is not a valid integer value").arg(portText);
}
inline QString headersTooLarge()
{
    return QStringLiteral("Response headers too large.");
}
inline QString busy()
{
    return QStringLiteral("A download is already under way.");
}

} // namespace ProbeMessages
