#pragma once
// Shared pieces of the SMTP tests: a standard notice, a fixed clock, and a
// runner that drives one exchange on a private io_context.
#include "mail/smtp_client.h"

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>

#include <QTimeZone>

#include <chrono>
#include <exception>
#include <string>

inline QDateTime fixedWriteTime()
{
    return QDateTime(QDate(2026, 12, 9), QTime(8, 5, 3), QTimeZone(3600));
}

inline MailNotice standardNotice()
{
    MailNotice notice;
    notice.server = QStringLiteral("127.0.0.1");
    notice.heloName = QStringLiteral("corvane-test");
    notice.message.setSenderAddress(QStringLiteral("monitor@x.org"));
    notice.message.setRecipients(QStringLiteral("admin@x.org"));
    notice.message.setSubject(QStringLiteral("Server down"));
    notice.message.setBodyLines(
        {QStringLiteral("09-12-2026 08:05:01"), QStringLiteral("Test Message"), QString(32, u'-')});
    return notice;
}

// Limits for exchanges expected to go through: long enough never to fire.
inline SmtpLimits relaxedLimits()
{
    SmtpLimits limits;
    limits.connect = std::chrono::seconds(5);
    limits.greeting = limits.command = limits.dataStart = limits.dataBlock = limits.dataEnd = std::chrono::hours(1);
    return limits;
}

// The notice's server box with `port` after the host.
inline MailNotice toPort(MailNotice notice, std::uint16_t port)
{
    notice.server = QStringLiteral("%1:%2").arg(notice.server).arg(port);
    return notice;
}

// Runs one exchange to its end, with the server box as `notice` has it;
// returns its error (null when delivered) and what the delivery learned. A
// stuck exchange fails the test instead of hanging it.
inline std::exception_ptr runExchangeAsTyped(const MailNotice &notice, SmtpLimits limits = relaxedLimits(),
                                             SmtpDelivery *delivered = nullptr)
{
    asio::io_context io;
    const SmtpClient client(limits, &fixedWriteTime);
    std::exception_ptr result;
    bool done = false;
    asio::co_spawn(io, client.send(notice), [&](std::exception_ptr error, SmtpDelivery delivery) {
        result = error;
        if (delivered)
            *delivered = delivery;
        done = true;
    });
    io.run_for(std::chrono::seconds(20));
    if (!done)
        throw std::runtime_error("the exchange did not end");
    return result;
}

// The same to `port` on the notice's host.
inline std::exception_ptr runExchange(const MailNotice &notice, std::uint16_t port, SmtpLimits limits = relaxedLimits())
{
    return runExchangeAsTyped(toPort(notice, port), limits);
}

inline std::string errorText(const std::exception_ptr &error)
{
    if (!error)
        return "delivered";
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &e) {
        return e.what();
    }
}
