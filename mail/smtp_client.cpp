#include "mail/smtp_client.h"

#include "mail/mail_error.h"
#include "mail/smtp_reply.h"
#include "net/host_lookup.h"
#include "net/line_reader.h"
#include "net/net_failure.h"
#include "net/timed_io.h"

#include <asio/ip/tcp.hpp>
#include <asio/this_coro.hpp>

#include <array>
#include <exception>
#include <string>

namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;

QString readTimedOutMessage()
{
    return QStringLiteral("Read timed out.");
}

QString writeTimedOutMessage()
{
    return QStringLiteral("Write timed out.");
}

// One open connection: replies in, commands and data out. It remembers
// whether the connection is still open, so that QUIT goes only where it can.
class SmtpSession
{
public:
    explicit SmtpSession(asio::ip::tcp::socket socket)
        : socket_(std::move(socket))
    {
    }

    asio::awaitable<SmtpReply> readReply(milliseconds limit)
    {
        const auto deadline = steady_clock::now() + limit;
        SmtpReplyReader reader;
        for (;;) {
            std::string_view pending(buffered_);
            while (auto line = lines_.take(pending)) {
                if (auto reply = reader.feed(QByteArray::fromStdString(*line))) {
                    // Whatever came after the reply waits for the next one.
                    buffered_ = std::string(pending);
                    co_return std::move(*reply);
                }
            }
            buffered_.clear();
            const auto left = std::chrono::duration_cast<milliseconds>(deadline - steady_clock::now());
            if (left <= milliseconds::zero())
                throw NetFailure(readTimedOutMessage());
            std::size_t count = 0;
            try {
                count = co_await readSomeWithin(socket_, asio::buffer(chunk_), left, readTimedOutMessage());
            } catch (const NetFailure &failure) {
                noteFailure(failure, readTimedOutMessage());
                throw;
            }
            if (count == 0) {
                connected_ = false;
                throw NetFailure(QStringLiteral("Connection Closed Gracefully."));
            }
            buffered_.append(chunk_.data(), count);
        }
    }

    asio::awaitable<void> write(const QByteArray &bytes, milliseconds limit)
    {
        try {
            co_await writeAllWithin(socket_, asio::buffer(bytes.constData(), static_cast<std::size_t>(bytes.size())),
                                    limit, writeTimedOutMessage());
        } catch (const NetFailure &) {
            // Either the connection is gone, or the server stopped reading
            // part-way through a write: a QUIT after it would be stuck
            // behind the unsent bytes, or read as part of the message.
            connected_ = false;
            throw;
        }
    }

    asio::awaitable<SmtpReply> command(const QByteArray &line, milliseconds limit)
    {
        co_await write(line + "\r\n", limit);
        co_return co_await readReply(limit);
    }

    // QUIT while the connection can still carry it, then close; never
    // fails, as the notice is over either way.
    asio::awaitable<void> quitAndClose(milliseconds limit)
    {
        if (connected_) {
            try {
                co_await write(QByteArray("QUIT\r\n"), limit);
            } catch (const std::exception &) {
                // The server went away or stopped reading: nothing to say goodbye to.
            }
        }
        std::error_code ignored;
        socket_.shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
        socket_.close(ignored);
        connected_ = false;
    }

private:
    // A read time-out leaves the connection open; any socket error ends it.
    void noteFailure(const NetFailure &failure, const QString &timeoutText)
    {
        if (failure.message() != timeoutText)
            connected_ = false;
    }

    asio::ip::tcp::socket socket_;
    LineReader lines_;
    std::string buffered_;
    std::array<char, 4096> chunk_{};
    bool connected_ = true;
};

// `other` is a second code that will do as well (251 for RCPT).
void expectCode(const SmtpReply &reply, int code, int other = -1)
{
    if (reply.code != code && reply.code != other)
        throw MailError(reply.lines.join(' ').toStdString());
}

} // namespace

// GCC 12 inlines Asio's recycling frame allocator into this coroutine's
// ramp and then takes the frame's release on the allocation-failure path for
// a mismatched delete. The pair does match (aligned_new/aligned_delete).
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif

namespace {

asio::awaitable<void> runExchange(MailNotice notice, std::uint16_t port, SmtpLimits limits, SmtpClient::Clock clock)
{
    const MailMessage &message = notice.message;
    requirePlainText(notice.heloName);
    requirePlainText(message.senderAddress());
    for (const MailAddress &recipient : message.recipients())
        requirePlainText(recipient.address);
    const QByteArray heloName = notice.heloName.toUtf8();

    const asio::ip::address_v4 address = co_await lookupHost(notice.server.toStdString());
    asio::ip::tcp::socket socket(co_await asio::this_coro::executor);
    co_await connectWithin(socket, asio::ip::tcp::endpoint(address, port), limits.connect);
    SmtpSession session(std::move(socket));

    std::exception_ptr failure;
    try {
        expectCode(co_await session.readReply(limits.greeting), 220);

        const SmtpReply ehlo = co_await session.command("EHLO " + heloName, limits.command);
        QByteArrayList schemes;
        if (ehlo.code == 250)
            schemes = announcedAuthSchemes(ehlo);
        else
            expectCode(co_await session.command("HELO " + heloName, limits.command), 250);

        co_await session.command(QByteArray("RSET"), limits.command); // any reply will do

        if (notice.authentication && schemes.contains("LOGIN")) {
            expectCode(co_await session.command(QByteArray("AUTH LOGIN"), limits.command), 334);
            expectCode(co_await session.command(notice.userName.toUtf8().toBase64(), limits.command), 334);
            expectCode(co_await session.command(notice.password.toUtf8().toBase64(), limits.command), 235);
        }

        const QByteArray sender = message.senderAddress().toUtf8();
        expectCode(co_await session.command("MAIL FROM:<" + sender + '>', limits.command), 250);
        for (const MailAddress &recipient : message.recipients()) {
            expectCode(co_await session.command("RCPT TO:<" + recipient.address.toUtf8() + '>', limits.command), 250,
                       251);
        }
        expectCode(co_await session.command(QByteArray("DATA"), limits.dataStart), 354);

        // Dated as it is written, not when the notice was asked for.
        const QByteArray data = message.write(clock());
        for (qsizetype at = 0; at < data.size(); at += static_cast<qsizetype>(SmtpClient::dataBlockSize))
            co_await session.write(data.mid(at, static_cast<qsizetype>(SmtpClient::dataBlockSize)), limits.dataBlock);
        expectCode(co_await session.command(QByteArray("."), limits.dataEnd), 250);
    } catch (...) {
        failure = std::current_exception();
    }
    co_await session.quitAndClose(limits.quit);
    if (failure)
        std::rethrow_exception(failure);
}

} // namespace

asio::awaitable<void> SmtpClient::send(MailNotice notice, std::uint16_t port) const
{
    return runExchange(std::move(notice), port, limits_, clock_);
}
