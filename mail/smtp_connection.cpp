#include "mail/smtp_connection.h"

#include "net/failure_kind.h"
#include "net/failure_messages.h"
#include "net/net_failure.h"
#include "net/timed_io.h"

#include <exception>
#include <string_view>

using corvane::FailureKind;
using corvane::readSomeWithin;
using corvane::writeAllWithin;
namespace FailureMessages = corvane::FailureMessages;

namespace {

using std::chrono::steady_clock;

// A time-out leaves the connection open, so a QUIT can still end it
// politely; any other failure (reset, close, a socket error) has ended it.
bool connectionSurvives(const NetFailure &failure)
{
    return failure.code() == std::errc::timed_out;
}

} // namespace

SmtpConnection::SmtpConnection(asio::ip::tcp::socket socket)
    : socket_(std::move(socket))
{
}

SmtpConnection::~SmtpConnection() = default;

asio::ip::tcp::socket &SmtpConnection::socket()
{
    return tls_ ? tls_->socket() : socket_;
}

asio::awaitable<TlsPeer> SmtpConnection::startTls(const std::string &host, std::uint16_t port,
                                                  TlsClientContext &context, milliseconds limit)
{
    buffered_.clear();
    lines_.clear();
    tls_ = std::make_unique<TlsStream>(std::move(socket_), context);
    try {
        co_return co_await tls_->handshake(host, port, limit);
    } catch (const NetFailure &) {
        // Half a handshake leaves nothing a QUIT could travel in.
        connected_ = false;
        throw;
    }
}

asio::awaitable<SmtpReply> SmtpConnection::readReply(milliseconds limit)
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
            throw NetFailure(FailureMessages::readTimedOut(), std::make_error_code(std::errc::timed_out));
        const std::size_t count = co_await readSome(left);
        if (count == 0) {
            connected_ = false;
            throw NetFailure(FailureMessages::connectionClosedGracefully(), FailureKind::ClosedByPeer);
        }
        buffered_.append(chunk_.data(), count);
    }
}

asio::awaitable<std::size_t> SmtpConnection::readSome(milliseconds limit)
{
    try {
        if (tls_)
            co_return co_await tls_->readSome(asio::buffer(chunk_), limit, FailureMessages::readTimedOut());
        co_return co_await readSomeWithin(socket_, asio::buffer(chunk_), limit, FailureMessages::readTimedOut());
    } catch (const NetFailure &failure) {
        if (!connectionSurvives(failure))
            connected_ = false;
        throw;
    }
}

asio::awaitable<void> SmtpConnection::write(const QByteArray &bytes, milliseconds limit)
{
    try {
        co_await writeSome(bytes, limit);
    } catch (const NetFailure &) {
        // Either the connection is gone, or the server stopped reading
        // part-way through a write: a QUIT after it would be stuck behind
        // the unsent bytes, or read as part of the message.
        connected_ = false;
        throw;
    }
}

asio::awaitable<void> SmtpConnection::writeSome(const QByteArray &bytes, milliseconds limit)
{
    const asio::const_buffer buffer(bytes.constData(), static_cast<std::size_t>(bytes.size()));
    if (tls_)
        co_await tls_->writeAll(buffer, limit, FailureMessages::writeTimedOut());
    else
        co_await writeAllWithin(socket_, buffer, limit, FailureMessages::writeTimedOut());
}

asio::awaitable<SmtpReply> SmtpConnection::command(const QByteArray &line, milliseconds limit)
{
    co_await write(line + "\r\n", limit);
    co_return co_await readReply(limit);
}

asio::awaitable<void> SmtpConnection::quitAndClose(milliseconds limit)
{
    if (connected_) {
        try {
            co_await write(QByteArray("QUIT\r\n"), limit);
        } catch (const std::exception &) {
            // The server went away or stopped reading: nothing to say goodbye to.
        }
    }
    // TLS ends with close_notify where the connection still carries it, so
    // the server sees an orderly end rather than a cut.
    if (tls_ && connected_)
        co_await tls_->shutdown(limit);
    std::error_code ignored;
    socket().shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
    socket().close(ignored);
    connected_ = false;
}
