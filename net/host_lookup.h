#pragma once
// Turning a host name into the IPv4 address to connect to. "LOCALHOST" in
// any letter case is 127.0.0.1, and a host written as numbers is read by
// numeric_host.h (four decimal numbers, or refused), without asking anyone;
// any other name goes to the system's resolver and its first IPv4 address
// is used.
//
// The resolver cannot be interrupted: a name server that never answers
// holds getaddrinfo() for as long as the system's own retries take. So each
// lookup runs on a thread of its own, the caller waits for it only within
// its limit, and a lookup that outlives its caller is abandoned to finish
// alone. Only a few lookups run at once, abandoned ones included; a lookup
// beyond them waits its turn, first come first served, and that wait counts
// against its own limit. So many monitors whose checks start together never
// fail for want of a thread, and a silent name server never costs more than
// a few of them.
#include <asio/awaitable.hpp>
#include <asio/ip/address_v4.hpp>

#include <QString>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace corvane {

// How many lookups may run at once, those abandoned by their callers included.
inline constexpr int kMaxLookupsRunning = 4;

// The address a host names without a lookup, if it names one that way.
std::optional<asio::ip::address_v4> literalAddress(std::string_view host);

// The address for `host`. An empty host or one the resolver does not know
// fails with 11001 "Host not found."; a host written as numbers that is no
// IPv4 address fails with its own message; a lookup still unanswered after
// `limit` (its wait for a turn included; zero or less is no limit) fails
// with `timeoutText` and std::errc::timed_out; a cancelled one with
// operation_aborted; any other resolver error fails with its socket error
// message (NetFailure).
asio::awaitable<asio::ip::address_v4> lookupHost(std::string host,
                                                 std::chrono::milliseconds limit = std::chrono::seconds(120),
                                                 QString timeoutText = QString());

// How many lookups are running now, on behalf of a caller or abandoned.
int lookupsRunning();
// How many lookups wait for their turn.
int lookupsWaiting();

} // namespace corvane
