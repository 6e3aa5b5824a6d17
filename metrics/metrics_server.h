#pragma once
// MetricsServer: the /metrics endpoint. A small HTTP/1.1 listener on a
// thread and io_context of its own, so a scraper (or a hostile client) never
// competes with the checks for the network thread, and a scrape never waits
// for them: it renders the snapshot last published.
//
// Each connection carries one request and is closed after the answer. What
// a client controls is bounded: the request's size, the time it may take to
// send it, and the connections open at once; a client past a bound is
// answered with an error or dropped.
#include "metrics/metrics_snapshot.h"

#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>

class MetricsServer
{
public:
    struct Limits
    {
        // The request line and headers together.
        std::size_t maxRequestBytes = 8192;
        // From the connection to the request's last header line, and again
        // for the answer to be taken.
        std::chrono::milliseconds silentClient{5000};
        int maxConnections = 16;
    };

    explicit MetricsServer(Limits limits);
    MetricsServer();
    ~MetricsServer();
    MetricsServer(const MetricsServer &) = delete;
    MetricsServer &operator=(const MetricsServer &) = delete;

    // Listens on `endpoint`; every request must then carry `authorization`
    // (the whole header value, "Basic …") unless it is empty. Returns the
    // system's error when the address cannot be bound.
    std::error_code start(const asio::ip::tcp::endpoint &endpoint, std::string authorization);
    // The bound port (the one picked when port 0 was asked for); 0 when not
    // listening.
    unsigned short port() const { return port_; }
    bool listening() const { return port_ != 0; }

    // From any thread: the next scrapes serve `snapshot`.
    void publish(std::shared_ptr<const MetricsSnapshot> snapshot);

    // Closes the listener and every connection, and joins the thread.
    void stop();

    // Connections open now (for tests and the benchmark).
    int connections() const { return connections_.load(); }

    // The answer to one request, as the wire carries it; for the benchmark
    // and the tests that need no socket.
    std::string answer(std::string_view request) const;

private:
    class Connection;
    void acceptNext();

    Limits limits_;
    // Before the context: its connections count themselves out as it goes.
    std::atomic<int> connections_{0};
    // Made anew at each start, so a stop drops every handler and connection.
    std::unique_ptr<asio::io_context> io_;
    std::unique_ptr<asio::ip::tcp::acceptor> acceptor_;
    std::thread thread_;
    std::string authorization_;
    unsigned short port_ = 0;
    mutable std::mutex snapshotMutex_;
    std::shared_ptr<const MetricsSnapshot> snapshot_;
};
