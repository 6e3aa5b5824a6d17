// The endpoint on a loopback socket: what a scraper gets, and what a
// hostile client does not.
#include "check/monitor_set.h"
#include "metrics/metrics_endpoint.h"
#include "metrics/metrics_server.h"
#include "net/network_thread.h"
#include "tests/metrics/metrics_test_support.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

using namespace std::chrono_literals;

namespace {

// Port 0 lets the system pick a free port. The tests read the chosen one back from
// server_->port().
const asio::ip::tcp::endpoint loopbackAnyPort{asio::ip::make_address("127.0.0.1"), 0};

// The one monitor, "Shop", has success set. That is what the probe_success{monitor="Shop" checks
// find in the body.
std::shared_ptr<const MetricsSnapshot> oneMonitor()
{
    auto snapshot = std::make_shared<MetricsSnapshot>();
    snapshot->version = "1.0";
    MonitorFigures monitor;
    monitor.id = "shop";
    monitor.name = "Shop";
    monitor.url = "shop.example";
    monitor.success = true;
    snapshot->monitors.push_back(monitor);
    return snapshot;
}

class MetricsServerTest : public ::testing::Test
{
protected:
    // start's result must test false for the server to count as started. The snapshot is published
    // right after, before any test connects. An empty authorization means no login is asked.
    void startWith(MetricsServer::Limits limits = {}, std::string authorization = {})
    {
        server_ = std::make_unique<MetricsServer>(limits);
        ASSERT_FALSE(server_->start(loopbackAnyPort, std::move(authorization)));
        server_->publish(oneMonitor());
    }
    std::unique_ptr<MetricsServer> server_;
};

} // namespace

struct RequestCase
{
    const char *name;
    std::string request;
    std::string status;
};

class MetricsRequests : public MetricsServerTest, public ::testing::WithParamInterface<RequestCase>
{
};

// Each row gets a fresh server, and only the status line of the answer is compared.
TEST_P(MetricsRequests, GetTheirStatus)
{
    startWith();
    EXPECT_EQ(statusLine(httpExchange(server_->port(), GetParam().request)), GetParam().status);
}

// The rows show the query string is ignored when matching the path, and HEAD is served like GET.
// Only the exact path /metrics is found. Methods other than GET and HEAD get 405, and a line that
// is not a request line, or a header line without a colon, gets 400. An HTTP/1.0 request is still
// answered with an HTTP/1.1 status line.
INSTANTIATE_TEST_SUITE_P(
    Requests, MetricsRequests,
    ::testing::Values(
        RequestCase{"metrics", "GET /metrics HTTP/1.1\r\nHost: x\r\n\r\n", "HTTP/1.1 200 OK"},
        RequestCase{"with_query", "GET /metrics?x=1 HTTP/1.0\r\n\r\n", "HTTP/1.1 200 OK"},
        RequestCase{"head", "HEAD /metrics HTTP/1.1\r\n\r\n", "HTTP/1.1 200 OK"},
        RequestCase{"root", "GET / HTTP/1.1\r\n\r\n", "HTTP/1.1 404 Not Found"},
        RequestCase{"other_path", "GET /metrics/x HTTP/1.1\r\n\r\n", "HTTP/1.1 404 Not Found"},
        RequestCase{"post", "POST /metrics HTTP/1.1\r\nContent-Length: 0\r\n\r\n", "HTTP/1.1 405 Method Not Allowed"},
        RequestCase{"delete", "DELETE /metrics HTTP/1.1\r\n\r\n", "HTTP/1.1 405 Method Not Allowed"},
        RequestCase{"garbage", "hello\r\n\r\n", "HTTP/1.1 400 Bad Request"},
        RequestCase{"bad_header", "GET /metrics HTTP/1.1\r\nno colon\r\n\r\n", "HTTP/1.1 400 Bad Request"}),
    [](const auto &row) { return std::string(row.param.name); });

