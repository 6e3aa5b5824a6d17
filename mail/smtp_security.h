#pragma once
// How a mail server's port decides the security of the connection, as mail
// programs do it (RFC 8314 for 465 and 587, RFC 3207 for STARTTLS).
#include <cstdint>

namespace corvane {

enum class SmtpSecurity {
    // 465: TLS from the first byte; the certificate must pass the check.
    implicitTls,
    // 587: STARTTLS must be offered and the certificate must pass the
    // check, both before any login.
    startTlsRequired,
    // Any other port, 25 included: STARTTLS when the server offers it, and
    // a certificate that fails the check does not stop a notice without a
    // login (as mail servers encrypt among themselves); with a login, the
    // password is not sent and the notice fails. A server that offers no
    // STARTTLS gets everything in the clear, the login too.
    startTlsOpportunistic,
};

inline SmtpSecurity securityForPort(std::uint16_t port)
{
    switch (port) {
    case 465:
        return SmtpSecurity::implicitTls;
    case 587:
        return SmtpSecurity::startTlsRequired;
    default:
        return SmtpSecurity::startTlsOpportunistic;
    }
}

} // namespace corvane
