/*
 * A small HTTP/1.1 server on its own thread that serves /metrics to GET and HEAD and answers other
 * requests with an error status. start opens the acceptor and runs a single-thread io_context;
 * each accepted socket within maxConnections becomes a Connection that reads one header block,
 * sends what answer() returns and closes. publish stores snapshots from the program's thread under
 * snapshotMutex_, and each scrape copies the pointer out under the same mutex. stop halts the
 * context, joins the thread and destroys acceptor and context, ending open connections.
 */
#include "metrics/metrics_server.h"

#include "metrics/exposition.h"
#include "metrics/process_figures.h"

#include <asio/ip/v6_only.hpp>
#include <asio/read_until.hpp>
#include <asio/steady_timer.hpp>
#include <asio/streambuf.hpp>
#include <asio/write.hpp>

#include <algorithm>
#include <cctype>
#include <openssl/crypto.h>

namespace {

// The body is the status text and a newline; each extra header must bring its own CRLF, since only
// the blank line follows them.
std::string statusAnswer(std::string_view status, std::string_view extraHeaders = {})
{
    std::string body(status);
    body += '\n';
    std::string out = "HTTP/1.1 ";
    out += status;
    out += "\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: ";
    out += std::to_string(body.size());
    out += "\r\nConnection: close\r\n";
    out += extraHeaders;
    out += "\r\n";
    out += body;
    return out;
}

bool equalsIgnoringCase(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               // tolower needs an unsigned char value; a negative char would be out of its range.
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

std::string_view trimmed(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r'))
        text.remove_suffix(1);
    return text;
}

// A password comparison that takes as long whatever the first wrong byte.
bool sameSecret(std::string_view given, std::string_view expected)
{
    return given.size() == expected.size() && CRYPTO_memcmp(given.data(), expected.data(), given.size()) == 0;
}

struct Request
{
    std::string_view method;
    std::string_view target;
    std::string_view accept;
    std::optional<std::string_view> authorization;
};

std::optional<Request> parseRequest(std::string_view text)
{
    Request request;
    // The request line must read "METHOD TARGET HTTP/1.x" with single spaces and no leading space;
    // headers run up to the first empty line.
    std::size_t lineEnd = text.find("\r\n");
    if (lineEnd == std::string_view::npos)
        return std::nullopt;
    const std::string_view line = text.substr(0, lineEnd);
    const std::size_t first = line.find(' ');
    const std::size_t second = line.find(' ', first + 1);
    if (first == std::string_view::npos || second == std::string_view::npos || first == 0)
        return std::nullopt;
    request.method = line.substr(0, first);
    request.target = line.substr(first + 1, second - first - 1);
    if (!line.substr(second + 1).starts_with("HTTP/1."))
        return std::nullopt;
    std::size_t start = lineEnd + 2;
    while (start < text.size()) {
        lineEnd = text.find("\r\n", start);
        if (lineEnd == std::string_view::npos || lineEnd == start)
            break;
        const std::string_view header = text.substr(start, lineEnd - start);
        start = lineEnd + 2;
        const std::size_t colon = header.find(':');
        if (colon == std::string_view::npos)
            return std::nullopt;
        const std::string_view name = header.substr(0, colon);
        const std::string_view value = trimmed(header.substr(colon + 1));
        // Names match in any case, and a repeated header keeps its last value; the views point
        // into the read buffer and last only as long as it.
        if (equalsIgnoringCase(name, "accept"))
            request.accept = value;
        else if (equalsIgnoringCase(name, "authorization"))
            request.authorization = value;
    }
    return request;
}

} // namespace

// One client: its request within the limits, one answer, then the close.
class MetricsServer::Connection : public std::enable_shared_from_this<Connection>
{
public:
    Connection(MetricsServer &server, asio::ip::tcp::socket socket)
        : server_(server)
        , socket_(std::move(socket))
        , timer_(socket_.get_executor())
        , buffer_(server.limits_.maxRequestBytes)
    {
        // The count feeds the accept limit; the destructor gives the place back.
        ++server_.connections_;
    }
    ~Connection() { --server_.connections_; }

    void start()
    {
        armTimer();
        // Each pending handler holds a shared_ptr, so the connection lives until its read or write
        // and the timer have finished.
        asio::async_read_until(
            socket_, buffer_, "\r\n\r\n",
            [self = shared_from_this()](std::error_code error, std::size_t) { self->onRequest(error); });
    }

private:
    void armTimer()
    {
        // Resetting the expiry cancels the earlier wait, whose handler gets an error and closes
        // nothing; only a wait that runs out closes the socket and so ends the pending read or
        // write.
        timer_.expires_after(server_.limits_.silentClient);
        timer_.async_wait([self = shared_from_this()](std::error_code error) {
            if (!error) {
                std::error_code ignored;
                self->socket_.close(ignored);
            }
        });
    }

    void onRequest(std::error_code error)
    {
        if (error == asio::error::not_found) {
            // The buffer is full and the request has not ended.
            reply(statusAnswer("431 Request Header Fields Too Large"));
            return;
        }
        if (error) {
            // Cancelling lets the timer's handler drop its reference, so the connection is freed
            // now rather than after silentClient.
            timer_.cancel();
            return;
        }
        const auto data = buffer_.data();
        const std::string_view text(static_cast<const char *>(data.data()), data.size());
        reply(server_.answer(text));
    }

