/*
 * Implements HttpsRecorder on top of AcceptLoop: each accepted connection serves one HTTP request,
 * over plain TCP or, when a certificate was given, inside TLS. As a connection is accepted, the
 * welcome callback moves the next queued Answer into its record. serve() then reads the head and
 * body, stores the parsed Request with its arrival time in that record, and sends back the Answer.
 * The query methods read the records under the loop's lock and order requests by arrival time, not
 * by connection index.
 */
#include "tests/support/https_recorder.h"

#include "tests/support/accept_loop.h"

#include <asio/ssl/context.hpp>
#include <asio/ssl/stream.hpp>
#include <asio/write.hpp>

#include <algorithm>
#include <cctype>
#include <deque>
#include <mutex>

using asio::ip::tcp;

namespace {

bool sameName(const std::string &a, const std::string &b)
{
    // Header names compare case-insensitively, byte by byte, so "content-length" matches
    // "Content-Length"; names of different lengths never match.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

std::string trimmed(const std::string &text)
{
    // Strips spaces and tabs from both ends and also a trailing CR, and all-blank text gives an
    // empty string. For " a\r", begin is 1 and end is 1, which gives "a".
    const auto begin = text.find_first_not_of(" \t");
    const auto end = text.find_last_not_of(" \t\r");
    return begin == std::string::npos ? std::string() : text.substr(begin, end - begin + 1);
}

// A request's head as far as the recorder needs it.
HttpsRecorder::Request parseHead(const std::string &head)
{
    HttpsRecorder::Request request;
    // The head passed in ends with the CR LF of its last line. The loop below stops when that
    // final CR LF is reached or no CR LF is left.
    std::size_t lineEnd = head.find("\r\n");
    const std::string first = head.substr(0, lineEnd);
    const auto space = first.find(' ');
    // For "GET /x HTTP/1.1", space is 3 and second is 6, so method is "GET" and target is "/x".
    const auto second = first.find(' ', space + 1);
    request.method = first.substr(0, space);
    request.target = first.substr(space + 1, second - space - 1);
    while (lineEnd != std::string::npos && lineEnd + 2 < head.size()) {
        const std::size_t next = head.find("\r\n", lineEnd + 2);
        const std::string line = head.substr(lineEnd + 2, next - lineEnd - 2);
        const auto colon = line.find(':');
        // Lines without a colon are skipped. Repeated headers are all kept in order, and header()
        // returns the first match.
        if (colon != std::string::npos)
            request.headers.emplace_back(trimmed(line.substr(0, colon)), trimmed(line.substr(colon + 1)));
        lineEnd = next;
    }
    return request;
}

} // namespace

std::string HttpsRecorder::Request::header(const std::string &name) const
{
    // Returns the first header whose name matches regardless of case, or an empty string when none
    // does.
    for (const auto &[key, value] : headers) {
        if (sameName(key, name))
            return value;
    }
    return {};
}

struct HttpsRecorder::Impl
{
    struct Connection
    {
        Answer answer;
        std::optional<Request> request;
    };

    // `secure` is fixed here. It decides the scheme in url() and whether session() runs a TLS
    // handshake.
    explicit Impl(std::optional<TlsTestCertificate> certificate)
        : secure(certificate.has_value())
    {
        if (certificate) {
            context.use_certificate_chain(asio::buffer(certificate->chainPem));
            context.use_private_key(asio::buffer(certificate->keyPem), asio::ssl::context::pem);
        }
    }

    template <typename Stream> asio::awaitable<void> serve(Stream &stream, std::size_t index)
    {
        std::string pending;
        std::size_t headEnd;
        char buffer[16384];
        // Reads until the blank line that ends the head; bytes read past it stay in `pending` and
        // count toward the body.
        while ((headEnd = pending.find("\r\n\r\n")) == std::string::npos) {
            auto [error, count] = co_await stream.async_read_some(asio::buffer(buffer), corvane::kAwaitTuple);
            if (error)
                co_return;
            pending.append(buffer, count);
        }
        Request request = parseHead(pending.substr(0, headEnd + 2));
        // A missing Content-Length parses as "0" and gives an empty body, while "0" in front of
        // "42" still parses as 42.
        const std::size_t length = std::stoul("0" + request.header("Content-Length"));
        pending.erase(0, headEnd + 4);
        while (pending.size() < length) {
            auto [error, count] = co_await stream.async_read_some(asio::buffer(buffer), corvane::kAwaitTuple);
            if (error)
                co_return;
            pending.append(buffer, count);
        }
        // Only `length` bytes are kept; anything more the client sent is ignored.
        request.body = pending.substr(0, length);
        // This time, taken once the body is complete, is what request() sorts by.
        request.at = std::chrono::steady_clock::now();
        Answer answer;
        // One lock stores the request, which makes it visible to requestCount(), and takes this
        // connection's Answer. The welcome callback set that Answer at accept time, or left it
        // default when the queue was empty.
        loop.update(index, [&](Connection &c) {
            c.request = request;
            answer = c.answer;
        });
        if (answer.silent) {
            // Until the client gives up and closes.
            while (true) {
                auto [error, count] = co_await stream.async_read_some(asio::buffer(buffer), corvane::kAwaitTuple);
                if (error)
                    co_return;
            }
        }
        // Content-Length and Connection: close let the client read the whole reply. answer.headers
        // is inserted as given, so any lines it holds need their own CR LF.
        const std::string bytes = "HTTP/1.1 " + std::to_string(answer.status) + " Recorded\r\nContent-Length: "
            + std::to_string(answer.body.size()) + "\r\n" + answer.headers + "Connection: close\r\n\r\n" + answer.body;
        co_await asio::async_write(stream, asio::buffer(bytes), corvane::kAwaitTuple);
    }

