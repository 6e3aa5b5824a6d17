#pragma once

// The one completion token for every Asio operation that we co_await.
//
// as_tuple hands an operation's error code back as part of its result instead
// of throwing it. That is what makes `a || b` usable for time limits: the
// operator waits for the first side that succeeds and treats an exception as
// failing, so with a throwing token a refused connect would stay hidden until
// the timer fired. With this one both sides complete with their error code and
// the first to finish decides. The caller checks the code itself.

#include <asio/experimental/as_tuple.hpp>
#include <asio/use_awaitable.hpp>

namespace corvane {

inline constexpr auto kAwaitTuple = asio::experimental::as_tuple(asio::use_awaitable);

} // namespace corvane
