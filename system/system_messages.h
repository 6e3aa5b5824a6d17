#pragma once
// What the log says about this computer's services, each text written once.
#include <QString>

namespace corvane::SystemMessages {

// No sleep information: checks run as if the computer never slept.
inline QString noSleepInformation(const QString &why)
{
    return QStringLiteral("No sleep information (%1); a wake is told by the clocks alone.").arg(why);
}
inline QString noSystemBus(const QString &busError)
{
    return QStringLiteral("no system bus: %1").arg(busError);
}
inline QString nothingAtBusAddress()
{
    return QStringLiteral("nothing listens at the system bus's address");
}
inline QString noLogind()
{
    return QStringLiteral("systemd-logind is not on the system bus");
}
inline QString logindLeft()
{
    return QStringLiteral("systemd-logind left the system bus");
}
inline QString busLost()
{
    return QStringLiteral("the system bus went away");
}
inline QString busTooSlow()
{
    return QStringLiteral("the system bus did not answer in time");
}
inline QString sleepNeverEnded()
{
    return QStringLiteral("A sleep was announced but never ended; checks go on.");
}
inline QString sleepInformationBack()
{
    return QStringLiteral("Sleep information is back: systemd-logind is on the system bus.");
}

// No network state: checks run as if the computer were online.
inline QString noNetworkInformation()
{
    return QStringLiteral("No network state from the desktop; checks run as if this computer were online.");
}

} // namespace corvane::SystemMessages
