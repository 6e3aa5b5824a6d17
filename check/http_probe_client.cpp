#include "check/http_probe_client.h"

#include "check/http_response_parser.h"
#include "check/probe_address.h"
#include "check/probe_messages.h"
#include "check/probe_request.h"
#include "check/probe_stream.h"
#include "net/host_lookup.h"
#include "net/net_failure.h"
#include "net/network_thread.h"
#include "net/socket_error.h"
#include "net/timed_io.h"
#include "net/tls_error.h"
#include "net/tls_messages.h"

#include <asio/ip/tcp.hpp>
#include <asio/this_coro.hpp>

#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QUrl>

#include <optional>
#include <vector>

using asio::ip::tcp;

namespace {

// Big reads keep the cost per byte of a large body low.
constexpr std::size_t kReadBufferSize = 256 * 1024;

// A port is a whole number as typed: an optional sign and decimal digits.
std::optional<qint64> wholeNumber(const QString &text)
{
    qsizetype i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == QLatin1Char('+') || text[i] == QLatin1Char('-')))
        negative = text[i++] == QLatin1Char('-');
    if (i == text.size())
        return std::nullopt;
    qint64 value = 0;
    for (; i < text.size(); ++i) {
        if (text[i] < QLatin1Char('0') || text[i] > QLatin1Char('9'))
            return std::nullopt;
        value = std::min<qint64>(value * 10 + (text[i].unicode() - '0'), 1'000'000'000);
    }
    return negative ? -value : value;
}

} // namespace

// Everything the client carries between downloads. It lives on the network
// thread: only coroutines and handlers running there touch it.
struct HttpProbeClient::Session
{
    explicit Session(Limits limits)
        : limits(limits)
        , buffer(kReadBufferSize)
    {
    }

    asio::awaitable<ProbeResult> download(QString address, std::shared_ptr<BodySink> sink);
    void abandon();

private:
    asio::awaitable<ProbeResult> exchange(const QString &address, BodySink &sink);
    void choosePeer(const ProbeAddress &parts, QString &portText);
    bool keptConnectionUsable();
    asio::awaitable<void> connect();
    asio::awaitable<void> send(const std::string &request);
    asio::awaitable<std::size_t> readSome(std::chrono::milliseconds limit, const QString &timeoutText);
    asio::awaitable<bool> readHead(HttpResponseParser &parser, bool mayBeStale);
    asio::awaitable<void> readBody(HttpResponseParser &parser, BodySink *sink, std::chrono::milliseconds limit,
                                   const QString &timeoutText);
    void endExchange(const HttpResponseParser &parser);
    void close();

    std::string buildRequest(const QString &target, const QString &portText);
    QUrl cookieUrl(const QString &target) const;
    void storeCookies(const ResponseHead &head, const QUrl &url);

    Limits limits;
    QString host; // none at first
    int port = 80;
    bool secure = false;
    std::optional<ProbeStream> stream;
    QString connectedHost;
    int connectedPort = 0;
    bool connectedSecure = false;
    // Made at the first https:// address: it holds the resumable sessions.
    std::unique_ptr<TlsClientContext> tls;
    bool peerClosed = false;
    std::unique_ptr<QNetworkCookieJar> cookies;
    std::vector<char> buffer;
    std::string_view pending;    // read but not yet parsed, points into buffer
    bool awaitingAnswer = false; // nothing of this answer has come yet
    bool busy = false;
    bool abandoned = false;
};

HttpProbeClient::HttpProbeClient(NetworkThread &network, Limits limits)
    : network_(network)
    , session_(std::make_shared<Session>(limits))
{
}

HttpProbeClient::~HttpProbeClient()
{
    // The session belongs to the network thread; once that has ended it is
    // safe to let it go here.
    if (network_.running())
        asio::post(network_.executor(), [session = std::move(session_)] { session->abandon(); });
}

void HttpProbeClient::get(const QString &address, std::shared_ptr<BodySink> sink, QObject *context,
                          std::function<void(ProbeResult)> done)
{
    network_.start<ProbeResult>(
        [session = session_, address, sink = std::move(sink)] { return session->download(address, sink); }, context,
        [done = std::move(done)](std::exception_ptr error, ProbeResult result) {
            if (error) {
                // download() turns every failure into a result; this is a
                // last guard so the caller always hears back.
                try {
                    std::rethrow_exception(error);
                } catch (const std::exception &e) {
                    result = {false, QString::fromLocal8Bit(e.what())};
                }
            }
            done(std::move(result));
        });
}

asio::awaitable<ProbeResult> HttpProbeClient::Session::download(QString address, std::shared_ptr<BodySink> sink)
{
    if (busy)
        co_return ProbeResult{false, ProbeMessages::busy()};
    busy = true;
    ProbeResult result;
    try {
        result = co_await exchange(address, *sink);
    } catch (const NetFailure &e) {
        result = {false, e.message()};
        close();
    } catch (const std::exception &e) {
        result = {false, QString::fromLocal8Bit(e.what())};
        close();
    }
    busy = false;
    co_return result;
}