    void reply(std::string answer)
    {
        answer_ = std::move(answer);
        // A fresh silentClient period covers the write, so a client that stops reading is closed
        // too.
        armTimer();
        asio::async_write(socket_, asio::buffer(answer_), [self = shared_from_this()](std::error_code, std::size_t) {
            std::error_code ignored;
            self->socket_.shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
            self->socket_.close(ignored);
            self->timer_.cancel();
        });
    }

    MetricsServer &server_;
    asio::ip::tcp::socket socket_;
    asio::steady_timer timer_;
    asio::streambuf buffer_;
    std::string answer_;
};

MetricsServer::MetricsServer(Limits limits)
    : limits_(limits)
{
}

MetricsServer::MetricsServer()
    : MetricsServer(Limits())
{
}

MetricsServer::~MetricsServer()
{
    stop();
}

std::error_code MetricsServer::start(const asio::ip::tcp::endpoint &endpoint, std::string authorization)
{
    stop();
    authorization_ = std::move(authorization);
    // Concurrency hint 1: only the one thread started below runs it.
    io_ = std::make_unique<asio::io_context>(1);
    acceptor_ = std::make_unique<asio::ip::tcp::acceptor>(*io_);
    std::error_code error;
    acceptor_->open(endpoint.protocol(), error);
    if (!error)
        acceptor_->set_option(asio::ip::tcp::acceptor::reuse_address(true), error);
    if (!error && endpoint.address().is_v6())
        acceptor_->set_option(asio::ip::v6_only(false), error);
    if (!error)
        acceptor_->bind(endpoint, error);
    if (!error)
        acceptor_->listen(asio::socket_base::max_listen_connections, error);
    if (!error)
        port_ = acceptor_->local_endpoint(error).port();
    if (error) {
        acceptor_.reset();
        io_.reset();
        port_ = 0;
        return error;
    }
    // Queued before run so the context has work and run does not return at once.
    acceptNext();
    thread_ = std::thread([this] { io_->run(); });
    return {};
}

void MetricsServer::acceptNext()
{
    acceptor_->async_accept([this](std::error_code error, asio::ip::tcp::socket socket) {
        // Aborted accepts and a closed acceptor end the loop; any other error just accepts again.
        if (error == asio::error::operation_aborted || !acceptor_->is_open())
            return;
        if (!error) {
            // With a maxConnections of 8 and 8 live connections, the ninth client is closed
            // unread.
            if (connections_.load() >= limits_.maxConnections) {
                // Over the bound: dropped at once, before a byte is read.
                std::error_code ignored;
                socket.close(ignored);
            } else {
                std::make_shared<Connection>(*this, std::move(socket))->start();
            }
        }
        acceptNext();
    });
}

void MetricsServer::publish(std::shared_ptr<const MetricsSnapshot> snapshot)
{
    const std::lock_guard lock(snapshotMutex_);
    // A scrape takes its own copy of the pointer, so one already rendering keeps the old snapshot
    // alive.
    snapshot_ = std::move(snapshot);
}

void MetricsServer::stop()
{
    if (!io_)
        return;
    // The thread must be joined before the context it runs is destroyed.
    io_->stop();
    if (thread_.joinable())
        thread_.join();
    // Destroying the context destroys the handlers it still holds, and with
    // them the connections.
    acceptor_.reset();
    io_.reset();
    port_ = 0;
}

std::string MetricsServer::answer(std::string_view text) const
{
    const std::optional<Request> request = parseRequest(text);
    if (!request)
        return statusAnswer("400 Bad Request");
    // A client without the right header gets 401 before method or path are looked at; an empty
    // authorization_ turns the check off.
    if (!authorization_.empty() && (!request->authorization || !sameSecret(*request->authorization, authorization_)))
        return statusAnswer("401 Unauthorized", "WWW-Authenticate: Basic realm=\"Corvane\", charset=\"UTF-8\"\r\n");
    const bool head = request->method == "HEAD";
    if (request->method != "GET" && !head)
        return statusAnswer("405 Method Not Allowed", "Allow: GET, HEAD\r\n");
    // The query is ignored: "/metrics?x=1" is served like "/metrics".
    const std::string_view path = request->target.substr(0, request->target.find('?'));
    if (path != "/metrics")
        return statusAnswer("404 Not Found");

    std::shared_ptr<const MetricsSnapshot> snapshot;
    {
        const std::lock_guard lock(snapshotMutex_);
        snapshot = snapshot_;
    }
    // Before the first publish, a scrape gets an empty snapshot's rendering.
    static const MetricsSnapshot empty;
    const ExpositionFormat format = formatForAccept(request->accept);
    const std::string body = renderExposition(snapshot ? *snapshot : empty, readProcessFigures(), format);
    std::string out = "HTTP/1.1 200 OK\r\nContent-Type: ";
    out += contentType(format);
    out += "\r\nContent-Length: ";
    out += std::to_string(body.size());
    out += "\r\nConnection: close\r\n\r\n";
    // HEAD gets the same headers, Content-Length included, without the body.
    if (!head)
        out += body;
    return out;
}
