#pragma once
// AcceptLoop: what every scripted test server shares. It listens on a
// loopback address (port 0 by default, so tests never collide), runs its own
// io_context on its own thread, and hands each accepted connection to a
// session coroutine together with its index (0 for the first one). Beside
// that it keeps one record per connection, a `Connection` of the server's own
// kind, under a lock, so the test thread can read what a session noted and
// wait for it to change.
//
// Destroying the loop stops its thread first; sessions still under way are
// then dropped without running further.
#include "net/completion_token.h"

#include <asio/awaitable.hpp>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

template <typename Connection> class AcceptLoop
{
public:
    using Session = std::function<asio::awaitable<void>(asio::ip::tcp::socket socket, std::size_t index)>;
    // Runs under the lock as a connection is accepted, before its session
    // starts, so whatever it hands the new record is taken in accept order.
    using Welcome = std::function<void(Connection &connection)>;

    // Binds and listens at once, so port() is known before start(). Throws
    // std::system_error when it cannot bind.
    explicit AcceptLoop(const std::string &address = "127.0.0.1", std::uint16_t port = 0)
    {
        const asio::ip::tcp::endpoint endpoint(asio::ip::make_address(address), port);
        acceptor_.open(endpoint.protocol());
        acceptor_.set_option(asio::ip::tcp::acceptor::reuse_address(true));
        acceptor_.bind(endpoint);
        acceptor_.listen();
        port_ = acceptor_.local_endpoint().port();
    }

    ~AcceptLoop()
    {
        io_.stop();
        if (thread_.joinable())
            thread_.join();
    }

    AcceptLoop(const AcceptLoop &) = delete;
    AcceptLoop &operator=(const AcceptLoop &) = delete;

    // Starts accepting; call once.
    void start(Session session, Welcome welcome = {})
    {
        session_ = std::move(session);
        welcome_ = std::move(welcome);
        asio::co_spawn(io_, accept(), asio::detached);
        thread_ = std::thread([this] { io_.run(); });
    }

    asio::io_context &io() { return io_; }
    std::uint16_t port() const { return port_; }

    // Runs `change` on connection `index` under the lock and wakes waiters.
    template <typename Change> void update(std::size_t index, Change &&change)
    {
        {
            std::lock_guard lock(mutex_);
            change(connections_[index]);
        }
        changed_.notify_all();
    }

    // Runs `change` under the lock, for state of the server's own that
    // welcome() reads.
    template <typename Change> void underLock(Change &&change)
    {
        {
            std::lock_guard lock(mutex_);
            change();
        }
        changed_.notify_all();
    }

    int connectionCount() const
    {
        std::lock_guard lock(mutex_);
        return static_cast<int>(connections_.size());
    }

    // `get` applied to connection `index`, or a default value when no such
    // connection was accepted.
    template <typename Get> auto read(int index, Get get) const -> decltype(get(std::declval<const Connection &>()))
    {
        std::lock_guard lock(mutex_);
        const Connection *connection = find(index);
        if (connection == nullptr)
            return {};
        return get(*connection);
    }

    // Waits (at most `limit`) until `count` connections were accepted.
    bool waitForConnections(int count, std::chrono::milliseconds limit) const
    {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, limit, [&] { return static_cast<int>(connections_.size()) >= count; });
    }

    // Waits (at most `limit`) until connection `index` was accepted and
    // `done` holds for it.
    template <typename Done> bool waitFor(int index, Done done, std::chrono::milliseconds limit) const
    {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, limit, [&] {
            const Connection *connection = find(index);
            return connection != nullptr && done(*connection);
        });
    }

private:
    // Tests number connections with int; this is where that meets the vector.
    // Only under the lock.
    const Connection *find(int index) const
    {
        if (index < 0)
            return nullptr;
        const auto slot = static_cast<std::size_t>(index);
        return slot < connections_.size() ? &connections_[slot] : nullptr;
    }

    asio::awaitable<void> accept()
    {
        for (;;) {
            auto [error, socket] = co_await acceptor_.async_accept(corvane::kAwaitTuple);
            if (error)
                co_return;
            std::size_t index = 0;
            underLock([&] {
                index = connections_.size();
                connections_.emplace_back();
                if (welcome_)
                    welcome_(connections_.back());
            });
            asio::co_spawn(io_, session_(std::move(socket), index), asio::detached);
        }
    }

    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::vector<Connection> connections_;
    // Declared before the io_context, which destroys the sessions' frames:
    // whatever a session took from these outlives it.
    Session session_;
    Welcome welcome_;
    asio::io_context io_;
    asio::ip::tcp::acceptor acceptor_{io_};
    std::uint16_t port_ = 0;
    std::thread thread_;
};
