#include "check/http_probe_client.h"

#include "check/http_answer_reader.h"
#include "check/http_response_parser.h"
#include "check/port_probe.h"
#include "check/probe_address.h"
#include "check/probe_cookie_jar.h"
#include "check/probe_request.h"
#include "check/probe_stream.h"
#include "check/probe_wait.h"
#include "net/failure_messages.h"
#include "net/host_lookup.h"
#include "net/net_failure.h"
#include "net/network_thread.h"
#include "net/numeric_host.h"
#include "net/outside_text.h"
#include "net/socket_error.h"
#include "net/timed_io.h"
#include "net/tls_error.h"
#include "net/tls_messages.h"

#include <asio/ip/tcp.hpp>
#include <asio/this_coro.hpp>

#include <QUrl>

#include <memory>
#include <optional>

using corvane::AnswerKind;
using corvane::buildProbeRequest;
using corvane::classifyAnswer;
using corvane::connectWithin;
using corvane::defaultProbePort;
using corvane::displayableOutsideText;
using corvane::FailureKind;
using corvane::hostNotFoundMessage;
using corvane::isControlCharacter;
using corvane::isPortCheckAddress;
using corvane::lookupHost;
using corvane::ProbeAddress;
using corvane::probeAddressFor;
using corvane::readAnswer;
using corvane::socketErrorMessage;
using corvane::splitProbeAddress;
using corvane::TlsError;

using asio::ip::tcp;
using std::chrono::milliseconds;
using std::chrono::steady_clock;

namespace {

// The read buffer lives only while a download runs, so a thousand idle
// clients hold none. A small one serves the usual answer (a head and a small
// image); a read that fills it makes the next ones big, which keeps the cost
// per byte of a large body low.
constexpr std::size_t kFirstReadSize = std::size_t{16} * 1024;
constexpr std::size_t kLargeReadSize = std::size_t{256} * 1024;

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

// A line break or other control character in the URL would end the request
// line early and start a header or a second request of the paster's making.
// The position counts in the text as the user typed it, scheme or none.
void refuseControlCharacters(const QString &urlText)
{
    for (qsizetype i = 0; i < urlText.size(); ++i) {
        const char16_t c = urlText[i].unicode();
        if (isControlCharacter(c))
            throw NetFailure(corvane::FailureMessages::controlCharacterInUrl(c, i + 1), FailureKind::ControlCharacter);
    }
}

// An HTTP/2 frame where the status line belongs: a server that speaks
// HTTP/2 at once (its SETTINGS frame: a 24-bit length, type 4, stream 0).
// No status line starts with a NUL byte.
bool isHttp2Settings(std::string_view bytes)
{
    constexpr std::size_t kFrameHead = 9;
    return bytes.size() >= kFrameHead && bytes[0] == '\0' && bytes[3] == '\x04'
        && bytes.substr(5, 4) == std::string_view("\0\0\0\0", 4);
}

// The status line as a failure's message: the outside party chose it, so it
// is cut to a length a balloon and a mail line can hold, and freed of
// control characters.
QString statusLineMessage(const ResponseHead &head)
{
    return displayableOutsideText(QString::fromLatin1(head.statusLine));
}

// A kept connection that died before it answered: the server dropped it
// while it sat idle. A GET may safely go again on a new one.
struct StaleConnection
{
};

// The check's deadline came while a refused answer's body was thrown away:
// the answer ends there, and the connection with it.
struct StopDraining
{
};

} // namespace

// GCC 12 inlines Asio's recycling frame allocator into the exchange's ramp
// and then takes the frame's release on the allocation-failure path for a
// mismatched delete. The pair does match (aligned_new/aligned_delete).
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif

// Everything the client carries between downloads. It lives on the network
// thread: only coroutines and handlers running there touch it.
struct HttpProbeClient::Session
{
    explicit Session(Limits bounds)
        : limits(bounds)
    {
    }

