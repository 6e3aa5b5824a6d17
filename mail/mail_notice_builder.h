#pragma once
// How a notice becomes a mail, for every front end alike: the window reads
// the mail settings from its boxes, the headless service from the settings
// file and its credentials; both hand them here as values.
#include "mail/mail_notice.h"
#include "mail/mail_notifier.h"

#include <QDateTime>
#include <QLocale>
#include <QString>

namespace corvane {

// The program's mail settings at the moment a notice is asked for.
struct MailSettings
{
    QString server;   // as typed: "host" or "host:port"
    QString mailFrom; // the sender's address
    QString mailTo;   // the recipient list as typed
    QString subject;
    bool authentication = false;
    QString userName;
    QString password;
};

// What the notice is about (see MailNotice): the monitor's address, the id
// its record is kept under, and the line that names it (empty with one
// monitor, and for the test mail).
struct MailAbout
{
    QString url;
    QString historyId;
    QString monitorLine;
};

// The notice with everything but its recipients. `now` is the local time of
// the body's time line.
MailNotice makeMailNotice(const MailSettings &settings, const QString &text, const MailAbout &about,
                          const QDateTime &now, const QLocale &locale);

// Reads the recipients from `settings.mailTo` and queues the notice; a list
// with no readable recipient ("@ Outside address") ends in its turn as a
// failed notice, as every other failure does.
void queueMailNotice(MailNotifier &notifier, const MailSettings &settings, MailNotice notice, MailNotifier::Done done);

} // namespace corvane
