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
    // The body lines are the notice's own, as noticeBodyLines() gives them
    // (notice_body.h): the time line, the text, the hyphens. The monitor line
    // below is put in front of them when the mail is written.
    MailMessage message;
    // Which monitor the notice is about, as the first line of its part of
    // the mail. The caller sets it to noticeMonitorLine(name, address)
    // (notice_body.h) of the monitor the notice is about when the program
    // has more than one monitor, and leaves it empty otherwise: with one
    // monitor, and for the test mail, which is about no monitor. A notice
    // without it goes out alone, byte for byte as it always has; notices
    // with it that go the same way share a mail while they wait
    // (notice_batch.h).
    QString monitorLine;
    // What the notice is about, for a record of what became of it: the
    // address of the monitor it is about (with several, that monitor's, not
    // the one selected in the window), when it was asked for, and its
    // subject (or first line of its text when the subject is blank). Each
    // notice keeps its own, in a mail that lists several too.
    QString monitorUrl;
    // The id the record keeps that monitor's checks under.
    QString monitorId;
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
