/*
 * Sends one HTTP/1.1 request for a notification channel on the network thread and hands the
 * service's answer to a callback. sendChannelRequest builds an Exchange inside a coroutine. The
 * Exchange resolves the host, connects, optionally starts TLS, and writes the bytes from
 * channelRequestBytes. It then reads the response through readAnswer, which calls back its
 * receive, onHead and onBody. One deadline bounds every step, a NetFailure becomes a failed
 * ChannelAnswer, and parseRetryAfter turns a Retry-After header into a bounded wait.
 */
#include "channels/channel_client.h"

#include "channels/channel_texts.h"
#include "check/http_answer_reader.h"
#include "check/http_response_parser.h"
#include "check/probe_stream.h"
#include "net/failure_messages.h"
#include "net/host_lookup.h"
#include "net/net_failure.h"
#include "net/network_thread.h"
#include "net/numeric_host.h"
#include "net/outside_text.h"
#include "net/timed_io.h"

#include <asio/ip/tcp.hpp>
#include <asio/this_coro.hpp>

#include <QDateTime>

#include <memory>

using asio::ip::tcp;
using std::chrono::milliseconds;
using std::chrono::steady_clock;

namespace {

// Each read asks for at most 16 KiB, that is 16384 bytes.
constexpr std::size_t kReadSize = std::size_t{16} * 1024;

class Exchange
{
public:
    // The deadline starts at construction and is shared by the lookup, connect, TLS handshake,
    // write and every read.
    Exchange(ChannelRequest request, ChannelLimits limits)
        : request_(std::move(request))
        , limits_(limits)
        , deadline_(steady_clock::now() + limits.request)
    {
    }

    asio::awaitable<ChannelAnswer> run()
    {
        ChannelAnswer answer;
        try {
            co_await exchange(answer);
        } catch (const NetFailure &e) {
            // A fresh answer keeps fields that were filled before the failure from being reported
            // together with it.
            answer = ChannelAnswer{};
            answer.failureKind = e.code();
            answer.failure = e.message();
        }
        co_return answer;
    }

    // What readAnswer() asks of its peer.
    asio::awaitable<std::string_view> receive()
    {
        const std::size_t count
            = co_await stream_->readSome(asio::buffer(buffer_.get(), kReadSize), left(), timeoutText());
        co_return std::string_view(buffer_.get(), count);
    }
    bool onHead(const ResponseHead &) { return true; }
    bool onBody(std::string_view piece)
    {
        const auto kept = static_cast<std::size_t>(body_.size());
        // room is what remains of maxAnswer, and the min keeps it from underflowing once body_ is
        // full. Example: with maxAnswer 100 and 90 bytes kept, a 30-byte piece appends 10 bytes
        // and returns false.
        const std::size_t room = limits_.maxAnswer - std::min(limits_.maxAnswer, kept);
        body_.append(piece.data(), static_cast<qsizetype>(std::min(room, piece.size())));
        // Past the bound the answer is of no more use: stop reading.
        return piece.size() <= room;
    }

private:
    // Every wait is cut by the request's one limit, so each names it.
    QString timeoutText() const { return corvane::ChannelTexts::timedOut(limits_.request); }

    // What is left of the request's time; none left ends it.
    milliseconds left() const
    {
        // Rounds up, so 0.4 ms left still gives a 1 ms wait instead of a zero that would end the
        // request.
        const auto rest = std::chrono::ceil<milliseconds>(deadline_ - steady_clock::now());
        if (rest <= milliseconds::zero())
            throw NetFailure(timeoutText(), make_error_code(std::errc::timed_out));
        return rest;
    }

