// How long a scrape of the /metrics endpoint takes with many monitors: the
// endpoint's thread renders the published snapshot while a client on
// loopback reads the whole answer, in both formats. It also prints what the
// program's own thread spends making a snapshot of a MonitorSet that size.
//
// Usage: metrics_benchmark [<monitors>] [<scrapes>]   (default: 5000 50)
#include "check/monitor_set.h"
#include "metrics/metrics_collector.h"
#include "metrics/metrics_server.h"
#include "net/network_thread.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <asio/connect.hpp>
#include <asio/write.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Converts a steady-clock span to fractional milliseconds, so sub-millisecond scrapes still show
// in the report.
double milliseconds(Clock::duration span)
{
    return std::chrono::duration<double, std::milli>(span).count();
}

// Builds the snapshot that the server publishes, with no MonitorSet behind it, so the scrape
// timing covers only rendering and transfer.
std::shared_ptr<const MetricsSnapshot> syntheticSnapshot(int count)
{
    auto snapshot = std::make_shared<MetricsSnapshot>();
    snapshot->version = "1.0";
    snapshot->fixedLabels = {{"location", "fra1"}};
    for (int i = 0; i < count; ++i) {
        MonitorFigures monitor;
        monitor.id = "m" + std::to_string(i);
        // The name holds double quotes, so rendered label values need escaping and the benchmark
        // pays for it.
        monitor.name = "Shop \"" + std::to_string(i) + "\" front end";
        monitor.url = "https://shop" + std::to_string(i) + ".example.org/health/logo.gif";
        // Every tenth monitor is Down and unsuccessful, e.g. ids m0, m10, m20; with 5000 monitors,
        // 500 are down.
        monitor.state = i % 10 == 0 ? MonitorStateFigure::Down : MonitorStateFigure::Up;
        monitor.success = i % 10 != 0;
        monitor.durationSeconds = 0.123;
        monitor.httpStatus = 200;
        monitor.certificateExpiry = 1800000000 + i;
        monitor.lastCheckSeconds = 1790000000.25 + i;
        monitor.checks = {1000, 12, 0, 3};
        monitor.notices = {{"mail", "delivered", 4}};
        snapshot->monitors.push_back(monitor);
    }
    return snapshot;
}

// Opens a fresh loopback connection per scrape and returns how many bytes came back, headers
// included.
std::size_t scrape(unsigned short port, const std::string &accept)
{
    asio::io_context io;
    asio::ip::tcp::socket socket(io);
    socket.connect({asio::ip::make_address("127.0.0.1"), port});
    const std::string request = "GET /metrics HTTP/1.1\r\nHost: 127.0.0.1\r\nAccept: " + accept + "\r\n\r\n";
    asio::write(socket, asio::buffer(request));
    std::vector<char> buffer(1 << 16);
    std::size_t total = 0;
    std::error_code error;
    // Reading stops at the first error, which includes the server closing the connection, so the
    // whole answer is counted; read_some adds 0 on that last call.
    while (!error)
        total += socket.read_some(asio::buffer(buffer), error);
    return total;
}

// Takes the times by value and sorts them, so indices give order statistics: with 50 scrapes the
// median is times[25], p90 is times[45] and max is the last.
void report(const char *what, std::vector<double> times, std::size_t bytes)
{
    std::sort(times.begin(), times.end());
    std::printf("%-28s median %7.2f ms   p90 %7.2f ms   max %7.2f ms   %8zu bytes\n", what, times[times.size() / 2],
                times[times.size() * 9 / 10], times.back(), bytes);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    // atoi yields 0 for a non-numeric argument, giving an empty snapshot or no scrapes.
    const int count = argc > 1 ? std::atoi(argv[1]) : 5000;
    const int scrapes = argc > 2 ? std::atoi(argv[2]) : 50;

    MetricsServer server;
    // Port 0 lets the system choose a free port, which server.port() then reports; a truthy result
    // from start means it could not listen.
    if (server.start({asio::ip::make_address("127.0.0.1"), 0}, {})) {
        std::fprintf(stderr, "cannot listen on loopback\n");
        return 1;
    }
    // Published once before any scrape, so every scrape renders the same snapshot.
    server.publish(syntheticSnapshot(count));
    std::printf("%d monitors, %d scrapes each, over loopback (goal: under 50 ms)\n", count, scrapes);
    for (const auto &[name, accept] : {std::pair{"text format 0.0.4", "text/plain;version=0.0.4"},
                                       std::pair{"OpenMetrics 1.0.0", "application/openmetrics-text;version=1.0.0"}}) {
        std::vector<double> times;
        std::size_t bytes = 0;
        for (int i = 0; i < scrapes; ++i) {
            const Clock::time_point start = Clock::now();
            // Only the last scrape's size is kept; every scrape of one format gets the same
            // snapshot.
            bytes = scrape(server.port(), accept);
            times.push_back(milliseconds(Clock::now() - start));
        }
        report(name, times, bytes);
    }
    server.stop();

    // The program's side: a snapshot of a real MonitorSet of that size.
    QTemporaryDir dir;
    NetworkThread network;
    {
        MonitorSet monitors(network, dir.filePath(QStringLiteral("c.ini")), dir.filePath(QStringLiteral("corvane")));
        // Capped at MonitorSet::maxMonitors, so a larger count measures a smaller set than the
        // scrapes did.
        for (int i = 0; i < std::min(count, MonitorSet::maxMonitors); ++i) {
            MonitorSettings settings;
            settings.id = QStringLiteral("m%1").arg(i);
            settings.name = QStringLiteral("Shop %1").arg(i);
            settings.url = QStringLiteral("shop%1.example.org/logo.gif").arg(i);
            monitors.add(settings);
        }
        MetricsCollector collector(monitors, {});
        std::vector<double> times;
        for (int i = 0; i < scrapes; ++i) {
            const Clock::time_point start = Clock::now();
            const auto snapshot = collector.snapshot();
            times.push_back(milliseconds(Clock::now() - start));
        }
        report("snapshot on the main thread", times, 0);
        // Shuts the network thread down, bounded at 500 ms, and abandons pending checks before the
        // block ends and the MonitorSet is destroyed ahead of the NetworkThread it was built with.
        network.shutdown(std::chrono::milliseconds(500));
        monitors.abandonChecks();
    }
    return 0;
}