    asio::awaitable<void> session(tcp::socket socket, std::size_t index)
    {
        // A plain connection ends with a TCP shutdown after its one request, and errors from the
        // shutdown are ignored.
        if (!secure) {
            co_await serve(socket, index);
            std::error_code ignored;
            socket.shutdown(tcp::socket::shutdown_both, ignored);
            co_return;
        }
        // The TLS stream takes ownership of the socket for the rest of the session.
        auto stream = std::make_shared<asio::ssl::stream<tcp::socket>>(std::move(socket), context);
        auto [error] = co_await stream->async_handshake(asio::ssl::stream_base::server, corvane::kAwaitTuple);
        if (error)
            co_return;
        co_await serve(*stream, index);
        // Sends the TLS close after the reply; its outcome is not checked.
        co_await stream->async_shutdown(corvane::kAwaitTuple);
    }

    bool secure;
    asio::ssl::context context{asio::ssl::context::tls_server};
    std::deque<Answer> answers; // under the loop's lock
    // Declared last, so it is destroyed first, and its thread stops before the context and the
    // answers go.
    AcceptLoop<Connection> loop;
};

HttpsRecorder::HttpsRecorder(std::optional<TlsTestCertificate> certificate, std::vector<Answer> answers)
    : impl_(std::make_unique<Impl>(std::move(certificate)))
{
    // Answers queued here are handed out in accept order by the welcome callback. A connection
    // accepted after the queue runs dry keeps a default Answer.
    for (Answer &answer : answers)
        impl_->answers.push_back(std::move(answer));
    impl_->loop.start(
        [this](tcp::socket socket, std::size_t index) { return impl_->session(std::move(socket), index); },
        [this](Impl::Connection &connection) {
            if (!impl_->answers.empty()) {
                connection.answer = std::move(impl_->answers.front());
                impl_->answers.pop_front();
            }
        });
}

HttpsRecorder::~HttpsRecorder() = default;

void HttpsRecorder::addAnswer(Answer answer)
{
    // Pushes under the same lock the welcome callback holds, so the new answer goes to the first
    // connection accepted after the ones already queued have been used.
    impl_->loop.underLock([&] { impl_->answers.push_back(std::move(answer)); });
}

std::uint16_t HttpsRecorder::port() const
{
    return impl_->loop.port();
}

QString HttpsRecorder::url(const QString &path) const
{
    return QStringLiteral("%1://127.0.0.1:%2")
               .arg(impl_->secure ? QStringLiteral("https") : QStringLiteral("http"))
               .arg(impl_->loop.port())
        + path;
}

int HttpsRecorder::requestCount() const
{
    // Counts only connections that have stored a request; a connection still reading, or one that
    // failed before its request was complete, is not counted. Each record is read under a separate
    // lock, so the count can change between reads.
    int count = 0;
    for (int i = 0; i < impl_->loop.connectionCount(); ++i) {
        if (impl_->loop.read(i, [](const Impl::Connection &c) { return c.request.has_value(); }))
            ++count;
    }
    return count;
}

HttpsRecorder::Request HttpsRecorder::request(int index) const
{
    // In the order they were read, which is the order they were sent.
    std::vector<Request> all;
    for (int i = 0; i < impl_->loop.connectionCount(); ++i) {
        if (auto r = impl_->loop.read(i, [](const Impl::Connection &c) { return c.request; }))
            all.push_back(*r);
    }
    std::sort(all.begin(), all.end(), [](const Request &a, const Request &b) { return a.at < b.at; });
    // An index out of range gives a default Request.
    return index >= 0 && static_cast<std::size_t>(index) < all.size() ? all[static_cast<std::size_t>(index)]
                                                                      : Request{};
}

bool HttpsRecorder::waitForRequests(int count, std::chrono::milliseconds limit) const
{
    // Polls requestCount() every 5 ms. It returns true as soon as `count` requests are stored, and
    // false once `limit` has passed.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (requestCount() < count) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}