    asio::awaitable<void> exchange(ChannelAnswer &answer)
    {
        const asio::ip::address_v4 address = co_await corvane::lookupHost(
            request_.host.toStdString(), left(), corvane::FailureMessages::hostLookupTimedOut());
        // The socket is made on the executor this coroutine runs on, so its waits are served
        // there.
        stream_.emplace(tcp::socket(co_await asio::this_coro::executor));
        co_await corvane::connectWithin(stream_->lowest(), tcp::endpoint(address, request_.port), left());
        if (request_.secure) {
            // The TLS context is taken per thread and held in tls_, which must outlive the
            // stream's TLS session.
            tls_ = TlsClientContext::sharedOnThisThread();
            // For a literal address, the address's own text form is used as the TLS host name; any
            // other host is passed as written.
            const corvane::NumericHost numeric = corvane::readNumericHost(request_.host);
            const std::string tlsHost = numeric.form == corvane::NumericHost::Form::Address
                ? numeric.address.to_string()
                : request_.host.toStdString();
            co_await stream_->startTls(*tls_, tlsHost, request_.port, left(), timeoutText());
        }
        const QByteArray bytes = corvane::channelRequestBytes(request_);
        co_await stream_->writeAll(asio::buffer(bytes.constData(), static_cast<std::size_t>(bytes.size())), left(),
                                   timeoutText());
        // The read buffer is allocated uninitialised, because each read writes it before it is
        // viewed.
        buffer_ = std::make_unique_for_overwrite<char[]>(kReadSize);
        HttpResponseParser parser;
        std::string_view pending;
        co_await corvane::readAnswer(parser, pending, *this);
        const ResponseHead &head = parser.head();
        // A negative status code is reported as 0.
        answer.status = head.statusCode < 0 ? 0 : head.statusCode;
        // Searching from index 9 skips the space after the HTTP version, so the reason phrase
        // starts after the space that follows the code. Example: "HTTP/1.1 503 Service
        // Unavailable" finds index 12 and keeps "Service Unavailable", cut to 80 displayable
        // characters.
        const qsizetype reasonStart = QByteArray::fromStdString(head.statusLine).indexOf(' ', 9);
        if (reasonStart > 0)
            answer.reason = corvane::displayableOutsideText(
                QString::fromLatin1(head.statusLine.substr(static_cast<std::size_t>(reasonStart) + 1)), 80);
        answer.body = body_;
        // The header is read against the current UTC time, so a date form can be turned into
        // seconds from now.
        if (const std::string *retry = head.header("Retry-After"))
            answer.retryAfter
                = corvane::parseRetryAfter(QByteArray::fromStdString(*retry), QDateTime::currentDateTimeUtc());
        stream_->close();
    }

    ChannelRequest request_;
    ChannelLimits limits_;
    steady_clock::time_point deadline_;
    // Declared before the stream, which uses it.
    std::shared_ptr<TlsClientContext> tls_;
    std::optional<ProbeStream> stream_;
    std::unique_ptr<char[]> buffer_;
    // Never grows past limits_.maxAnswer bytes, because onBody trims each piece to the remaining
    // room.
    QByteArray body_;
};

} // namespace

namespace corvane {

// The request is moved into the coroutine and copied into the Exchange. Whatever answer the
// coroutine produces is passed on to done.
void sendChannelRequest(NetworkThread &network, ChannelRequest request, ChannelLimits limits, QObject *context,
                        std::function<void(ChannelAnswer)> done)
{
    network.start<ChannelAnswer>(
        [request = std::move(request), limits]() -> asio::awaitable<ChannelAnswer> {
            Exchange exchange(request, limits);
            co_return co_await exchange.run();
        },
        context,
        [done = std::move(done)](const std::exception_ptr &error, ChannelAnswer answer) {
            if (error) {
                // run() turns every failure into an answer; this is a last
                // guard so the queue always hears back.
                answer = ChannelAnswer{};
                // Only a std::exception supplies the text for the failure message.
                answer.failureKind = make_error_code(FailureKind::Unclassified);
                try {
                    std::rethrow_exception(error);
                } catch (const std::exception &e) {
                    answer.failure = displayableOutsideText(QString::fromLocal8Bit(e.what()));
                }
            }
            done(std::move(answer));
        });
}

QByteArray channelRequestBytes(const ChannelRequest &request)
{
    // The Host header carries the port only when it is not the scheme's default, 443 with TLS and
    // 80 without. Example: a secure request to port 8443 gets ":8443" appended.
    QByteArray bytes = request.method + ' ' + request.target + " HTTP/1.1\r\nHost: " + request.host.toUtf8();
    if (request.port != (request.secure ? 443 : 80))
        bytes += ':' + QByteArray::number(request.port);
    bytes += "\r\nUser-Agent: Corvane/1.0\r\nAccept: */*\r\n";
    for (const auto &[name, value] : request.headers)
        bytes += name + ": " + value + "\r\n";
    // Content-Length is always sent, 0 for an empty body. Connection: close makes the server end
    // the stream after its one answer.
    bytes += "Content-Length: " + QByteArray::number(request.body.size()) + "\r\nConnection: close\r\n\r\n";
    bytes += request.body;
    return bytes;
}

std::optional<std::chrono::seconds> parseRetryAfter(const QByteArray &value, const QDateTime &now)
{
    const QByteArray text = value.trimmed();
    bool ok = false;
    // A whole number counts as seconds. A negative one gives no value, and anything above 86400 is
    // cut to one day. Example: "120" gives 120 s, and "100000" gives 86400 s.
    const qlonglong seconds = text.toLongLong(&ok);
    if (ok)
        return seconds < 0 ? std::nullopt : std::optional(std::chrono::seconds(std::min<qlonglong>(seconds, 86400)));
    // RFC 9110 section 10.2.3: or an HTTP date.
    const QDateTime when = QDateTime::fromString(QString::fromLatin1(text), Qt::RFC2822Date);
    // A value that is neither a number nor an RFC 2822 date gives no value.
    if (!when.isValid())
        return std::nullopt;
    // A date already past gives 0 s, and one more than a day ahead gives 86400 s.
    return std::chrono::seconds(std::clamp<qint64>(now.secsTo(when), 0, 86400));
}

} // namespace corvane
