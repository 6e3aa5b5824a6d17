#pragma once
// raceTimer: an awaited operation against a time limit, for the plain socket
// helpers (timed_io.cpp) and the TLS stream alike.
#include "net/completion_token.h"
#include "net/net_failure.h"

#include <QString>

#include <asio/awaitable.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>

#include <chrono>
#include <system_error>
#include <utility>
#include <variant>

namespace corvane {

// Runs `operation` (an awaitable made with kAwaitTuple, so that it yields a
// tuple whose first element is the error code) against a timer. Returns the
// operation's tuple when it finishes first, whether it failed or not; throws
// NetFailure(timeoutText, timeoutKind) when the timer does. A limit of zero or
// less means no limit.
template <typename Operation>
auto raceTimer(Operation operation, std::chrono::milliseconds limit, const QString &timeoutText,
               std::error_code timeoutKind = make_error_code(std::errc::timed_out))
    -> asio::awaitable<typename Operation::value_type>
{
    using namespace asio::experimental::awaitable_operators;
    if (limit <= std::chrono::milliseconds::zero())
        co_return co_await std::move(operation);
    asio::steady_timer timer(co_await asio::this_coro::executor, limit);
    auto outcome = co_await (std::move(operation) || timer.async_wait(kAwaitTuple));
    if (outcome.index() == 1)
        throw NetFailure(timeoutText, timeoutKind);
    co_return std::get<0>(std::move(outcome));
}

} // namespace corvane