    asio::awaitable<ProbeResult> download(QString urlText, std::shared_ptr<BodySink> sink, ProbeJudge judge);
    // The download with its session held by the coroutine's own frame: the
    // client may be destroyed while a download is under way, and abandon()
    // then lets go of the client's share before the download has ended.
    static asio::awaitable<ProbeResult> downloadHolding(std::shared_ptr<Session> self, QString urlText,
                                                        std::shared_ptr<BodySink> sink, ProbeJudge judge)
    {
        co_return co_await self->download(std::move(urlText), std::move(sink), std::move(judge));
    }
    void abandon();

private:
    class AnswerPeer;

    // A wait on the server: how long, and the text when it runs out.
    using Wait = corvane::ProbeWait;

    asio::awaitable<ProbeResult> exchange(const QString &urlText, BodySink &sink);
    void choosePeer(const ProbeAddress &parts, QString &portText);
    bool keptConnectionUsable();
    asio::awaitable<void> connect();
    asio::awaitable<void> send(const std::string &request);
    asio::awaitable<std::size_t> readSome(const Wait &wait);
    Wait within(milliseconds silence, const QString &silenceText) const;
    void endExchange(const HttpResponseParser &parser);
    void close();

    std::string buildRequest(const QString &target, const QString &portText);
    QUrl cookieUrl(const QString &target) const;
    void storeCookies(const ResponseHead &head, const QUrl &url);

    Limits limits;
    QString host; // none at first
    int port = 80;
    bool secure = false;
    // Shared by the clients of this network thread, taken at the first
    // https:// address; declared before the stream, which uses it.
    std::shared_ptr<TlsClientContext> tls;
    std::optional<ProbeStream> stream;
    std::optional<PortProbe> portProbe; // of a port check under way
    QString connectedHost;
    int connectedPort = 0;
    bool connectedSecure = false;

    bool peerClosed = false;
    std::unique_ptr<ProbeCookieJar> cookies;
    std::unique_ptr<char[]> buffer; // during a download only
    std::size_t bufferSize = 0;
    bool lastReadFilled = false;
    std::string_view pending;    // read but not yet parsed, points into buffer
    bool awaitingAnswer = false; // nothing of this answer has come yet
    bool busy = false;
    bool abandoned = false;
    // Of the download under way.
    steady_clock::time_point deadline;
    int httpStatus = 0;
};

// What readAnswer() asks of the probe: bytes from the socket within the
// limit of the moment, the decision on the head, and the body's way to the
// sink (or away, for a refused answer).
class HttpProbeClient::Session::AnswerPeer
{
public:
    AnswerPeer(Session &session, const HttpResponseParser &parser, BodySink &sink, QUrl cookieUrl, bool mayBeStale)
        : session_(session)
        , parser_(parser)
        , sink_(sink)
        , cookieUrl_(std::move(cookieUrl))
        , mayBeStale_(mayBeStale)
    {
    }

    asio::awaitable<std::string_view> receive()
    {
        if (kind_ && *kind_ != AnswerKind::Success)
            co_return co_await drain();
        const Wait wait = session_.within(session_.limits.read, corvane::FailureMessages::readTimedOut());
        if (mayBeStale_ && !answered_) {
            bool stale = false;
            try {
                stale = co_await session_.readSome(wait) == 0;
            } catch (const NetFailure &e) {
                if (e.code() != asio::error::connection_reset)
                    throw;
                stale = true;
            }
            if (stale)
                throw StaleConnection();
        } else if (co_await session_.readSome(wait) == 0 && kind_ == AnswerKind::Success && endsOnlyInOrder()
                   && !session_.stream->endedInOrder()) {
            // Over TLS only close_notify proves that the end is the server's:
            // a bare TCP close may be anyone's, mid-body.
            throw NetFailure(corvane::TlsMessages::cutWithoutCloseNotify(), TlsError::cutWithoutCloseNotify);
        }
        answered_ = true;
        co_return session_.pending;
    }

