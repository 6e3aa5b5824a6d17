// The TLS layer against a scripted TLS server on loopback, with a CA the test
// makes and trusts through SSL_CERT_FILE: what a good handshake learns, that
// a session is resumed, and that every bad server ends in its own plain-words
// message and kind, within the time limit, never a hang.
#include "net/net_failure.h"
#include "net/network_thread.h"
#include "net/timed_io.h"
#include "net/tls_client_context.h"
#include "net/tls_error.h"
#include "net/tls_messages.h"
#include "net/tls_stream.h"
#include "tests/support/event_wait.h"
#include "tests/support/scripted_tls_server.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tls_test_ca.h"

#include <asio/error.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/this_coro.hpp>
#include <gtest/gtest.h>

#include <openssl/ssl.h>

#include <optional>

using corvane::connectWithin;
using corvane::isCertificateProblem;
using corvane::tlsCategory;
using corvane::TlsError;

namespace {

using namespace std::chrono_literals;
using asio::ip::tcp;

// The result of one exchange, filled in piece by piece; a failure after the handshake still leaves
// `peer` and the body read so far in place.
struct Outcome
{
    std::string failure; // empty on success
    std::error_code kind;
    TlsPeer peer;
    std::string body; // everything read after the request, up to the end
    // True when the stream ended without close_notify, read from the stream once the read loop has
    // finished.
    bool cut = false;
};

class TlsStreamTest : public ::testing::Test
{
protected:
    // Writes the test CA's certificate into the temporary directory, and that path is what the
    // trust store is pointed at.
    static QString writtenCaFile(const TestDir &dir, const TlsTestCa &ca)
    {
        const QString path = dir.file(QStringLiteral("ca.pem"));
        EXPECT_TRUE(ca.writeCaFile(path));
        return path;
    }

    // Connects to `port`, runs the handshake for `host`, then (when
    // `request` is not empty) sends it and reads until the stream ends.
    Outcome exchange(std::uint16_t port, const std::string &host = "127.0.0.1", const std::string &request = {},
                     TlsClientContext *context = nullptr, std::chrono::milliseconds limit = 5s)
    {
        // By default the fixture's long-lived verifying context is used, so sessions cached by one
        // exchange are offered by the next, which the resumption test relies on.
        TlsClientContext &tls = context ? *context : verifying;
        std::optional<Outcome> result;
        // The coroutine and the completion callback both hold this, so the partial results stay
        // reachable until the callback copies them.
        auto outcome = std::make_shared<Outcome>();
        // The lambda is gone once the coroutine first waits: everything it
        // needs goes in as parameters, which live in the coroutine's frame.
        net.start(std::function<asio::awaitable<void>()>([&tls, port, host, request, limit, outcome] {
                      return run(tls, port, host, request, limit, outcome);
                  }),
                  &context_, [&](std::exception_ptr error) {
                      // The copy happens after the coroutine has ended, so whatever it filled in
                      // before a failure survives alongside the failure text.
                      Outcome done = *outcome;
                      if (error) {
                          try {
                              std::rethrow_exception(error);
                          } catch (const NetFailure &e) {
                              done.failure = e.message().toStdString();
                              done.kind = e.code();
                          } catch (const std::exception &e) {
                              done.failure = std::string("unexpected: ") + e.what();
                          }
                      }
                      result = done;
                  });
        // The 20 s wait is longer than any limit the tests pass, so it only runs out if an
        // exchange really hangs.
        EXPECT_TRUE(waitUntil([&] { return result.has_value(); }, 20s));
        return result.value_or(Outcome{"no outcome", {}, {}, {}, false});
    }

    static asio::awaitable<void> run(TlsClientContext &tls, std::uint16_t port, std::string host, std::string request,
                                     std::chrono::milliseconds limit, std::shared_ptr<Outcome> outcome)
    {
        tcp::socket socket(co_await asio::this_coro::executor);
        // One limit bounds each step in turn: the connect, the handshake, the write and every
        // read.
        co_await connectWithin(socket, {asio::ip::address_v4::loopback(), port}, limit);
        TlsStream stream(std::move(socket), tls);
        // http/1.1 is the only protocol offered through ALPN.
        std::vector<std::string> alpn{std::string("http/1.1")};
        outcome->peer = co_await stream.handshake(host, port, limit, alpn);
        // Handshake-only runs, such as every bad-server row, stop here with the peer already
        // recorded.
        if (request.empty())
            co_return;
        co_await stream.writeAll(asio::buffer(request), limit, QStringLiteral("write"));
        std::vector<char> buffer(4096);
        // Reading continues until readSome returns 0 at the end of the stream; the "write" and
        // "read" texts only appear if a limit runs out.
        while (std::size_t count = co_await stream.readSome(asio::buffer(buffer), limit, QStringLiteral("read")))
            outcome->body.append(buffer.data(), count);
        // This is asked only after the end, to tell a close_notify ending from a bare close of the
        // connection.
        outcome->cut = stream.cutWithoutCloseNotify();
    }

