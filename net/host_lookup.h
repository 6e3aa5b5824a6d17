#pragma once
// Turning a host name into the IPv4 address to connect to. "LOCALHOST" in
// any letter case is 127.0.0.1 and four dot-separated whole numbers from 0
// to 255 are used as they stand, read as decimal whatever their leading
// zeros, without asking anyone; any other name goes
// to the system's resolver through Asio, on the network thread, and its
// first IPv4 address is used.
#include <asio/awaitable.hpp>
#include <asio/ip/address_v4.hpp>

#include <optional>
#include <string>
#include <string_view>

namespace corvane {

// The address a host names without a lookup, if it names one that way.
std::optional<asio::ip::address_v4> literalAddress(std::string_view host);

// The address for `host`. An empty host or one the resolver does not know
// fails with 11001 "Host not found."; any other resolver error fails with its
// socket error message (NetFailure).
asio::awaitable<asio::ip::address_v4> lookupHost(std::string host);

} // namespace corvane
