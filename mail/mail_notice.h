#pragma once
// Everything one mail notice needs, read from the window when it is asked
// for, so that nothing changes under it while it waits its turn.
#include "mail/mail_message.h"

#include <QDateTime>
#include <QString>

struct MailNotice
{
    QString server;   // host name or dotted IPv4 address, as typed
    QString heloName; // this computer's name for EHLO and HELO
    bool authentication = false;
    QString userName;
    QString password;
    MailMessage message;
    // What the notice is about, for a record of what became of it: the
    // monitored address, when it was asked for, and its subject (or first
    // line when the subject is blank).
    QString monitorUrl;
    QDateTime askedAt;
    QString headline;
};

namespace corvane {

// This computer's name as the system reports it, or "localhost" when it
// reports none.
QString localHostName();

// The notice in a few words, for a line that says what became of it:
// "\"Server down\" for admin@x.org through mail.x.org:25".
QString noticeName(const MailNotice &notice);

} // namespace corvane