// Without an Accept header, the answer is Prometheus text 0.0.4. Asking for OpenMetrics changes
// both the Content-Type and the body, which must end with the "# EOF" line.
TEST_F(MetricsServerTest, AnswersInTheFormatAskedFor)
{
    startWith();
    const std::string text = getMetrics(server_->port());
    EXPECT_NE(text.find("Content-Type: text/plain; version=0.0.4"), std::string::npos);
    EXPECT_NE(bodyOf(text).find("probe_success{monitor=\"Shop\""), std::string::npos);
    const std::string open = getMetrics(server_->port(), "Accept: application/openmetrics-text; version=1.0.0\r\n");
    EXPECT_NE(open.find("Content-Type: application/openmetrics-text; version=1.0.0"), std::string::npos);
    EXPECT_TRUE(bodyOf(open).ends_with("# EOF\n"));
}

TEST_F(MetricsServerTest, ARequestOverEightKilobytesIsRefused)
{
    startWith();
    // A request line of a megabyte: refused once 8 KiB are in, without
    // waiting for the rest.
    const std::string huge = "GET /" + std::string(1 << 20, 'a') + " HTTP/1.1\r\n\r\n";
    const auto started = std::chrono::steady_clock::now();
    const std::string answer = httpExchange(server_->port(), huge);
    // The three-second bound shows the refusal came early, not after the megabyte was read.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 3s);
    // The answer may be lost to the reset of the unread rest; either way
    // nothing was served.
    EXPECT_EQ(answer.find("200 OK"), std::string::npos);
    if (!answer.empty()) {
        EXPECT_EQ(statusLine(answer), "HTTP/1.1 431 Request Header Fields Too Large");
    }
    // Headers just under the bound still get their answer.
    const std::string big = "GET /metrics HTTP/1.1\r\nX-Pad: " + std::string(8000, 'b') + "\r\n\r\n";
    EXPECT_EQ(statusLine(httpExchange(server_->port(), big)), "HTTP/1.1 200 OK");
}

TEST_F(MetricsServerTest, ASilentClientIsDropped)
{
    // A client silent for 300 ms is dropped.
    startWith({.silentClient = 300ms});
    asio::io_context io;
    asio::ip::tcp::socket slow(io);
    slow.connect({asio::ip::make_address("127.0.0.1"), server_->port()});
    // Slowloris: a byte now and then, never the end of the request.
    asio::write(slow, asio::buffer(std::string("GET /metrics HTTP/1.1\r\n")));
    const auto started = std::chrono::steady_clock::now();
    std::error_code error;
    // Twenty writes 50 ms apart trickle on for about a second, well past the 300 ms limit. The
    // loop ends early once a write fails because the server has closed.
    for (int i = 0; i < 20 && !error; ++i) {
        std::this_thread::sleep_for(50ms);
        asio::write(slow, asio::buffer(std::string("X")), error);
    }
    char byte = 0;
    // A read that ends in an error rather than a byte shows the server closed the connection.
    slow.read_some(asio::buffer(&byte, 1), error);
    EXPECT_TRUE(error);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 3s);
    // The endpoint still serves the next scraper.
    EXPECT_EQ(statusLine(getMetrics(server_->port())), "HTTP/1.1 200 OK");
}

TEST_F(MetricsServerTest, AHundredConnectionsHoldSixteenAtMost)
{
    // The silence limit is one second here, long enough that the held connections are still open
    // when counted.
    startWith({.silentClient = 1000ms});
    asio::io_context io;
    std::vector<asio::ip::tcp::socket> sockets;
    for (int i = 0; i < 100; ++i) {
        sockets.emplace_back(io);
        sockets.back().connect({asio::ip::make_address("127.0.0.1"), server_->port()});
    }
    // Gives the server time to accept what it will before the count is read.
    std::this_thread::sleep_for(200ms);
    EXPECT_LE(server_->connections(), 16);
    EXPECT_GT(server_->connections(), 0);
    // Once the silent ones are dropped, a scrape goes through again.
    sockets.clear();
    // 1200 ms is past the 1000 ms silence limit, so every held connection has been closed and a
    // new one can be taken.
    std::this_thread::sleep_for(1200ms);
    EXPECT_EQ(statusLine(getMetrics(server_->port())), "HTTP/1.1 200 OK");
}

struct LoginCase
{
    const char *name;
    std::string header;
    std::string status;
};

class MetricsLogin : public MetricsServerTest, public ::testing::WithParamInterface<LoginCase>
{
};

