#pragma once
// PortProbe: the check of a "tcp://host:port" address (a TCP connection
// opens, and is closed at once) or a "tls://host:port" one (a verified TLS
// handshake completes over it). It looks the host up, connects and shakes
// hands exactly as the HTTP probe does, within the same limits and the
// check's deadline, and fails with the same texts.
//
// One PortProbe serves one check, on the network thread.
#include "check/http_probe_client.h"
#include "net/tls_client_context.h"
#include "net/tls_stream.h"

#include <asio/awaitable.hpp>
#include <asio/ip/tcp.hpp>

#include <QString>

#include <chrono>
#include <memory>
#include <optional>

class PortProbe
{
public:
    // `tls` is taken (shared on the network thread) at the first tls:// check.
    PortProbe(const ProbeLimits &limits, std::chrono::steady_clock::time_point deadline,
              std::shared_ptr<TlsClientContext> &tls);
    ~PortProbe();
    PortProbe(const PortProbe &) = delete;
    PortProbe &operator=(const PortProbe &) = delete;

    // Checks `urlText`, an address that isPortCheckAddress(); a failure
    // throws NetFailure. The result is a success with `connected` set and,
    // for TLS, what the handshake learned; its `elapsed` is left to the caller.
    asio::awaitable<ProbeResult> run(const QString &urlText);

    // Ends TLS in order (close_notify), waiting only briefly for the
    // server's own, and closes the connection. Never fails.
    asio::awaitable<void> goodbye();

    // Closes at once; a wait under way ends with its cancellation error.
    void cancel();

private:
    const ProbeLimits &limits_;
    std::chrono::steady_clock::time_point deadline_;
    std::shared_ptr<TlsClientContext> &tlsContext_;
    std::optional<asio::ip::tcp::socket> socket_;
    std::unique_ptr<TlsStream> tls_;
    bool shookHands_ = false;
    bool cancelled_ = false;
};
