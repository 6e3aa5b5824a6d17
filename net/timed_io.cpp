/*
 * Puts a time limit on the socket operations. Each function awaits one Asio operation through
 * raceTimer(), which throws on a timeout. Any error code the operation returns then becomes a
 * NetFailure carrying the socket error message and the code itself.
 */
#include "net/timed_io.h"

#include "net/completion_token.h"
#include "net/failure_messages.h"
#include "net/net_failure.h"
#include "net/race_timer.h"
#include "net/socket_error.h"

#include <asio/connect.hpp>
#include <asio/error.hpp>
#include <asio/read.hpp>
#include <asio/write.hpp>

namespace corvane {

namespace {

// The error is kept as the NetFailure's code so that callers can decide by it. An empty code means
// success and throws nothing.
void throwIfFailed(const std::error_code &error)
{
    if (error)
        throw NetFailure(socketErrorMessage(error), error);
}

} // namespace

asio::awaitable<void> connectWithin(asio::ip::tcp::socket &socket, const asio::ip::tcp::endpoint &endpoint,
                                    milliseconds limit)
{
    // Connecting always uses the fixed connect time-out text. Reading and writing take theirs from
    // the caller.
    auto [error]
        = co_await raceTimer(socket.async_connect(endpoint, kAwaitTuple), limit, FailureMessages::connectTimedOut());
    throwIfFailed(error);
    // The probe sends small requests and waits for each answer, so Nagle's
    // delay would only add latency.
    socket.set_option(asio::ip::tcp::no_delay(true), error);
}

asio::awaitable<std::size_t> readSomeWithin(asio::ip::tcp::socket &socket, asio::mutable_buffer buffer,
                                            milliseconds limit, const QString &timeoutText)
{
    auto [error, count] = co_await raceTimer(socket.async_read_some(buffer, kAwaitTuple), limit, timeoutText);
    // An orderly close by the peer is reported as zero bytes, not as a failure.
    if (error == asio::error::eof)
        co_return 0;
    throwIfFailed(error);
    co_return count;
}

asio::awaitable<void> writeAllWithin(asio::ip::tcp::socket &socket, asio::const_buffer bytes, milliseconds limit,
                                     const QString &timeoutText)
{
    // async_write keeps writing until every byte is sent or an error occurs, so the returned count
    // is not needed.
    auto [error, count] = co_await raceTimer(asio::async_write(socket, bytes, kAwaitTuple), limit, timeoutText);
    (void)count;
    throwIfFailed(error);
}

} // namespace corvane