void HttpProbeClient::Session::abandon()
{
    abandoned = true;
    // Close without destroying: a download under way may still hold the
    // socket, and it ends with the cancelled operation's error.
    if (stream)
        stream->close();
}

asio::awaitable<ProbeResult> HttpProbeClient::Session::exchange(const QString &address, BodySink &sink)
{
    const ProbeAddress parts = splitProbeAddress(address);
    QString portText;
    choosePeer(parts, portText);

    if (stream
        && (connectedHost.compare(host, Qt::CaseInsensitive) != 0 || connectedPort != port
            || connectedSecure != secure))
        close();
    bool reused = stream && keptConnectionUsable();
    if (!stream)
        co_await connect();

    const std::string request = buildRequest(parts.target, portText);
    HttpResponseParser parser;
    co_await send(request);
    if (co_await readHead(parser, reused)) {
        // The kept connection died before it answered: the server dropped it
        // while idle. A GET can safely go again on a new one.
        close();
        co_await connect();
        parser = HttpResponseParser();
        co_await send(request);
        co_await readHead(parser, false);
    }

    const ResponseHead &head = parser.head();
    storeCookies(head, cookieUrl(parts.target));
    const QString statusLine = QString::fromLatin1(head.statusLine);
    switch (classifyAnswer(head)) {
    case AnswerKind::Undefined:
        close();
        co_return ProbeResult{false, ProbeMessages::undefinedSituation()};
    case AnswerKind::Redirect:
    case AnswerKind::Refused:
        if (!peerClosed)
            co_await readBody(parser, nullptr, limits.refusedBody, ProbeMessages::readTimeout());
        endExchange(parser);
        co_return ProbeResult{false, statusLine};
    case AnswerKind::Success:
        break;
    }
    co_await readBody(parser, &sink, limits.read, ProbeMessages::readTimedOut());
    ProbeResult result{true, {}};
    if (const TlsPeer *peer = stream ? stream->peer() : nullptr) {
        result.tlsVersion = peer->version;
        result.certificateExpiry = peer->certificateExpiry;
        result.certificateHost = connectedHost;
    }
    endExchange(parser);
    co_return result;
}

void HttpProbeClient::Session::choosePeer(const ProbeAddress &parts, QString &portText)
{
    int newPort;
    if (!parts.portText.isEmpty()) {
        const std::optional<qint64> value = wholeNumber(parts.portText);
        if (!value)
            throw NetFailure(ProbeMessages::notAnInteger(parts.portText));
        // No such TCP port: the same answer a connect to port 0 gets.
        if (*value < 1 || *value > 65535)
            throw NetFailure(socketErrorMessage(std::make_error_code(std::errc::address_not_available)));
        newPort = static_cast<int>(*value);
        portText = parts.portText;
    } else {
        // An address without a port keeps a port other than the usual ones
        // from an earlier address.
        newPort = (port == 0 || port == 80 || port == 443) ? defaultProbePort(parts.secure) : port;
        portText = QString::number(newPort);
    }
    if (!parts.host.isEmpty())
        host = parts.host;
    port = newPort;
    secure = parts.secure;
    if (host.isEmpty())
        throw NetFailure(hostNotFoundMessage());
}

bool HttpProbeClient::Session::keptConnectionUsable()
{
    // A look that does not wait: it tells at once whether the server closed
    // or reset the connection while it sat idle.
    std::error_code error;
    switch (stream->idleState(error)) {
    case ProbeStream::Idle::open:
        return true;
    case ProbeStream::Idle::closed:
        // Closed, or holding bytes nobody asked for: start afresh.
        close();
        return false;
    case ProbeStream::Idle::failed:
        break;
    }
    close();
    throw NetFailure(socketErrorMessage(error), error);
}

asio::awaitable<void> HttpProbeClient::Session::connect()
{
    close();
    const asio::ip::address_v4 address = co_await lookupHost(host.toStdString());
    if (abandoned)
        throw NetFailure(socketErrorMessage(asio::error::operation_aborted));
    stream.emplace(tcp::socket(co_await asio::this_coro::executor));
    const auto portNumber = static_cast<std::uint16_t>(port);
    co_await connectWithin(stream->lowest(), tcp::endpoint(address, portNumber), limits.connect);
    if (secure) {
        if (!tls)
            tls = std::make_unique<TlsClientContext>();
        // The name as typed is what the certificate must name, even where
        // it is looked up differently ("LOCALHOST").
        co_await stream->startTls(*tls, host.toStdString(), portNumber, limits.read);
    }
    connectedHost = host;
    connectedPort = port;
    connectedSecure = secure;
}

