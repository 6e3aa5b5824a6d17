#include "check/probe_stream.h"

#include "net/failure_messages.h"
#include "net/net_failure.h"
#include "net/timed_io.h"
#include "net/tls_error.h"

#include <asio/error.hpp>

using corvane::readSomeWithin;
using corvane::writeAllWithin;

using asio::ip::tcp;
using std::chrono::milliseconds;

ProbeStream::ProbeStream(tcp::socket socket)
    : plain_(std::move(socket))
{
}

ProbeStream::~ProbeStream()
{
    close();
}

asio::awaitable<void> ProbeStream::startTls(TlsClientContext &context, const std::string &host, std::uint16_t port,
                                            milliseconds limit, QString timeoutText)
{
    tls_ = std::make_unique<TlsStream>(std::move(*plain_), context);
    plain_.reset();
    // HTTP/1.1 is all the probe speaks; saying so lets a server that also
    // speaks HTTP/2 pick the right one at once.
    std::vector<std::string> alpn{std::string("http/1.1")};
    bool refused = false;
    try {
        peer_ = co_await tls_->handshake(host, port, limit, alpn, std::move(timeoutText));
    } catch (const NetFailure &e) {
        if (e.code() != corvane::TlsError::noApplicationProtocol)
            throw;
        refused = true;
    }
    if (refused)
        throw NetFailure(corvane::FailureMessages::noHttp11(), corvane::FailureKind::NoHttp11);
}

tcp::socket &ProbeStream::lowest()
{
    return tls_ ? tls_->socket() : *plain_;
}

asio::awaitable<std::size_t> ProbeStream::readSome(asio::mutable_buffer buffer, milliseconds limit,
                                                   const QString &timeoutText)
{
    if (tls_)
        co_return co_await tls_->readSome(buffer, limit, timeoutText);
    co_return co_await readSomeWithin(*plain_, buffer, limit, timeoutText);
}

asio::awaitable<void> ProbeStream::writeAll(asio::const_buffer bytes, milliseconds limit, const QString &timeoutText)
{
    if (tls_)
        co_await tls_->writeAll(bytes, limit, timeoutText);
    else
        co_await writeAllWithin(*plain_, bytes, limit, timeoutText);
}

ProbeStream::Idle ProbeStream::idleState(std::error_code &error)
{
    // Decrypted bytes nobody asked for: the server said more than it should.
    if (tls_ && tls_->bufferedBytes() > 0)
        return Idle::closed;
    // On TLS, bytes waiting on the socket are a late ticket or the server's
    // close_notify; either way a new connection (resumed) is the safe path.
    // Non-blocking, so the peek never waits; Asio's own asynchronous
    // operations are not affected.
    if (!lowest().non_blocking()) {
        lowest().non_blocking(true, error);
        if (error)
            return Idle::failed;
    }
    char byte;
    const std::size_t count = lowest().receive(asio::buffer(&byte, 1), tcp::socket::message_peek, error);
    if (error == asio::error::would_block || error == asio::error::try_again) {
        error.clear();
        return Idle::open;
    }
    if (error == asio::error::eof || (!error && count > 0)) {
        error.clear();
        return Idle::closed;
    }
    return Idle::failed;
}

void ProbeStream::close()
{
    std::error_code ignored;
    if (tls_)
        tls_->socket().close(ignored);
    else if (plain_)
        plain_->close(ignored);
}
