#include "net/timed_io.h"

#include "net/completion_token.h"
#include "net/failure_messages.h"
#include "net/net_failure.h"
#include "net/socket_error.h"

#include <asio/connect.hpp>
#include <asio/error.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/read.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/write.hpp>

namespace corvane {

namespace {

// Runs `operation` (an awaitable yielding a tuple whose first element is the
// error code) against a timer; returns the operation's tuple, or throws the
// time-out text when the timer wins. Both sides must use the tuple token (see
// net/completion_token.h) for the first to finish to decide.
template <typename Operation>
auto raceTimer(Operation operation, milliseconds limit, const QString &timeoutText)
    -> asio::awaitable<typename Operation::value_type>
{
    using namespace asio::experimental::awaitable_operators;
    if (limit <= milliseconds::zero())
        co_return co_await std::move(operation);
    asio::steady_timer timer(co_await asio::this_coro::executor, limit);
    auto outcome = co_await (std::move(operation) || timer.async_wait(kAwaitTuple));
    if (outcome.index() == 1)
        throw NetFailure(timeoutText, make_error_code(std::errc::timed_out));
    co_return std::get<0>(std::move(outcome));
}

void throwIfFailed(const std::error_code &error)
{
    if (error)
        throw NetFailure(socketErrorMessage(error), error);
}

} // namespace

asio::awaitable<void> connectWithin(asio::ip::tcp::socket &socket, const asio::ip::tcp::endpoint &endpoint,
                                    milliseconds limit)
{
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
    if (error == asio::error::eof)
        co_return 0;
    throwIfFailed(error);
    co_return count;
}

asio::awaitable<void> writeAllWithin(asio::ip::tcp::socket &socket, asio::const_buffer bytes, milliseconds limit,
                                     const QString &timeoutText)
{
    auto [error, count] = co_await raceTimer(asio::async_write(socket, bytes, kAwaitTuple), limit, timeoutText);
    (void)count;
    throwIfFailed(error);
}

} // namespace corvane