    static ScriptedTlsServer::Options serving(TlsTestCertificate certificate)
    {
        ScriptedTlsServer::Options options;
        options.certificate = std::move(certificate);
        return options;
    }

    // Only the UTC date is kept, so a comparison does not depend on the seconds that pass while
    // the test runs.
    static std::string utcDateIn(std::chrono::seconds offset)
    {
        return QDateTime::currentDateTimeUtc()
            .addSecs(offset.count())
            .toString(QStringLiteral("yyyy-MM-dd"))
            .toStdString();
    }

    // Members are built in declaration order: writtenCaFile needs `dir` and `ca` already built,
    // and `trust` must exist before `verifying`.
    TestDir dir;
    TlsTestCa ca;
    // Before any client context: OpenSSL reads the store's place when a context is made.
    ScopedTrustStore trust{writtenCaFile(dir, ca)};
    TlsClientContext verifying;
    // Members are destroyed in reverse order, so `net` goes before `verifying`, which the
    // exchanges hold by reference.
    NetworkThread net;
    QObject context_;
};

// The scripted server records what it reads, and this request is compared against
// server.received(0).
const std::string kRequest = "GET / HTTP/1.1\r\nHost: x\r\n\r\n";

TEST_F(TlsStreamTest, VerifiedHandshakeTellsVersionAndExpiry)
{
    TlsTestCa::Options options;
    // The expiry is checked twice: its UTC date must equal today's date plus the offset, and its
    // distance from now must be within 60 s of 3 * 86400 + 3600 = 262800 s.
    options.validUntil = 3 * 24h + 1h;
    ScriptedTlsServer server(serving(ca.issue(options)),
                             {{ScriptedTlsServer::handshake(), ScriptedTlsServer::readRequest(),
                               ScriptedTlsServer::send("hello"), ScriptedTlsServer::closeNotify()}});
    const Outcome outcome = exchange(server.port(), "127.0.0.1", kRequest);
    ASSERT_EQ(outcome.failure, "");
    EXPECT_TRUE(outcome.peer.verified);
    EXPECT_EQ(outcome.peer.version, "TLSv1.3");
    EXPECT_EQ(outcome.peer.certificateExpiry.toString(Qt::ISODate).left(10).toStdString(), utcDateIn(3 * 24h + 1h));
    EXPECT_NEAR(double(QDateTime::currentDateTimeUtc().secsTo(outcome.peer.certificateExpiry)), 3 * 86400 + 3600, 60);
    EXPECT_EQ(outcome.body, "hello");
    EXPECT_FALSE(outcome.cut) << "close_notify came before the end";
    // Connection 0 on the server must have read exactly the request that was sent.
    EXPECT_EQ(server.received(0), kRequest);
}

TEST_F(TlsStreamTest, HostNameIsCheckedAndSentAsServerName)
{
    ScriptedTlsServer server(serving(ca.issue()), {{ScriptedTlsServer::handshake(), ScriptedTlsServer::closeNotify()}});
    // The name "localhost" must match the certificate that ca.issue() produces by default, or the
    // peer would not be verified.
    const Outcome outcome = exchange(server.port(), "localhost");
    EXPECT_EQ(outcome.failure, "");
    EXPECT_TRUE(outcome.peer.verified);
}

TEST_F(TlsStreamTest, EndWithoutCloseNotifyIsToldApart)
{
    ScriptedTlsServer server(
        serving(ca.issue()),
        {ScriptedTlsServer::Script{ScriptedTlsServer::handshake(), ScriptedTlsServer::readRequest(),
                                   ScriptedTlsServer::send("partial"), ScriptedTlsServer::cut()}});
    // An end without close_notify is no failure: the body read so far is kept and only `cut`
    // reports it.
    const Outcome outcome = exchange(server.port(), "127.0.0.1", kRequest);
    EXPECT_EQ(outcome.failure, "");
    EXPECT_EQ(outcome.body, "partial");
    EXPECT_TRUE(outcome.cut);
}

class TlsResumption : public TlsStreamTest, public ::testing::WithParamInterface<int>
{
};

TEST_P(TlsResumption, SecondConnectionToTheSameServerResumes)
{
    ScriptedTlsServer::Options options = serving(ca.issue());
    // The parameter caps the server's version, so resumption is tried once on TLS 1.2 and once on
    // TLS 1.3.
    options.maxVersion = GetParam();
    const ScriptedTlsServer::Script script{ScriptedTlsServer::handshake(), ScriptedTlsServer::readRequest(),
                                           ScriptedTlsServer::send("x"), ScriptedTlsServer::closeNotify()};
    // The same script serves two connections in turn, and the second one must resume the session
    // of the first.
    ScriptedTlsServer server(options, {script, script});
    const Outcome first = exchange(server.port(), "127.0.0.1", kRequest);
    ASSERT_EQ(first.failure, "");
    EXPECT_FALSE(first.peer.resumed);
    // Exactly one session is cached after the first exchange, and it is the one the second
    // exchange offers.
    EXPECT_EQ(verifying.cachedSessions(), 1u);
    const Outcome second = exchange(server.port(), "127.0.0.1", kRequest);
    ASSERT_EQ(second.failure, "");
    EXPECT_TRUE(second.peer.resumed);
    EXPECT_TRUE(second.peer.verified) << "a resumed session keeps its checked certificate";
    // The server also sees connection 1 as resumed, so the client's flag is backed by the other
    // side.
    EXPECT_TRUE(server.sessionResumed(1));
    EXPECT_TRUE(second.peer.certificateExpiry.isValid());
}

INSTANTIATE_TEST_SUITE_P(Versions, TlsResumption, ::testing::Values(TLS1_2_VERSION, TLS1_3_VERSION),
                         [](const auto &testCase) { return testCase.param == TLS1_2_VERSION ? "Tls12" : "Tls13"; });

TEST_F(TlsStreamTest, OpportunisticGoesOnEncryptedAndKeepsNoUncheckedSession)
{
    TlsTestCa::Options options;
    options.selfSigned = true;
    const ScriptedTlsServer::Script script{ScriptedTlsServer::handshake(), ScriptedTlsServer::readRequest(),
                                           ScriptedTlsServer::send("x"), ScriptedTlsServer::closeNotify()};
    ScriptedTlsServer server(serving(ca.issue(options)), {script, script});
    // This context lets the self-signed server through, but the problem and its kind are still
    // recorded in the peer.
    TlsClientContext opportunistic(TlsVerification::opportunistic);
    const Outcome outcome = exchange(server.port(), "127.0.0.1", kRequest, &opportunistic);
    ASSERT_EQ(outcome.failure, "");
    EXPECT_FALSE(outcome.peer.verified);
    EXPECT_EQ(outcome.peer.verificationProblem, corvane::TlsMessages::selfSigned());
    EXPECT_EQ(outcome.peer.problemKind, TlsError::selfSigned);
    EXPECT_EQ(outcome.body, "x");
    // Nothing is cached from an unchecked server, so a later connection cannot resume past a check
    // that never passed.
    EXPECT_EQ(opportunistic.cachedSessions(), 0u);
}

// Every way a server can fail the handshake, each with the message the user reads.
struct BadServer
{
    const char *name;
    // The options are built at run time from the fixture's CA, which exists only once a test has
    // started.
    std::function<ScriptedTlsServer::Options(TlsTestCa &)> options;
    ScriptedTlsServer::Script script;
    std::string host;
    std::error_code kind;
    // The text is built when the test runs, because the expired and not-yet-valid texts carry a
    // date counted from now.
    std::function<std::string()> message;
};

class TlsBadServer : public TlsStreamTest, public ::testing::WithParamInterface<BadServer>
{
};

// Starts from the default options and applies one change, so each table row states only what it
// alters.
TlsTestCa::Options with(std::function<void(TlsTestCa::Options &)> change)
{
    TlsTestCa::Options options;
    change(options);
    return options;
}

ScriptedTlsServer::Options issued(TlsTestCa &ca, TlsTestCa::Options options)
{
    ScriptedTlsServer::Options result;
    result.certificate = ca.issue(options);
    return result;
}

// The server completes its side of the handshake and then stalls without closing, so the failure
// must come from the client's own check, not from an end of the connection.
const ScriptedTlsServer::Script kHandshakeOnly{ScriptedTlsServer::handshake(), ScriptedTlsServer::stall()};

std::string dateIn(std::chrono::seconds offset)
{
    return QDateTime::currentDateTimeUtc().addSecs(offset.count()).toString(QStringLiteral("yyyy-MM-dd")).toStdString();
}

const BadServer kBadServers[] = {
    {"Expired",
     [](TlsTestCa &ca) {
         return issued(ca, with([](auto &o) {
                           // The certificate ran from ten days ago until one day ago, so the
                           // message names the date one day back.
                           o.validFrom = -10 * 24h;
                           o.validUntil = -24h;
                       }));
     },
     kHandshakeOnly, "127.0.0.1", TlsError::certificateExpired,
     [] { return corvane::TlsMessages::certificateExpired(QString::fromStdString(dateIn(-24h))).toStdString(); }},
    {"NotYetValid", [](TlsTestCa &ca) { return issued(ca, with([](auto &o) { o.validFrom = 48h; })); }, kHandshakeOnly,
     "127.0.0.1", TlsError::certificateNotYetValid,
     [] { return corvane::TlsMessages::certificateNotYetValid(QString::fromStdString(dateIn(48h))).toStdString(); }},
    {"WrongIp",
     [](TlsTestCa &ca) {
         return issued(ca, with([](auto &o) {
                           // The message lists the certificate's names, DNS names first and then
                           // IP addresses.
                           o.dnsNames = {"other.example"};
                           o.ipAddresses = {"127.0.0.2"};
                       }));
     },
     kHandshakeOnly, "127.0.0.1", TlsError::certificateNameMismatch,
     [] { return "The server's certificate was issued for other names than 127.0.0.1 (other.example, 127.0.0.2)."; }},
    {"WrongName",
     [](TlsTestCa &ca) { return issued(ca, with([](auto &o) {
                                           o.dnsNames = {"a.example", "b.example"};
                                       })); },
     kHandshakeOnly, "localhost", TlsError::certificateNameMismatch,
     [] {
         return "The server's certificate was issued for other names than localhost (a.example, b.example, 127.0.0.1).";
     }},
    {"UnknownIssuer",
     [](TlsTestCa &) {
         // This CA was never written to the trust store, so its certificate has an issuer the
         // client does not know.
         TlsTestCa stranger("Somebody Else's CA");
         return issued(stranger, {});
     },
     kHandshakeOnly, "127.0.0.1", TlsError::unknownIssuer,
     [] { return corvane::TlsMessages::unknownIssuer().toStdString(); }},
    {"SelfSigned", [](TlsTestCa &ca) { return issued(ca, with([](auto &o) { o.selfSigned = true; })); }, kHandshakeOnly,
     "127.0.0.1", TlsError::selfSigned, [] { return corvane::TlsMessages::selfSigned().toStdString(); }},
    {"Tls10Only",
     [](TlsTestCa &ca) {
         auto options = issued(ca, {});
         // The server is held to TLS 1.0 alone, and the client ends with the too-old kind.
         options.minVersion = TLS1_VERSION;
         options.maxVersion = TLS1_VERSION;
         return options;
     },
     kHandshakeOnly, "127.0.0.1", TlsError::protocolTooOld,
     [] { return corvane::TlsMessages::protocolTooOld().toStdString(); }},
    {"StalledHandshake",
     [](TlsTestCa &ca) { return issued(ca, {}); },
     {ScriptedTlsServer::stall()},
     "127.0.0.1",
     TlsError::handshakeTimedOut,
     [] { return corvane::TlsMessages::handshakeTimedOut().toStdString(); }},
    {"ResetHandshake",
     [](TlsTestCa &ca) { return issued(ca, {}); },
     {ScriptedTlsServer::readRaw(), ScriptedTlsServer::reset()},
     "127.0.0.1",
     asio::error::connection_reset,
     [] { return std::string("Socket Error # 10054\r\nConnection reset by peer."); }},
    {"ClosedDuringHandshake",
     [](TlsTestCa &ca) { return issued(ca, {}); },
     {ScriptedTlsServer::readRaw(), ScriptedTlsServer::cut()},
     "127.0.0.1",
     TlsError::closedDuringHandshake,
     [] { return corvane::TlsMessages::closedDuringHandshake().toStdString(); }},
    {"PlainHttpAnswer",
     [](TlsTestCa &ca) { return issued(ca, {}); },
     {ScriptedTlsServer::readRaw(), ScriptedTlsServer::sendRaw("HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\n\r\n"),
      ScriptedTlsServer::cut()},
     "127.0.0.1",
     TlsError::notTls,
     [] { return corvane::TlsMessages::notTls().toStdString(); }},
    {"SmtpBanner",
     [](TlsTestCa &ca) { return issued(ca, {}); },
     {ScriptedTlsServer::sendRaw("220 mail.example ESMTP ready\r\n"), ScriptedTlsServer::stall()},
     "127.0.0.1",
     TlsError::notTls,
     [] { return corvane::TlsMessages::notTls().toStdString(); }},
    {"ChainOf100", [](TlsTestCa &ca) { return issued(ca, with([](auto &o) { o.intermediates = 99; })); },
     kHandshakeOnly, "127.0.0.1", TlsError::certificatesTooLarge,
     [] { return corvane::TlsMessages::certificatesTooLarge(32).toStdString(); }},
    {"ChainOf12", [](TlsTestCa &ca) { return issued(ca, with([](auto &o) { o.intermediates = 11; })); }, kHandshakeOnly,
     "127.0.0.1", TlsError::chainTooLong, [] { return corvane::TlsMessages::chainTooLong(10).toStdString(); }},
    {"Certificate64KiB", [](TlsTestCa &ca) { return issued(ca, with([](auto &o) { o.padding = 64 * 1024; })); },
     kHandshakeOnly, "127.0.0.1", TlsError::certificatesTooLarge,
     [] { return corvane::TlsMessages::certificatesTooLarge(32).toStdString(); }},
};

TEST_P(TlsBadServer, EndsInItsMessage)
{
    const BadServer &bad = GetParam();
    // Each run gets a fresh server built from the row, using the fixture's own CA.
    ScriptedTlsServer server(bad.options(ca), {bad.script});
    const auto started = std::chrono::steady_clock::now();
    // The 1500 ms limit bounds each step, so a stalled handshake ends in its timeout rather than
    // the 20 s wait.
    const Outcome outcome = exchange(server.port(), bad.host, {}, nullptr, 1500ms);
    EXPECT_EQ(outcome.failure, bad.message());
    EXPECT_EQ(outcome.kind, bad.kind) << outcome.kind.message();
    // Every row must end well inside 5 s, including the ones whose server stalls.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
    // No failed handshake may leave a session behind in the verifying context.
    EXPECT_EQ(verifying.cachedSessions(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Table, TlsBadServer, ::testing::ValuesIn(kBadServers),
                         [](const auto &testCase) { return std::string(testCase.param.name); });

TEST_F(TlsStreamTest, GarbageAfterTheHandshakeBreaksTheConnection)
{
    // After a good handshake the server sends raw bytes that are no valid record and then stalls,
    // so the break must be found in the bytes themselves, not in a close.
    ScriptedTlsServer server(serving(ca.issue()),
                             {{ScriptedTlsServer::handshake(), ScriptedTlsServer::readRequest(),
                               ScriptedTlsServer::sendRaw(std::string(64, '\x17') + "garbage garbage garbage"),
                               ScriptedTlsServer::stall()}});
    const Outcome outcome = exchange(server.port(), "127.0.0.1", kRequest, nullptr, 2s);
    EXPECT_EQ(outcome.kind, TlsError::connectionBroken);
    // rfind from position 0 returning 0 checks only the prefix, because the rest of the text may
    // vary.
    EXPECT_EQ(outcome.failure.rfind("The TLS connection broke: ", 0), 0u) << outcome.failure;
}

TEST_F(TlsStreamTest, FailuresAreKindsOfTheTlsCategory)
{
    EXPECT_TRUE(isCertificateProblem(TlsError::certificateExpired));
    EXPECT_TRUE(isCertificateProblem(TlsError::certificatesTooLarge));
    EXPECT_FALSE(isCertificateProblem(TlsError::notTls));
    // A plain errc code is never a certificate problem.
    EXPECT_FALSE(isCertificateProblem(std::make_error_code(std::errc::timed_out)));
    EXPECT_STREQ(tlsCategory().name(), "corvane.tls");
}

// Code that reacts to timeouts asks for std::errc::timed_out; a handshake
// that ran out of time must answer to it, and nothing else of TLS may.
TEST_F(TlsStreamTest, StalledHandshakeIsATimeout)
{
    ScriptedTlsServer server(serving(ca.issue()), {{ScriptedTlsServer::stall()}});
    const Outcome outcome = exchange(server.port(), "127.0.0.1", {}, nullptr, 200ms);
    EXPECT_EQ(outcome.kind, TlsError::handshakeTimedOut);
    // handshakeTimedOut must compare equal to the generic timed_out condition, so code that only
    // asks for timeouts also catches a handshake that ran out of time.
    EXPECT_EQ(outcome.kind, std::errc::timed_out);
    EXPECT_TRUE(NetFailure(QString(), outcome.kind).timedOut());
    // These other handshake and stream kinds must not pass for timeouts.
    for (const TlsError other : {TlsError::closedDuringHandshake, TlsError::connectionBroken,
                                 TlsError::cutWithoutCloseNotify, TlsError::handshakeFailed}) {
        EXPECT_NE(make_error_code(other), std::errc::timed_out) << make_error_code(other).message();
    }
}

} // namespace
