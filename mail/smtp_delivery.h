#pragma once
// What a delivered notice learned about its way to the server.
#include <QString>
#include <QStringList>

struct SmtpDelivery
{
    QString server;         // "host:port" as connected to
    QStringList recipients; // the addresses the server took, in order
    QString tlsVersion;     // "TLSv1.3"; empty when the connection was plain
    // Set when the connection was encrypted although the certificate failed
    // the check (opportunistic STARTTLS): why it failed.
    QString certificateProblem;
    // The login went to a server that offered no TLS, so in the clear.
    bool passwordSentUnencrypted = false;
};
