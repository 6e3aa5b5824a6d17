#pragma once
// Every text of the mail notice that the user can read (the Test E-mail
// box, the status band, standard error at exit, the mail's own lines), each
// written once. The network's own failures (time-outs, resets, TLS) keep
// their texts from net/failure_messages.h and net/tls_messages.h.
#include <QString>

namespace corvane::MailTexts {

// ---- The settings as typed --------------------------------------------------

inline QString badPort(const QString &port)
{
    return QStringLiteral("The port \"%1\" in the Smtp server box is not a number from 1 to 65535.").arg(port);
}
inline QString bareIpv6Server(const QString &box)
{
    return QStringLiteral("The Smtp server box holds \"%1\"; an IPv6 address is written as [address]:port.").arg(box);
}
inline QString controlCharacterInAddress()
{
    return QStringLiteral("An address or host name holds a control character");
}
inline QString outsideAddress()
{
    return QStringLiteral("@ Outside address");
}

// ---- What the server said or did ------------------------------------------

// `reply` is the server's reply as fit to be shown (outside_text.h).
inline QString serverRefused(const QString &step, const QString &reply)
{
    return QStringLiteral("The server refused %1: %2").arg(step, reply);
}
inline QString replyTooLong()
{
    return QStringLiteral("The server's reply is too long");
}
inline QString startTlsMissing(const QString &server)
{
    return QStringLiteral("%1 does not offer STARTTLS").arg(server);
}
// `reason` is the certificate check's own sentence, without its full stop.
inline QString passwordWithheld(const QString &host, const QString &reason)
{
    return QStringLiteral("the certificate of %1 failed the check (%2); the password was not sent").arg(host, reason);
}
inline QString passwordSentUnencrypted()
{
    return QStringLiteral("the password was sent unencrypted");
}
// The Test E-mail box's sentence for a login that went in the clear.
inline QString clearLogin()
{
    return QStringLiteral("The connection was not encrypted; %1.").arg(passwordSentUnencrypted());
}
inline QString endedWithoutWord()
{
    return QStringLiteral("The notice ended without a word from the server.");
}

// ---- The mail's own lines --------------------------------------------------

// The first line of a monitor's notice while the program watches several.
inline QString monitorLine(const QString &name, const QString &address)
{
    return QStringLiteral("Monitor: %1 (%2)").arg(name, address);
}
// The same for a monitor whose name is its address.
inline QString monitorLine(const QString &name)
{
    return QStringLiteral("Monitor: %1").arg(name);
}

// ---- This program -------------------------------------------------------------

// The program ended before the notice could go out; `what` names it
// (subject, recipients, server).
inline QString notDeliveredAtExit(const QString &what)
{
    return QStringLiteral("Not delivered: %1; Corvane ended before the mail server took it.").arg(what);
}

} // namespace corvane::MailTexts