    bool onHead(const ResponseHead &head)
    {
        session_.httpStatus = head.statusCode;
        session_.storeCookies(head, cookieUrl_);
        kind_ = classifyAnswer(head);
        // A 2xx cut off in its headers fails at once; a refused answer's
        // body is read and thrown away, so the connection can be kept.
        return *kind_ != AnswerKind::Undefined;
    }

    bool onBody(std::string_view piece)
    {
        if (*kind_ == AnswerKind::Success) {
            // Checked before writing, so the sink never holds more than the cap.
            if (piece.size() > session_.limits.maxBody - written_)
                throw NetFailure(corvane::FailureMessages::bodyTooLarge(session_.limits.maxBody),
                                 FailureKind::BodyTooLarge);
            sink_.write(piece);
            written_ += piece.size();
            return true;
        }
        drained_ += piece.size();
        return drained_ <= session_.limits.maxRefusedBody;
    }

    AnswerKind kind() const { return kind_.value_or(AnswerKind::Refused); }

private:
    // Whether the server's close is the body's end only when TLS ended in
    // order: a body read until the close, and a chunked body before its
    // last chunk (which the close cut, unless the server ended TLS itself).
    // A body shorter than its Content-Length is what the server sent.
    bool endsOnlyInOrder() const
    {
        const auto framing = parser_.framing();
        return framing == HttpResponseParser::Framing::UntilClose || framing == HttpResponseParser::Framing::Chunked;
    }

    // A refused answer's body, read only so the connection can be kept. Its
    // outcome is known already, so the check's deadline ends the reading
    // (as if the server had closed) instead of the check; a stall past the
    // short limit is still "Read Timeout".
    asio::awaitable<std::string_view> drain()
    {
        if (steady_clock::now() >= session_.deadline)
            throw StopDraining();
        const Wait wait = session_.within(session_.limits.refusedBody, corvane::FailureMessages::readTimeout());
        try {
            co_await session_.readSome(wait);
        } catch (const NetFailure &e) {
            if (wait.byDeadline && e.timedOut())
                throw StopDraining();
            throw;
        }
        co_return session_.pending;
    }

