#pragma once
// MailOutcome: how one notice ended, delivered or not and why. The notifier
// keeps the last one for the alerts' status; Test E-mail shows its text.
#include "mail/smtp_delivery.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <exception>
#include <system_error>

struct MailOutcome
{
    QDateTime time; // when the notice ended
    bool delivered = false;
    QString server;             // "host:port", or the box's text when it could not be read
    QStringList recipients;     // delivered: the addresses the server took
    QString tlsVersion;         // delivered: "TLSv1.3", or empty when the connection was plain
    QString certificateProblem; // delivered encrypted although the certificate failed the check
    QString why;                // not delivered: the reason in plain words
    std::error_code kind;       // not delivered: the failure's kind
    int replyCode = 0;          // not delivered: the server's refusing code, when it refused
    // Delivered or not: the login went in the clear to a server without TLS.
    bool passwordSentUnencrypted = false;
};

namespace corvane {

MailOutcome deliveredOutcome(const SmtpDelivery &delivery, const QDateTime &time);
// `server` is the box's text as the notice was asked for; `learned` what the
// exchange found out before it failed.
MailOutcome failedOutcome(const QString &server, const std::exception_ptr &error, const QDateTime &time,
                          const SmtpDelivery &learned = {});

// What the Test E-mail box says about `outcome`.
QString testMailText(const MailOutcome &outcome);

} // namespace corvane
