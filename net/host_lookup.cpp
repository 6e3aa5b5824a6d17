#include "net/host_lookup.h"

#include "net/completion_token.h"
#include "net/net_failure.h"
#include "net/socket_error.h"

#include <asio/ip/tcp.hpp>
#include <asio/this_coro.hpp>

#include <charconv>

namespace corvane {

namespace {

bool isLocalhost(std::string_view host)
{
    constexpr std::string_view name = "localhost";
    if (host.size() != name.size())
        return false;
    for (std::size_t i = 0; i < name.size(); ++i) {
        if ((host[i] | 0x20) != name[i])
            return false;
    }
    return true;
}

} // namespace

std::optional<asio::ip::address_v4> literalAddress(std::string_view host)
{
    if (isLocalhost(host))
        return asio::ip::address_v4::loopback();
    asio::ip::address_v4::bytes_type bytes{};
    std::size_t part = 0;
    while (true) {
        const std::size_t dot = host.find('.');
        const std::string_view number = host.substr(0, dot);
        if (number.empty() || part == 4)
            return std::nullopt;
        // Read as decimal whatever its length: the resolver would take
        // "0010" as octal 8 and send us to another host. from_chars reads
        // any count of leading zeros and fails on overflow.
        unsigned value = 0;
        const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
        if (error != std::errc() || end != number.data() + number.size() || value > 255)
            return std::nullopt;
        bytes[part++] = static_cast<unsigned char>(value);
        if (dot == std::string_view::npos)
            break;
        host.remove_prefix(dot + 1);
    }
    if (part != 4)
        return std::nullopt;
    return asio::ip::address_v4(bytes);
}

asio::awaitable<asio::ip::address_v4> lookupHost(std::string host)
{
    if (const auto literal = literalAddress(host))
        co_return *literal;
    if (host.empty())
        throw NetFailure(hostNotFoundMessage(), asio::error::host_not_found);
    asio::ip::tcp::resolver resolver(co_await asio::this_coro::executor);
    auto [error, results] = co_await resolver.async_resolve(asio::ip::tcp::v4(), host, "", kAwaitTuple);
    if (error)
        throw NetFailure(socketErrorMessage(error), error);
    if (results.empty())
        throw NetFailure(hostNotFoundMessage(), asio::error::host_not_found);
    co_return results.begin()->endpoint().address().to_v4();
}

} // namespace corvane
