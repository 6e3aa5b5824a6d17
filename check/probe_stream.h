#pragma once
// ProbeStream: the probe's connection to its server, plain TCP or TLS over
// it, so that the HTTP exchange reads and writes the same way on both. The
// probe connects the socket, then calls startTls() for an https:// address.
#include "net/tls_stream.h"

#include <asio/awaitable.hpp>
#include <asio/buffer.hpp>
#include <asio/ip/tcp.hpp>

#include <QString>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <system_error>

class ProbeStream
{
public:
    explicit ProbeStream(asio::ip::tcp::socket socket);
    ~ProbeStream();
    ProbeStream(const ProbeStream &) = delete;
    ProbeStream &operator=(const ProbeStream &) = delete;

    // Turns the connection into a TLS one to `host` (a name as typed, or an
    // IP address) and `port`; fails with the TLS layer's NetFailure, or with
    // FailureKind::NoHttp11 when the server refuses HTTP/1.1 by ALPN. A
    // handshake past `limit` fails with `timeoutText`, the TLS layer's own
    // text when empty.
    asio::awaitable<void> startTls(TlsClientContext &context, const std::string &host, std::uint16_t port,
                                   std::chrono::milliseconds limit, QString timeoutText = QString());
    bool secure() const { return tls_ != nullptr; }
    // What the handshake learned; null for a plain connection.
    const TlsPeer *peer() const { return tls_ ? &peer_ : nullptr; }

    // 0 when the server ended the connection (see endedInOrder()).
    asio::awaitable<std::size_t> readSome(asio::mutable_buffer buffer, std::chrono::milliseconds limit,
                                          const QString &timeoutText);
    asio::awaitable<void> writeAll(asio::const_buffer bytes, std::chrono::milliseconds limit,
                                   const QString &timeoutText);
    // Whether the server ended the stream itself: over TLS only its
    // close_notify says so; a plain connection has no other end than TCP's.
    bool endedInOrder() const { return !tls_ || tls_->closeNotifyReceived(); }

    enum class Idle { open, closed, failed };
    // Looks, without waiting, whether a connection that sat idle can carry
    // the next request: still open, closed (or holding bytes nobody asked
    // for, so better replaced), or failed with `error`.
    Idle idleState(std::error_code &error);

    // Closes at once; operations under way end with their cancellation error.
    void close();

    // The TCP socket underneath, to connect it before startTls().
    asio::ip::tcp::socket &lowest();

private:
    std::optional<asio::ip::tcp::socket> plain_;
    std::unique_ptr<TlsStream> tls_;
    TlsPeer peer_;
};
