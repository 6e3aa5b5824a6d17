#pragma once
// The "Smtp server" box: "host" (port 25), "host:port" or "[IPv6]:port". The
// port also decides how the connection is secured (see smtp_security.h).
#include <QString>

#include <cstdint>

namespace corvane {

struct SmtpServerAddress
{
    QString host; // without the brackets of an IPv6 address
    std::uint16_t port = 25;

    // "host:port", with brackets around an IPv6 host; what the user is told.
    QString display() const;
};

// Reads the box's text. Throws MailError with a message that names the
// problem when the port is not a whole number from 1 to 65535, or when the
// host is written as numbers but is no IPv4 address read as decimal. A
// host that is one comes back in its plain form ("010.0.0.1" as 10.0.0.1).
SmtpServerAddress parseSmtpServer(const QString &text);

} // namespace corvane
