#include "tests/support/scripted_server.h"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/write.hpp>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>
#include <thread>

using asio::ip::tcp;

namespace {
constexpr auto kTuple = asio::experimental::as_tuple(asio::use_awaitable);
}

struct ScriptedServer::Impl
{
    struct Connection
    {
        std::string received;
        bool closedByClient = false;
        bool scriptEnded = false;
    };

    asio::io_context io;
    tcp::acceptor acceptor{io};
    std::thread thread;

    mutable std::mutex mutex;
    mutable std::condition_variable changed;
    std::deque<Script> scripts;
    std::vector<Connection> connections;

    template <typename F> void update(F &&f)
    {
        {
            std::lock_guard lock(mutex);
            f();
        }
        changed.notify_all();
    }

    asio::awaitable<void> acceptLoop()
    {
        while (true) {
            auto [error, socket] = co_await acceptor.async_accept(kTuple);
            if (error)
                co_return;
            Script script;
            int index = 0;
            update([&] {
                index = static_cast<int>(connections.size());
                connections.emplace_back();
                if (!scripts.empty()) {
                    script = std::move(scripts.front());
                    scripts.pop_front();
                } else {
                    script = {ScriptedServer::stall()};
                }
            });
            asio::co_spawn(io, play(std::move(socket), std::move(script), index), asio::detached);
        }
    }

    // Reads once; records what came. Returns false when the client closed
    // or the connection failed.
    asio::awaitable<bool> readOnce(tcp::socket &socket, int index, std::string &pending)
    {
        char buffer[65536];
        auto [error, count] = co_await socket.async_read_some(asio::buffer(buffer), kTuple);
        if (error) {
            update([&] { connections[index].closedByClient = true; });
            co_return false;
        }
        update([&] { connections[index].received.append(buffer, count); });
        pending.append(buffer, count);
        co_return true;
    }

    asio::awaitable<void> play(tcp::socket socket, Script script, int index)
    {
        std::string pending; // bytes read but not yet matched by a ReadRequest
        bool open = true;
        for (const Step &step : script) {
            if (!open)
                break;
            switch (step.kind) {
            case Step::Kind::ReadRequest: {
                std::size_t end;
                while ((end = pending.find("\r\n\r\n")) == std::string::npos) {
                    if (!co_await readOnce(socket, index, pending)) {
                        open = false;
                        break;
                    }
                }
                if (open)
                    pending.erase(0, end + 4);
                break;
            }
            case Step::Kind::Send: {
                // Batches of the repeated bytes, so "a million header lines"
                // costs a few large writes rather than a million small ones.
                std::string batch;
                std::size_t left = step.repeat;
                while (left > 0 && open) {
                    batch.clear();
                    while (left > 0 && batch.size() < 256 * 1024) {
                        batch += step.bytes;
                        --left;
                    }
                    auto [error, count] = co_await asio::async_write(socket, asio::buffer(batch), kTuple);
                    (void)count;
                    open = !error;
                }
                break;
            }
            case Step::Kind::Stall: {
                asio::steady_timer timer(io, step.duration);
                co_await timer.async_wait(kTuple);
                break;
            }
            case Step::Kind::Close: {
                std::error_code ignored;
                socket.shutdown(tcp::socket::shutdown_send, ignored);
                socket.close(ignored);
                open = false;
                break;
            }
            case Step::Kind::Reset: {
                std::error_code ignored;
                socket.set_option(asio::socket_base::linger(true, 0), ignored);
                socket.close(ignored);
                open = false;
                break;
            }
            }
        }
        update([&] { connections[index].scriptEnded = true; });
        // Keep listening so the test sees everything the client sends later
        // and when it closes.
        while (open && co_await readOnce(socket, index, pending)) { }
    }
};

ScriptedServer::ScriptedServer()
    : ScriptedServer(std::vector<Script>{})
{
}

ScriptedServer::ScriptedServer(std::vector<Script> scripts)
    : impl_(std::make_shared<Impl>())
{
    for (auto &script : scripts)
        impl_->scripts.push_back(std::move(script));
    tcp::endpoint endpoint(asio::ip::address_v4::loopback(), 0);
    impl_->acceptor.open(endpoint.protocol());
    impl_->acceptor.bind(endpoint);
    impl_->acceptor.listen();
    port_ = impl_->acceptor.local_endpoint().port();
    asio::co_spawn(impl_->io, impl_->acceptLoop(), asio::detached);
    impl_->thread = std::thread([impl = impl_] { impl->io.run(); });
}