TEST_P(MetricsLogin, OnlyTheRightPasswordIsServed)
{
    startWith({}, "Basic cHJvbTpzZWNyZXQ="); // prom:secret
    const std::string answer = getMetrics(server_->port(), GetParam().header);
    EXPECT_EQ(statusLine(answer), GetParam().status);
    // A refusal must carry the Basic challenge and no metrics text.
    if (GetParam().status.ends_with("401 Unauthorized")) {
        EXPECT_NE(answer.find("WWW-Authenticate: Basic realm=\"Corvane\""), std::string::npos);
        EXPECT_EQ(answer.find("probe_success"), std::string::npos);
    }
}

// The header name matches regardless of case, and spaces after the colon are skipped. A value that
// is only the beginning of the expected one is refused, so the whole value is compared.
INSTANTIATE_TEST_SUITE_P(
    Logins, MetricsLogin,
    ::testing::Values(
        LoginCase{"right", "Authorization: Basic cHJvbTpzZWNyZXQ=\r\n", "HTTP/1.1 200 OK"},
        LoginCase{"header_case", "authorization:   Basic cHJvbTpzZWNyZXQ=\r\n", "HTTP/1.1 200 OK"},
        LoginCase{"none", "", "HTTP/1.1 401 Unauthorized"},
        LoginCase{"wrong_password", "Authorization: Basic cHJvbTp3cm9uZw==\r\n", "HTTP/1.1 401 Unauthorized"},
        LoginCase{"prefix_only", "Authorization: Basic cHJvbTpzZWNyZXQ\r\n", "HTTP/1.1 401 Unauthorized"}),
    [](const auto &row) { return std::string(row.param.name); });

class MetricsEndpointTest : public ::testing::Test
{
protected:
    // Binds port 0 on all interfaces to learn a free port. The acceptor closes on return, so
    // configure can bind that port itself.
    static QString anyAddressFreePort()
    {
        asio::io_context io;
        asio::ip::tcp::acceptor acceptor(io, {asio::ip::make_address("0.0.0.0"), 0});
        return QStringLiteral("0.0.0.0:%1").arg(acceptor.local_endpoint().port());
    }
    // Members are built in order, so the network thread exists before monitors_ and endpoint_ use
    // it.
    NetworkThread network_;
    TestDir dir_;
    MonitorSet monitors_{network_, dir_.file("c.ini"), dir_.file("corvane")};
    MetricsEndpoint endpoint_{monitors_, {}};
    // The destructor body runs before any member is destroyed, so the network thread gets 500 ms
    // to stop while monitors_ and endpoint_ still exist.
    ~MetricsEndpointTest() override { network_.shutdown(std::chrono::milliseconds(500)); }
};

TEST_F(MetricsEndpointTest, AnAddressBeyondLoopbackWithoutLoginDoesNotOpen)
{
    // Address first, then an empty second field, then user and password, both empty here.
    const MetricsEndpoint::Outcome outcome = endpoint_.configure({anyAddressFreePort(), {}, {}, {}});
    EXPECT_FALSE(outcome.open);
    // A port of 0 means nothing was opened.
    EXPECT_EQ(endpoint_.port(), 0);
    EXPECT_TRUE(outcome.message.contains(QStringLiteral("needs MetricsUser")));
}

TEST_F(MetricsEndpointTest, WithALoginItOpensThere)
{
    const MetricsEndpoint::Outcome outcome
        = endpoint_.configure({anyAddressFreePort(), {}, QStringLiteral("prom"), QStringLiteral("secret")});
    EXPECT_TRUE(outcome.open);
    ASSERT_NE(endpoint_.port(), 0);
    // Bound to all interfaces, the endpoint is reached on 127.0.0.1. With no Authorization header
    // sent, it answers 401.
    EXPECT_EQ(statusLine(getMetrics(endpoint_.port())), "HTTP/1.1 401 Unauthorized");
}

TEST_F(MetricsEndpointTest, ABadAddressIsNamed)
{
    const MetricsEndpoint::Outcome outcome = endpoint_.configure({QStringLiteral("localhost:9595"), {}, {}, {}});
    EXPECT_FALSE(outcome.open);
    EXPECT_TRUE(outcome.message.contains(QStringLiteral("numeric address")));
    // An empty configuration opens nothing and reports no message.
    EXPECT_TRUE(endpoint_.configure({}).message.isEmpty());
}
