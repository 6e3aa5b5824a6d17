#pragma once
// SmtpClient: one mail notice as one SMTP exchange (RFC 5321), a coroutine
// on the network thread. It connects to the server the box names, secures
// the connection as its port asks (smtp_security.h), reads the greeting,
// says EHLO (HELO when EHLO is refused), logs in with AUTH LOGIN, or AUTH
// PLAIN where only that is offered, when asked; hands over the message and
// says QUIT while the connection is open.
#include "mail/mail_notice.h"
#include "mail/smtp_delivery.h"
#include "mail/smtp_tls_contexts.h"

#include <asio/awaitable.hpp>

#include <QDateTime>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

struct SmtpLimits
{
    using ms = std::chrono::milliseconds;
    ms connect{5000};
    // RFC 5321 section 4.5.3.2: a silent server must not hold a notice,
    // and every notice queued behind it, for ever.
    ms greeting = std::chrono::minutes(5);
    ms command = std::chrono::minutes(5);   // EHLO, HELO, STARTTLS, RSET, AUTH, MAIL, RCPT
    ms handshake = std::chrono::minutes(1); // TLS, on 465 and after STARTTLS
    ms dataStart = std::chrono::minutes(2);
    ms dataBlock = std::chrono::minutes(3);
    ms dataEnd = std::chrono::minutes(10);
    ms quit{2000}; // writing QUIT; its reply is never read
};

class SmtpClient
{
public:
    using Clock = std::function<QDateTime()>;

    // `tls` may be shared by every notice, so that sessions are resumed.
    explicit SmtpClient(SmtpLimits limits = {}, Clock clock = &QDateTime::currentDateTime,
                        std::shared_ptr<SmtpTlsContexts> tls = std::make_shared<SmtpTlsContexts>())
        : limits_(limits)
        , clock_(std::move(clock))
        , tls_(std::move(tls))
    {
    }

    // Runs the whole exchange for `notice`. Returns what the delivery
    // learned when the message was accepted; throws NetFailure (a MailError,
    // SmtpRefusal where the server said no) when it was not. Either way the
    // connection is closed when it returns. The coroutine keeps copies of
    // everything it needs, so this client may go first. `learned`, when
    // given, is filled in as the exchange goes, so that a failed notice
    // still tells how far it came (a password already sent in the clear).
    asio::awaitable<SmtpDelivery> send(MailNotice notice, std::shared_ptr<SmtpDelivery> learned = {}) const;

    // The data is written in blocks of this size, each within its own limit.
    static constexpr std::size_t dataBlockSize = 16384;

private:
    SmtpLimits limits_;
    Clock clock_;
    std::shared_ptr<SmtpTlsContexts> tls_;
};