ScriptedServer::~ScriptedServer()
{
    impl_->io.stop();
    impl_->thread.join();
}

void ScriptedServer::addScript(Script script)
{
    impl_->update([&] { impl_->scripts.push_back(std::move(script)); });
}

QString ScriptedServer::urlText(const QString &path) const
{
    return QStringLiteral("127.0.0.1:%1").arg(port_) + path;
}

int ScriptedServer::connectionCount() const
{
    std::lock_guard lock(impl_->mutex);
    return static_cast<int>(impl_->connections.size());
}

std::string ScriptedServer::received(int index) const
{
    std::lock_guard lock(impl_->mutex);
    if (index < 0 || index >= static_cast<int>(impl_->connections.size()))
        return {};
    return impl_->connections[index].received;
}

bool ScriptedServer::closedByClient(int index) const
{
    std::lock_guard lock(impl_->mutex);
    return index >= 0 && index < static_cast<int>(impl_->connections.size())
        && impl_->connections[index].closedByClient;
}

bool ScriptedServer::waitForConnections(int count, std::chrono::milliseconds limit) const
{
    std::unique_lock lock(impl_->mutex);
    return impl_->changed.wait_for(lock, limit, [&] { return static_cast<int>(impl_->connections.size()) >= count; });
}

bool ScriptedServer::waitForClientClose(int index, std::chrono::milliseconds limit) const
{
    std::unique_lock lock(impl_->mutex);
    return impl_->changed.wait_for(lock, limit, [&] {
        return index < static_cast<int>(impl_->connections.size()) && impl_->connections[index].closedByClient;
    });
}

bool ScriptedServer::waitForScriptEnd(int index, std::chrono::milliseconds limit) const
{
    std::unique_lock lock(impl_->mutex);
    return impl_->changed.wait_for(lock, limit, [&] {
        return index < static_cast<int>(impl_->connections.size()) && impl_->connections[index].scriptEnded;
    });
}

namespace {

sockaddr_in loopback(std::uint16_t port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

std::uint16_t boundPort(int fd)
{
    sockaddr_in address{};
    socklen_t length = sizeof address;
    if (::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length) != 0)
        throw std::runtime_error("getsockname failed");
    return ntohs(address.sin_port);
}

// Starts a connection and tells whether it completed within `limitMs`.
bool connectCompletes(int fd, std::uint16_t port, int limitMs)
{
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    const sockaddr_in address = loopback(port);
    if (::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0)
        return true;
    pollfd p{fd, POLLOUT, 0};
    return ::poll(&p, 1, limitMs) == 1;
}

} // namespace

UnansweredListener::UnansweredListener()
{
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_in address = loopback(0);
    if (listener_ < 0 || ::bind(listener_, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0
        || ::listen(listener_, 0) != 0)
        throw std::runtime_error("cannot listen on 127.0.0.1");
    port_ = boundPort(listener_);
    // Nobody accepts, so the queue fills after a connection or two; from
    // then on the kernel drops further SYNs and a connect just waits.
    for (int i = 0; i < 8; ++i) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (!connectCompletes(fd, port_, 200)) {
            ::close(fd);
            return;
        }
        fillers_.push_back(fd);
    }
    throw std::runtime_error("accept queue never filled");
}

UnansweredListener::~UnansweredListener()
{
    for (int fd : fillers_)
        ::close(fd);
    ::close(listener_);
}

QString UnansweredListener::urlText(const QString &path) const
{
    return QStringLiteral("127.0.0.1:%1").arg(port_) + path;
}

std::uint16_t closedPort()
{
    // Bind to get a free port, then close it: nothing listens there any more.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_in address = loopback(0);
    if (fd < 0 || ::bind(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0)
        throw std::runtime_error("cannot bind on 127.0.0.1");
    const std::uint16_t port = boundPort(fd);
    ::close(fd);
    return port;
}
