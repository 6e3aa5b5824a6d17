#include "check/reference_probe.h"

#include "net/completion_token.h"
#include "net/host_lookup.h"
#include "net/timed_io.h"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/error.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>

#include <memory>
#include <system_error>
#include <vector>

namespace corvane {

namespace {

// What the attempts share with the probe that waits for them. The attempts
// hold it too, so it outlives an early answer until the last one has ended.
struct Attempts
{
    explicit Attempts(const asio::any_io_executor &executor)
        : wake(executor, asio::steady_timer::time_point::max())
    {
    }

    // Cancelled to wake the probe whenever an attempt ends.
    asio::steady_timer wake;
    std::vector<std::shared_ptr<asio::ip::tcp::socket>> sockets;
    int running = 0;
    bool reached = false;
};

asio::awaitable<void> attempt(std::shared_ptr<Attempts> attempts, std::shared_ptr<asio::ip::tcp::socket> socket,
                              ReferenceHost host, std::chrono::milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    try {
        // An address as written is used as it is, IPv6 too; a name is
        // looked up (an IPv4 address, as every check does).
        std::error_code notAnAddress;
        asio::ip::address address = asio::ip::make_address(host.host.toStdString(), notAnAddress);
        if (notAnAddress)
            address = co_await lookupHost(host.host.toStdString(), limit);
        const auto left
            = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left > std::chrono::milliseconds::zero()) {
            co_await connectWithin(*socket, asio::ip::tcp::endpoint(address, host.port), left);
            attempts->reached = true;
        }
    } catch (...) {
        // A refusal, a time-out, a name nobody knows, a socket the probe
        // closed: each means only that this host was not reached. Nothing
        // may leave a detached coroutine, or it would end the network loop.
    }
    --attempts->running;
    attempts->wake.cancel();
}

} // namespace

asio::awaitable<ReferenceReach> probeReferenceHosts(QList<ReferenceHost> hosts, std::chrono::milliseconds limit)
{
    if (hosts.isEmpty())
        co_return ReferenceReach::SomeReachable;
    if (hosts.size() > kMaxReferenceHosts)
        hosts.resize(kMaxReferenceHosts);

    const auto executor = co_await asio::this_coro::executor;
    auto attempts = std::make_shared<Attempts>(executor);
    for (const ReferenceHost &host : hosts) {
        auto socket = std::make_shared<asio::ip::tcp::socket>(executor);
        attempts->sockets.push_back(socket);
        ++attempts->running;
        asio::co_spawn(executor, attempt(attempts, std::move(socket), host, limit), asio::detached);
    }

    // Whatever ends the wait, the attempts still under way are dropped.
    struct CloseAll
    {
        Attempts &attempts;
        ~CloseAll()
        {
            for (const auto &socket : attempts.sockets) {
                std::error_code ignored;
                socket->close(ignored);
            }
        }
    } closeAll{*attempts};

    while (attempts->running > 0 && !attempts->reached) {
        co_await attempts->wake.async_wait(kAwaitTuple);
        if ((co_await asio::this_coro::cancellation_state).cancelled() != asio::cancellation_type::none)
            throw std::system_error(asio::error::operation_aborted);
    }
    co_return attempts->reached ? ReferenceReach::SomeReachable : ReferenceReach::NoneReachable;
}

} // namespace corvane