    Session &session_;
    const HttpResponseParser &parser_;
    BodySink &sink_;
    QUrl cookieUrl_;
    bool mayBeStale_;
    bool answered_ = false;
    std::optional<AnswerKind> kind_;
    std::uint64_t written_ = 0;
    std::uint64_t drained_ = 0;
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

void HttpProbeClient::get(const QString &urlText, std::shared_ptr<BodySink> sink, QObject *context,
                          std::function<void(ProbeResult)> done, ProbeJudge judge)
{
    network_.start<ProbeResult>(
        [session = session_, urlText, sink = std::move(sink), judge = std::move(judge)] {
            return Session::downloadHolding(session, urlText, sink, judge);
        },
        context,
        [done = std::move(done)](const std::exception_ptr &error, ProbeResult result) {
            if (error) {
                // download() turns every failure into a result; this is a
                // last guard so the caller always hears back.
                try {
                    std::rethrow_exception(error);
                } catch (const std::exception &e) {
                    result = ProbeResult{false, QString::fromLocal8Bit(e.what()),
                                         make_error_code(FailureKind::Unclassified)};
                }
            }
            done(std::move(result));
        });
}

asio::awaitable<ProbeResult> HttpProbeClient::Session::download(QString urlText, std::shared_ptr<BodySink> sink,
                                                                ProbeJudge judge)
{
    if (busy)
        co_return ProbeResult{false, corvane::FailureMessages::busy(), make_error_code(FailureKind::Busy)};
    busy = true;
    const steady_clock::time_point start = steady_clock::now();
    deadline = start + limits.check;
    httpStatus = 0;
    ProbeResult result;
    try {
        if (isPortCheckAddress(urlText)) {
            refuseControlCharacters(urlText);
            // The kept HTTP connection serves no port check, and a monitor
            // whose address changed has no further use for it.
            close();
            portProbe.emplace(limits, deadline, tls);
            result = co_await portProbe->run(urlText);
        } else {
            result = co_await exchange(urlText, *sink);
        }
    } catch (const NetFailure &e) {
        result = ProbeResult{false, e.message(), e.code()};
        close();
    } catch (const std::exception &e) {
        result = ProbeResult{false, QString::fromLocal8Bit(e.what()), make_error_code(FailureKind::Unclassified)};
        close();
    }
    result.httpStatus = httpStatus;
    result.elapsed = std::chrono::duration_cast<milliseconds>(steady_clock::now() - start);
    if (judge)
        judge(result);
    // After the figures are taken: the goodbye is no part of the check.
    if (portProbe) {
        co_await portProbe->goodbye();
        portProbe.reset();
    }
    // A kept connection has nothing pending (endExchange() closes one that
    // has), so nothing points into the buffer any more.
    pending = {};
    buffer.reset();
    bufferSize = 0;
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
    if (portProbe)
        portProbe->cancel();
}

asio::awaitable<ProbeResult> HttpProbeClient::Session::exchange(const QString &urlText, BodySink &sink)
{
    refuseControlCharacters(urlText);
    const ProbeAddress parts = splitProbeAddress(probeAddressFor(urlText));
    QString portText;
    choosePeer(parts, portText);
    // Built before any connection, so a request we refuse to send costs none.
    const std::string request = buildRequest(parts.target, portText);

    if (stream
        && (connectedHost.compare(host, Qt::CaseInsensitive) != 0 || connectedPort != port
            || connectedSecure != secure))
        close();
    const bool reused = stream && keptConnectionUsable();
    if (!stream)
        co_await connect();

    HttpResponseParser parser;
    std::optional<AnswerPeer> peer;
    peer.emplace(*this, parser, sink, cookieUrl(parts.target), reused);
    co_await send(request);
    bool stale = false;
    try {
        co_await readAnswer(parser, pending, *peer);
    } catch (const StaleConnection &) {
        stale = true;
    } catch (const StopDraining &) {
    }
    if (stale) {
        close();
        co_await connect();
        parser = HttpResponseParser();
        peer.emplace(*this, parser, sink, cookieUrl(parts.target), false);
        co_await send(request);
        try {
            co_await readAnswer(parser, pending, *peer);
        } catch (const StopDraining &) {
        }
    }

    switch (peer->kind()) {
    case AnswerKind::Undefined:
        close();
        co_return ProbeResult{false, corvane::FailureMessages::undefinedSituation(),
                              make_error_code(FailureKind::UndefinedAnswer)};
    case AnswerKind::Redirect:
        endExchange(parser);
        co_return ProbeResult{false, statusLineMessage(parser.head()), make_error_code(FailureKind::Redirected)};
    case AnswerKind::Refused:
        endExchange(parser);
        co_return ProbeResult{false, statusLineMessage(parser.head()), make_error_code(FailureKind::Refused)};
    case AnswerKind::Success:
        break;
    }
    ProbeResult result{true, {}, {}};
    result.headers = parser.head().headers;
    if (const TlsPeer *tlsPeer = stream ? stream->peer() : nullptr) {
        result.tlsVersion = tlsPeer->version;
        result.certificateExpiry = tlsPeer->certificateExpiry;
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
            throw NetFailure(corvane::FailureMessages::notAnInteger(parts.portText), FailureKind::InvalidPort);
        // No such TCP port: the same answer a connect to port 0 gets.
        if (*value < 1 || *value > 65535) {
            const auto error = std::make_error_code(std::errc::address_not_available);
            throw NetFailure(socketErrorMessage(error), error);
        }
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
        throw NetFailure(hostNotFoundMessage(), asio::error::host_not_found);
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
    // The lookup counts against the check's deadline like every other wait.
    const Wait lookup = within(milliseconds::zero(), QString());
    const asio::ip::address_v4 address
        = co_await lookupHost(host.toStdString(), lookup.limit, corvane::FailureMessages::hostLookupTimedOut());
    if (abandoned)
        throw NetFailure(socketErrorMessage(asio::error::operation_aborted), asio::error::operation_aborted);
    stream.emplace(tcp::socket(co_await asio::this_coro::executor));
    const auto portNumber = static_cast<std::uint16_t>(port);
    // The connect keeps its own text when the check's deadline cuts it short.
    const Wait wait = within(limits.connect, corvane::FailureMessages::connectTimedOut());
    co_await connectWithin(stream->lowest(), tcp::endpoint(address, portNumber), wait.limit);
    if (secure) {
        if (!tls)
            tls = TlsClientContext::sharedOnThisThread();
        // The name as typed is what the certificate must name, even where
        // it is looked up differently ("LOCALHOST"). The handshake counts
        // against the check's deadline like any other wait.
        const Wait handshake = within(limits.read, corvane::FailureMessages::readTimedOut());
        co_await stream->startTls(*tls, corvane::certificateNameFor(host), portNumber, handshake.limit,
                                  handshake.byDeadline ? handshake.timeoutText : QString());
    }
    connectedHost = host;
    connectedPort = port;
    connectedSecure = secure;
}

asio::awaitable<void> HttpProbeClient::Session::send(const std::string &request)
{
    peerClosed = false;
    awaitingAnswer = true;
    const Wait wait = within(limits.read, corvane::FailureMessages::writeTimedOut());
    co_await stream->writeAll(asio::buffer(request), wait.limit, wait.timeoutText);
}

asio::awaitable<std::size_t> HttpProbeClient::Session::readSome(const Wait &wait)
{
    // What is pending has been parsed by now, so the buffer may be replaced.
    if (!buffer || (lastReadFilled && bufferSize < kLargeReadSize)) {
        bufferSize = buffer ? kLargeReadSize : kFirstReadSize;
        pending = {};
        buffer = std::make_unique_for_overwrite<char[]>(bufferSize);
    }
    const std::size_t count
        = co_await stream->readSome(asio::buffer(buffer.get(), bufferSize), wait.limit, wait.timeoutText);
    lastReadFilled = count == bufferSize;
    pending = std::string_view(buffer.get(), count);
    if (count == 0)
        peerClosed = true;
    // A TLS record (alert or handshake, version 3.x) where an HTTP status
    // line belongs: the user wants the other scheme, so say that.
    if (awaitingAnswer && count >= 2 && !stream->secure() && (pending[0] == '\x15' || pending[0] == '\x16')
        && pending[1] == '\x03')
        throw NetFailure(corvane::TlsMessages::serverSpeaksTls(), TlsError::serverSpeaksTls);
    if (awaitingAnswer && isHttp2Settings(pending))
        throw NetFailure(corvane::FailureMessages::noHttp11(), FailureKind::NoHttp11);
    awaitingAnswer = false;
    co_return count;
}

// The silence limit, or what is left of the check's deadline when that is
// less; a check whose deadline has passed ends here.
HttpProbeClient::Session::Wait HttpProbeClient::Session::within(milliseconds silence, const QString &silenceText) const
{
    return corvane::waitWithin(deadline, silence, silenceText);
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
    const std::string cookieHeader = cookies ? cookies->cookieHeaderFor(cookieUrl(target)) : std::string();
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
        cookies = std::make_unique<ProbeCookieJar>(limits.maxCookiesPerHost, limits.maxCookieBytes);
    for (const std::string &value : head.setCookies)
        cookies->setCookiesFromUrl(QNetworkCookie::parseCookies(QByteArray::fromStdString(value)), url);
}