asio::awaitable<void> HttpProbeClient::Session::send(const std::string &request)
{
    peerClosed = false;
    awaitingAnswer = true;
    co_await stream->writeAll(asio::buffer(request), limits.read, ProbeMessages::writeTimedOut());
}

asio::awaitable<std::size_t> HttpProbeClient::Session::readSome(std::chrono::milliseconds limit,
                                                                const QString &timeoutText)
{
    const std::size_t count = co_await stream->readSome(asio::buffer(buffer), limit, timeoutText);
    pending = std::string_view(buffer.data(), count);
    if (count == 0)
        peerClosed = true;
    // A TLS record (alert or handshake, version 3.x) where an HTTP status
    // line belongs: the user wants the other scheme, so say that.
    if (awaitingAnswer && count >= 2 && !stream->secure() && (pending[0] == '\x15' || pending[0] == '\x16')
        && pending[1] == '\x03')
        throw NetFailure(TlsMessages::serverSpeaksTls(), TlsError::serverSpeaksTls);
    awaitingAnswer = false;
    co_return count;
}

asio::awaitable<bool> HttpProbeClient::Session::readHead(HttpResponseParser &parser, bool mayBeStale)
{
    bool answered = false;
    while (true) {
        if (pending.empty()) {
            if (mayBeStale && !answered) {
                bool reset = false;
                try {
                    if (co_await readSome(limits.read, ProbeMessages::readTimedOut()) == 0)
                        co_return true;
                } catch (const NetFailure &e) {
                    if (e.cause() != asio::error::connection_reset)
                        throw;
                    reset = true;
                }
                if (reset)
                    co_return true;
            } else if (co_await readSome(limits.read, ProbeMessages::readTimedOut()) == 0) {
                parser.finishHead();
                co_return false;
            }
            answered = true;
        }
        if (parser.feedHead(pending))
            co_return false;
    }
}

asio::awaitable<void> HttpProbeClient::Session::readBody(HttpResponseParser &parser, BodySink *sink,
                                                         std::chrono::milliseconds limit, const QString &timeoutText)
{
    parser.beginBody();
    while (!parser.bodyDone()) {
        if (pending.empty() && co_await readSome(limit, timeoutText) == 0) {
            // Over TLS only close_notify proves that the end is the server's:
            // a bare TCP close may be anyone's, mid-body.
            if (parser.framing() == HttpResponseParser::Framing::UntilClose && stream->cutWithoutCloseNotify())
                throw NetFailure(TlsMessages::cutWithoutCloseNotify(), TlsError::cutWithoutCloseNotify);
            parser.finishBody();
            break;
        }
        const std::string_view piece = parser.takeBody(pending);
        if (sink && !piece.empty())
            sink->write(piece);
    }
    // A chunked body's trailer section, when it came with the last chunk.
    if (!pending.empty())
        parser.takeBody(pending);
}

void HttpProbeClient::Session::endExchange(const HttpResponseParser &parser)
{
    const ResponseHead &head = parser.head();
    // An answer that ended exactly where its framing says, with nothing
    // after it, leaves the connection ready for the next download; a
    // protocol switch (101) never does.
    const bool keep = !peerClosed && parser.reusable() && pending.empty() && !head.asksToClose()
        && !(head.statusCode >= 101 && head.statusCode <= 199);
    if (!keep)
        close();
}

void HttpProbeClient::Session::close()
{
    stream.reset();
    pending = {};
    peerClosed = false;
}

std::string HttpProbeClient::Session::buildRequest(const QString &target, const QString &portText)
{
    std::string cookieHeader;
    if (cookies) {
        const QList<QNetworkCookie> matching = cookies->cookiesForUrl(cookieUrl(target));
        for (const QNetworkCookie &cookie : matching) {
            if (!cookieHeader.empty())
                cookieHeader += "; ";
            cookieHeader += cookie.toRawForm(QNetworkCookie::NameAndValueOnly).toStdString();
        }
    }
    return buildProbeRequest(target, host, portText, cookieHeader, secure);
}

QUrl HttpProbeClient::Session::cookieUrl(const QString &target) const
{
    QUrl url;
    // The jar sends a Secure cookie only to an https URL.
    url.setScheme(secure ? QStringLiteral("https") : QStringLiteral("http"));
    url.setHost(host);
    if (port != defaultProbePort(secure))
        url.setPort(port);
    const qsizetype query = target.indexOf(QLatin1Char('?'));
    url.setPath(query < 0 ? target : target.left(query), QUrl::TolerantMode);
    return url;
}

void HttpProbeClient::Session::storeCookies(const ResponseHead &head, const QUrl &url)
{
    if (head.setCookies.empty() || !url.isValid())
        return;
    if (!cookies)
        cookies = std::make_unique<QNetworkCookieJar>();
    for (const std::string &value : head.setCookies)
        cookies->setCookiesFromUrl(QNetworkCookie::parseCookies(QByteArray::fromStdString(value)), url);
}
