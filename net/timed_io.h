#pragma once
// Socket operations with a time limit, for coroutines on the network thread.
// Each one fails with a NetFailure: the given time-out text and
// std::errc::timed_out when the limit passes first, the socket error message
// (see socket_error.h) and the system's code otherwise. A limit of zero or
// less means no limit.
#include <asio/awaitable.hpp>
#include <asio/buffer.hpp>
#include <asio/ip/tcp.hpp>

#include <QString>

#include <chrono>
#include <cstddef>

using std::chrono::milliseconds;

namespace corvane {

// Connects `socket` to `endpoint`. Time-out text: "Connect timed out.".
asio::awaitable<void> connectWithin(asio::ip::tcp::socket &socket, const asio::ip::tcp::endpoint &endpoint,
                                    milliseconds limit);

// Waits for some bytes. Returns how many came, 0 when the peer closed the
// connection in order.
asio::awaitable<std::size_t> readSomeWithin(asio::ip::tcp::socket &socket, asio::mutable_buffer buffer,
                                            milliseconds limit, const QString &timeoutText);

// Writes all of `bytes`.
asio::awaitable<void> writeAllWithin(asio::ip::tcp::socket &socket, asio::const_buffer bytes, milliseconds limit,
                                     const QString &timeoutText);

} // namespace corvane
