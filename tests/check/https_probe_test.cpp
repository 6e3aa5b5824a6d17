// The probe over TLS, as a server and the user see it: the address rules,
// a real nginx with TLS for the good paths (a GET, keep-alive, a resumed
// session in nginx's own log), and a scripted TLS server for every bad one,
// each ending in the message the user reads, without a leaked descriptor.
#include "bench/probe/local_nginx.h"
#include "check/http_probe_client.h"
#include "check/probe_address.h"
#include "check/probe_request.h"
#include "net/failure_kind.h"
#include "net/network_thread.h"
#include "net/tls_error.h"
#include "net/tls_messages.h"
#include "tests/support/event_wait.h"
#include "tests/support/scripted_server.h"
#include "tests/support/scripted_tls_server.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tls_test_ca.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include <openssl/ssl.h>

#include <malloc.h>

#include <optional>

using corvane::buildProbeRequest;
using corvane::defaultProbePort;
using corvane::ProbeAddress;
using corvane::probeAddressFor;
using corvane::schemeLabelFor;
using corvane::splitProbeAddress;

namespace {

using namespace std::chrono_literals;
using Tls = ScriptedTlsServer;

// ---- The address -------------------------------------------------------------

struct AddressCase
{
    const char *typed;
    const char *address; // what the probe downloads
    const char *label;   // what the label in front of the box shows
    // Set from the scheme whatever its case; an address with no scheme is plain HTTP.
    bool secure;
    const char *host;
    // Empty when the address names no port; the test then uses defaultProbePort().
    const char *portText;
    const char *hostHeader; // for the port the client then uses
};

class ProbeAddressScheme : public ::testing::TestWithParam<AddressCase>
{
};

TEST_P(ProbeAddressScheme, DecidesTlsPortAndHostHeader)
{
    const AddressCase &c = GetParam();
    const QString address = probeAddressFor(QString::fromUtf8(c.typed));
    EXPECT_EQ(address.toStdString(), c.address);
    EXPECT_EQ(schemeLabelFor(QString::fromUtf8(c.typed)).toStdString(), c.label);
    const ProbeAddress parts = splitProbeAddress(address);
    EXPECT_EQ(parts.secure, c.secure);
    EXPECT_EQ(parts.host.toStdString(), c.host);
    EXPECT_EQ(parts.portText.toStdString(), c.portText);
    // The port the client will connect to, so the Host header is built as the request would really
    // be sent.
    const QString portText
        = parts.portText.isEmpty() ? QString::number(defaultProbePort(parts.secure)) : parts.portText;
    const std::string request = buildProbeRequest(parts.target, parts.host, portText, {}, parts.secure);
    // The port appears in Host only when it differs from the scheme's default: https on 443 gives
    // "host", https on 80 gives "host:80", and plain HTTP on 443 gives "host:443".
    EXPECT_NE(request.find("\r\nHost: " + std::string(c.hostHeader) + "\r\n"), std::string::npos) << request;
}

// Cases are named by index, since typed addresses hold characters gtest does not allow in test
// names.
INSTANTIATE_TEST_SUITE_P(
    Schemes, ProbeAddressScheme,
    ::testing::Values(AddressCase{"https://example.com/logo.png", "https://example.com/logo.png", "", true,
                                  "example.com", "", "example.com"},
                      AddressCase{"HTTPS://Example.com:8443/a", "HTTPS://Example.com:8443/a", "", true, "Example.com",
                                  "8443", "Example.com:8443"},
                      AddressCase{"https://host:443/a", "https://host:443/a", "", true, "host", "443", "host"},
                      AddressCase{"https://host:80/a", "https://host:80/a", "", true, "host", "80", "host:80"},
                      AddressCase{"http://host/a", "http://host/a", "", false, "host", "", "host"},
                      AddressCase{"HTTP://host:443/a", "HTTP://host:443/a", "", false, "host", "443", "host:443"},
                      AddressCase{"host/logo.png", "http://host/logo.png", "http://", false, "host", "", "host"},
                      AddressCase{"httpsite.example/x", "http://httpsite.example/x", "http://", false,
                                  "httpsite.example", "", "httpsite.example"},
                      AddressCase{"", "http://", "http://", false, "", "", ""}),
    [](const auto &testCase) { return "case" + std::to_string(testCase.index); });

// ---- The probe over TLS ------------------------------------------------------

// The sockets this process has open, one "fd -> socket:[inode]" per line.
// (The network thread's own event descriptors come at its first use.)
std::string openSockets()
{
    std::string list;
    const QDir fds(QStringLiteral("/proc/self/fd"));
    // QDir::System is needed to list these entries, which are links to sockets rather than plain
    // files.
    for (const QString &fd : fds.entryList(QDir::NoDotAndDotDot | QDir::System)) {
        const QString target = QFile::symLinkTarget(fds.filePath(fd));
        // Only sockets are kept, so files the test opens and closes along the way do not change
        // the list.
        if (target.contains(QStringLiteral("socket:")))
            list += fd.toStdString() + " -> " + target.toStdString() + "\n";
    }
    return list;
}

class HttpsProbe : public ::testing::Test
{
protected:
    // Static because it runs in the initialiser of `trust`; `dir` and `ca` are declared before
    // `trust`, so both exist by then.
    static QString writtenCaFile(const TestDir &dir, const TlsTestCa &ca)
    {
        const QString path = dir.file(QStringLiteral("ca.pem"));
        EXPECT_TRUE(ca.writeCaFile(path));
        return path;
    }

    // Starts one check and waits up to 20 seconds for its outcome.
    ProbeResult get(const QString &address, std::shared_ptr<BodySink> sink = std::make_shared<MemorySink>())
    {
        std::optional<ProbeResult> result;
        client->get(address, std::move(sink), &context, [&](ProbeResult r) { result = std::move(r); });
        EXPECT_TRUE(waitUntil([&] { return result.has_value(); }, 20s));
        ProbeResult none;
        none.message = QStringLiteral("no outcome");
        // Without an outcome, a result with message "no outcome" comes back, so the test's own
        // checks fail with a readable message instead of reading an empty optional.
        return result.value_or(none);
    }

    // Options with only the certificate set; tests change other fields on the copy.
    static Tls::Options serving(TlsTestCertificate certificate)
    {
        Tls::Options options;
        options.certificate = std::move(certificate);
        return options;
    }

    static std::string ok(const std::string &body, const std::string &extra = "")
    {
        // ok("a") gives "HTTP/1.1 200 OK\r\nContent-Length: 1\r\n\r\na"; each header in `extra`
        // must end in its own CRLF.
        return "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n" + extra + "\r\n" + body;
    }

    // Declared first, so the directory exists when `trust` writes its CA file there.
    TestDir dir;
    TlsTestCa ca;
    // The fixture's CA file, installed as the trust store for the fixture's life.
    ScopedTrustStore trust{writtenCaFile(dir, ca)};
    // Declared before `client`, so it is built first and destroyed after it.
    NetworkThread net;
    // Optional so a test can replace the client with other limits, as HttpsHandshakeLimit does;
    // the second limit is the one that test passes as `read`.
    std::optional<HttpProbeClient> client{std::in_place, net, ProbeLimits{2000ms, 1000ms, 200ms}};
    // Passed to get() as the context of every outcome callback.
    QObject context;
};

TEST_F(HttpsProbe, SuccessTellsVersionAndExpiry)
{
    TlsTestCa::Options options;
    // Valid for three days and an hour, 3 * 86400 + 3600 = 262800 seconds, with a minute's leeway
    // below for the time between issue and check.
    options.validUntil = 3 * 24h + 1h;
    Tls server(serving(ca.issue(options)), {Tls::answering("picture")});
    auto sink = std::make_shared<MemorySink>();
    const ProbeResult result = get("https://" + server.urlText("/cam.jpg"), sink);
    ASSERT_TRUE(result.ok) << result.message.toStdString();
    EXPECT_EQ(sink->data(), "picture");
    EXPECT_EQ(result.tlsVersion, "TLSv1.3");
    EXPECT_NEAR(double(QDateTime::currentDateTimeUtc().secsTo(result.certificateExpiry)), 3 * 86400 + 3600, 60);
    EXPECT_EQ(result.certificateHost, "127.0.0.1");
    const std::string request = server.received(0);
    // rfind at position 0 tests that the request begins with this line.
    EXPECT_EQ(request.rfind("GET /cam.jpg HTTP/1.1\r\n", 0), 0u) << request;
    EXPECT_NE(request.find("\r\nHost: " + server.urlText().toStdString() + "\r\n"), std::string::npos);
}

TEST_F(HttpsProbe, KeptConnectionCarriesTheNextCheckAndANewOneResumes)
{
    // The first script answers two requests on one connection, the second with Connection: close
    // and then close_notify; the second script serves the third check on a new connection.
    Tls server(serving(ca.issue()),
               {Tls::Script{Tls::handshake(), Tls::readRequest(), Tls::send(ok("a")), Tls::readRequest(),
                            Tls::send(ok("b", "Connection: close\r\n")), Tls::closeNotify()},
                Tls::answering("c")});
    const QString address = "https://" + server.urlText("/x");
    EXPECT_TRUE(get(address).ok);
    EXPECT_TRUE(get(address).ok);
    // One connection after two checks shows the kept connection carried the second.
    EXPECT_EQ(server.connectionCount(), 1);
    const ProbeResult third = get(address);
    EXPECT_TRUE(third.ok) << third.message.toStdString();
    EXPECT_EQ(server.connectionCount(), 2);
    // Connections are counted from 0, so 1 is the new connection, which must resume the first
    // one's session.
    EXPECT_TRUE(server.sessionResumed(1));
    EXPECT_TRUE(third.certificateExpiry.isValid()) << "a resumed session still names its certificate";
}

// Each TLS context holds the system's trust store, most of a MiB: the
// clients of a thousand HTTPS monitors share one rather than hold one each.
TEST_F(HttpsProbe, ClientsShareOneTrustStore)
{
    constexpr int kClients = 20;
    // One answering script for each of the twenty checks.
    Tls server(serving(ca.issue()), std::vector<Tls::Script>(kClients, Tls::answering("c")));
    // A bundle the size of a system's, so that a copy per client shows.
    const QString bundle = dir.file(QStringLiteral("bundle.pem"));
    {
        QFile file(bundle);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // 150 fresh CAs, then the fixture's own, so the server's certificate still verifies
        // against the bundle.
        for (int i = 0; i < 150; ++i)
            file.write(QByteArray::fromStdString(TlsTestCa().caPem()));
        file.write(QByteArray::fromStdString(ca.caPem()));
    }
    // Installed after the fixture's store, so the context made by the first check below loads the
    // large bundle.
    const ScopedTrustStore many(bundle);
    const auto heapInUse = [] {
        // uordblks counts heap in use from the arenas, hblkhd the blocks got by mmap; a large
        // allocation may land in either.
        const struct mallinfo2 info = mallinfo2();
        return info.uordblks + info.hblkhd;
    };
    std::vector<std::unique_ptr<HttpProbeClient>> clients;
    get("https://" + server.urlText("/first")); // the one context, made here
    // Measured after the first check, so the shared context's own cost is left out and only the
    // nineteen further clients count.
    const std::size_t before = heapInUse();
    for (int i = 1; i < kClients; ++i) {
        // Kept in the vector, so every client and its connection are still alive when the heap is
        // measured.
        clients.push_back(std::make_unique<HttpProbeClient>(net, ProbeLimits{2000ms, 1000ms, 200ms}));
        std::optional<ProbeResult> result;
        clients.back()->get("https://" + server.urlText("/x"), std::make_shared<MemorySink>(), &context,
                            [&](ProbeResult r) { result = std::move(r); });
        ASSERT_TRUE(waitUntil([&] { return result.has_value(); }, 20s));
        EXPECT_TRUE(result->ok) << result->message.toStdString();
    }
    // A connection each, at both ends (about 230 KiB in all), but no trust
    // store each (some 700 KiB more).
    EXPECT_LT(heapInUse() - before, std::size_t{kClients} * 400 * 1024);
}

TEST_F(HttpsProbe, SchemeChangeDoesNotReuseTheConnection)
{
    Tls tlsServer(serving(ca.issue()), {Tls::answering("a")});
    // The same host and port once with TLS, once without: a new connection,
    // and plain bytes on the TLS port end in a clear failure.
    EXPECT_TRUE(get("https://" + tlsServer.urlText("/x")).ok);
    // The same host and port over plain HTTP: the TLS server gets plain bytes, so the check fails.
    const ProbeResult plain = get("http://" + tlsServer.urlText("/x"));
    EXPECT_FALSE(plain.ok);
    // Two connections: the kept TLS connection was not used for the plain check.
    EXPECT_EQ(tlsServer.connectionCount(), 2);
}

TEST_F(HttpsProbe, SecureCookiesGoOverTlsOnly)
{
    Tls tlsServer(serving(ca.issue()),
                  {Tls::Script{Tls::handshake(), Tls::readRequest(),
                               Tls::send(ok("a", "Set-Cookie: s=1; Secure; Path=/\r\nSet-Cookie: p=2; Path=/\r\n")),
                               Tls::readRequest(), Tls::send(ok("b"))}});
    ScriptedServer plain({{ScriptedServer::readRequest(), ScriptedServer::send(ok("c"))}});
    ASSERT_TRUE(get("https://" + tlsServer.urlText("/x")).ok);
    ASSERT_TRUE(get("https://" + tlsServer.urlText("/y")).ok);
    ASSERT_TRUE(get("http://" + plain.urlText("/z")).ok);
    // received(0) holds everything read on the one TLS connection, so the second request is cut
    // out from "GET /y" on.
    const std::string secondTls = tlsServer.received(0).substr(tlsServer.received(0).find("GET /y"));
    // Over TLS both cookies go back, in the order they were set.
    EXPECT_NE(secondTls.find("Cookie: s=1; p=2\r\n"), std::string::npos) << secondTls;
    EXPECT_NE(plain.received(0).find("Cookie: p=2\r\n"), std::string::npos) << plain.received(0);
    // The Secure cookie must not appear anywhere in the plain request.
    EXPECT_EQ(plain.received(0).find("s=1"), std::string::npos) << plain.received(0);
}

TEST_F(HttpsProbe, BodyUntilCloseWithoutCloseNotifyIsCut)
{
    // The first connection is cut without close_notify, the second ends with it; only the second
    // check passes.
    Tls server(serving(ca.issue()),
               {Tls::Script{Tls::handshake(), Tls::readRequest(), Tls::send("HTTP/1.1 200 OK\r\n\r\npart"), Tls::cut()},
                Tls::Script{Tls::handshake(), Tls::readRequest(), Tls::send("HTTP/1.1 200 OK\r\n\r\nwhole"),
                            Tls::closeNotify()}});
    const ProbeResult cut = get("https://" + server.urlText("/x"));
    EXPECT_FALSE(cut.ok);
    EXPECT_EQ(cut.message, corvane::TlsMessages::cutWithoutCloseNotify());
    auto sink = std::make_shared<MemorySink>();
    const ProbeResult whole = get("https://" + server.urlText("/x"), sink);
    EXPECT_TRUE(whole.ok) << whole.message.toStdString();
    EXPECT_EQ(sink->data(), "whole");
}

// Every bad server, each with the message inside the failure text's parentheses.
struct BadHttps
{
    const char *name;
    TlsTestCa::Options certificate;
    // Left at 0 in every row but Tls10Only, which pins the server to TLS 1.0.
    int minVersion, maxVersion;
    Tls::Script script;
    // A function, so the expected text is made when the test runs and dateIn() names a date
    // relative to that day.
    std::function<QString()> message;
};

// Applies `change` to default options, so a row names only the fields it alters.
TlsTestCa::Options certificate(std::function<void(TlsTestCa::Options &)> change)
{
    TlsTestCa::Options options;
    change(options);
    return options;
}

QString dateIn(std::chrono::hours offset)
{
    // The date `offset` hours from now in UTC, as yyyy-MM-dd: -24h gives yesterday's date, the day
    // the expired certificate's validity ended.
    return QDateTime::currentDateTimeUtc().addSecs(offset.count() * 3600).toString(QStringLiteral("yyyy-MM-dd"));
}

// The script for rows that must fail in the handshake; it would answer if the handshake passed.
const Tls::Script kHandshakeThenAnswer = Tls::answering("x");

class HttpsBadServer : public HttpsProbe, public ::testing::WithParamInterface<BadHttps>
{
};

// One row per failure: the certificate to issue, the TLS versions to allow, the server's script
// and the message expected. ChainOf100 sends 99 intermediates and the server's own certificate;
// Certificate64KiB pads one certificate by 64 KiB. The garbage rows send a raw record after the
// handshake, which must fail decryption rather than reach the parser.
const BadHttps kBadHttps[] = {
    {"Expired", certificate([](auto &o) { o.validFrom = -240h, o.validUntil = -24h; }), 0, 0, kHandshakeThenAnswer,
     [] { return corvane::TlsMessages::certificateExpired(dateIn(-24h)); }},
    {"NotYetValid", certificate([](auto &o) { o.validFrom = 48h; }), 0, 0, kHandshakeThenAnswer,
     [] { return corvane::TlsMessages::certificateNotYetValid(dateIn(48h)); }},
    {"WrongName", certificate([](auto &o) { o.dnsNames = {"cam.example"}, o.ipAddresses = {}; }), 0, 0,
     kHandshakeThenAnswer, [] { return corvane::TlsMessages::certificateNameMismatch("127.0.0.1", "cam.example"); }},
    {"SelfSigned", certificate([](auto &o) { o.selfSigned = true; }), 0, 0, kHandshakeThenAnswer,
     [] { return corvane::TlsMessages::selfSigned(); }},
    {"Tls10Only",
     {},
     TLS1_VERSION,
     TLS1_VERSION,
     kHandshakeThenAnswer,
     [] { return corvane::TlsMessages::protocolTooOld(); }},
    {"StalledHandshake", {}, 0, 0, {Tls::stall()}, [] { return corvane::TlsMessages::handshakeTimedOut(); }},
    {"ResetHandshake",
     {},
     0,
     0,
     {Tls::readRaw(), Tls::reset()},
     [] { return QStringLiteral("Socket Error # 10054\r\nConnection reset by peer."); }},
    {"PlainTextOnTheTlsPort",
     {},
     0,
     0,
     {Tls::readRaw(), Tls::sendRaw("HTTP/1.1 400 Bad Request\r\n\r\n"), Tls::cut()},
     [] { return corvane::TlsMessages::notTls(); }},
    {"ChainOf100", certificate([](auto &o) { o.intermediates = 99; }), 0, 0, kHandshakeThenAnswer,
     [] { return corvane::TlsMessages::certificatesTooLarge(32); }},
    {"Certificate64KiB", certificate([](auto &o) { o.padding = 64 * 1024; }), 0, 0, kHandshakeThenAnswer,
     [] { return corvane::TlsMessages::certificatesTooLarge(32); }},
    {"GarbageAfterHandshake",
     {},
     0,
     0,
     {Tls::handshake(), Tls::readRequest(),
      Tls::sendRaw(std::string("\x17\x03\x03\x00\x10"
                               "garbage garbage!",
                               21)),
      Tls::stall()},
     [] { return corvane::TlsMessages::connectionBroken(QStringLiteral("decryption failed or bad record mac")); }},
    // The same, and then the server goes: the broken record is the news,
    // not the close.
    {"GarbageRecordThenClose",
     {},
     0,
     0,
     {Tls::handshake(), Tls::readRequest(),
      Tls::sendRaw(std::string("\x17\x03\x03\x00\x10"
                               "garbage garbage!",
                               21)),
      Tls::cut()},
     [] { return corvane::TlsMessages::connectionBroken(QStringLiteral("decryption failed or bad record mac")); }},
    {"GarbageAfterPartOfTheAnswerThenClose",
     {},
     0,
     0,
     {Tls::handshake(), Tls::readRequest(), Tls::send("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nabc"),
      Tls::sendRaw(std::string("\x17\x03\x03\x00\x10"
                               "garbage garbage!",
                               21)),
      Tls::cut()},
     [] { return corvane::TlsMessages::connectionBroken(QStringLiteral("decryption failed or bad record mac")); }},
    // A record that announces 256 bytes and brings 16 before the close.
    {"PartOfARecordThenClose",
     {},
     0,
     0,
     {Tls::handshake(), Tls::readRequest(),
      Tls::sendRaw(std::string("\x17\x03\x03\x01\x00"
                               "garbage garbage!",
                               21)),
      Tls::cut()},
     [] { return corvane::TlsMessages::connectionBroken(QStringLiteral("unexpected eof while reading")); }},
};

TEST_P(HttpsBadServer, EndsInItsMessage)
{
    const BadHttps &bad = GetParam();
    // Taken before the server exists; the server lives in the inner block, so its sockets are gone
    // before the second list is made.
    const std::string socketsBefore = openSockets();
    {
        Tls::Options options = serving(ca.issue(bad.certificate));
        options.minVersion = bad.minVersion;
        options.maxVersion = bad.maxVersion;
        Tls server(options, {bad.script});
        const ProbeResult result = get("https://" + server.urlText("/x"));
        EXPECT_FALSE(result.ok);
        EXPECT_EQ(result.message.toStdString(), bad.message().toStdString());
    }
    // Any socket left over is then the client's failed connection.
    EXPECT_EQ(openSockets(), socketsBefore) << "the failed connection is closed";
}

INSTANTIATE_TEST_SUITE_P(Table, HttpsBadServer, ::testing::ValuesIn(kBadHttps),
                         [](const auto &testCase) { return std::string(testCase.param.name); });

// How an answer's body ends over TLS: only close_notify shows that a close
// is the server's own; a bare TCP close may be anyone's.
struct BodyEnd
{
    const char *name;
    Tls::Script script;
    // Whether the check passes; the body is compared only when it does.
    bool ok;
    std::function<QString()> message;
    std::string body;
};

class HttpsBodyEnd : public HttpsProbe, public ::testing::WithParamInterface<BodyEnd>
{
};

TEST_P(HttpsBodyEnd, IsJudgedByHowTlsEnded)
{
    const BodyEnd &c = GetParam();
    Tls server(serving(ca.issue()), {c.script});
    auto sink = std::make_shared<MemorySink>();
    const ProbeResult result = get("https://" + server.urlText("/x"), sink);
    EXPECT_EQ(result.ok, c.ok);
    EXPECT_EQ(result.message.toStdString(), c.message().toStdString());
    if (c.ok) {
        EXPECT_EQ(sink->data().toStdString(), c.body);
    }
}

Tls::Script answeredThen(const std::string &answer, Tls::Step end)
{
    // Handshake, one request read, the answer sent, then `end`, which decides how TLS stops.
    return {Tls::handshake(), Tls::readRequest(), Tls::send(answer), std::move(end)};
}

const std::string kChunkedOk = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
// The message every cut check expects.
const auto kCut = [] { return corvane::TlsMessages::cutWithoutCloseNotify(); };
// Passing checks carry an empty message.
const auto kNoMessage = [] { return QString(); };

// A body framed by chunks or Content-Length is judged by its framing: the whole chunked body
// passes even when cut, and a short Content-Length body passes either way. A body that runs to the
// close passes only after close_notify.
INSTANTIATE_TEST_SUITE_P(
    Table, HttpsBodyEnd,
    ::testing::Values(
        BodyEnd{"UntilCloseCut", answeredThen("HTTP/1.1 200 OK\r\n\r\npart", Tls::cut()), false, kCut, ""},
        BodyEnd{"UntilCloseInOrder", answeredThen("HTTP/1.1 200 OK\r\n\r\nwhole", Tls::closeNotify()), true, kNoMessage,
                "whole"},
        BodyEnd{"ChunkedCutInAChunk", answeredThen(kChunkedOk + "9\r\nabc", Tls::cut()), false, kCut, ""},
        BodyEnd{"ChunkedCutBetweenChunks", answeredThen(kChunkedOk + "3\r\nabc\r\n", Tls::cut()), false, kCut, ""},
        // The server ended TLS itself, before its last chunk: as over plain HTTP.
        BodyEnd{"ChunkedEndedInOrderTooSoon", answeredThen(kChunkedOk + "3\r\nabc\r\n", Tls::closeNotify()), false,
                [] { return QStringLiteral("Connection Closed Gracefully."); }, ""},
        BodyEnd{"ChunkedWhole", answeredThen(kChunkedOk + "3\r\nabc\r\n0\r\n\r\n", Tls::cut()), true, kNoMessage,
                "abc"},
        // The server did answer: a body shorter than its Content-Length is
        // what it sent, however the connection ended.
        BodyEnd{"ShortContentLengthCut",
                answeredThen("HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\nshort", Tls::cut()), true, kNoMessage,
                "short"},
        BodyEnd{"ShortContentLengthInOrder",
                answeredThen("HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\nshort", Tls::closeNotify()), true,
                kNoMessage, "short"}),
    [](const auto &row) { return std::string(row.param.name); });

// A body read until the close, cut without close_notify, never passes,
// however its bytes and the close fall together: the answer's head and
// body in one record or two, a body of a few bytes or of many records.
TEST_F(HttpsProbe, NoneOfAHundredBodiesCutWithoutCloseNotifyPasses)
{
    constexpr int kChecks = 100;
    std::vector<Tls::Script> scripts;
    for (int i = 0; i < kChecks; ++i) {
        // Every fourth body, where i % 4 == 3, is 70000 bytes; the rest are i % 7 + 1 bytes, 1 to
        // 7. For i = 3 that is 70000 bytes, for i = 4 it is 5.
        const std::string body(i % 4 == 3 ? std::size_t{70000} : std::size_t{1} + static_cast<std::size_t>(i % 7), 'b');
        // Even checks send head and body in one send, odd ones in two; as i % 4 == 3 is always
        // odd, every 70000-byte body comes in a send of its own.
        if (i % 2 == 0)
            scripts.push_back(answeredThen("HTTP/1.1 200 OK\r\n\r\n" + body, Tls::cut()));
        else
            scripts.push_back({Tls::handshake(), Tls::readRequest(), Tls::send("HTTP/1.1 200 OK\r\n\r\n"),
                               Tls::send(body), Tls::cut()});
    }
    Tls server(serving(ca.issue()), scripts);
    int passed = 0;
    for (int i = 0; i < kChecks; ++i) {
        const ProbeResult result = get("https://" + server.urlText("/x"));
        // Counted apart from the EXPECTs, so the final check states plainly that no cut check
        // passed.
        passed += result.ok ? 1 : 0;
        EXPECT_EQ(result.message, corvane::TlsMessages::cutWithoutCloseNotify()) << "check " << i;
        // The error kind must match as well as the text.
        EXPECT_EQ(result.kind, corvane::TlsError::cutWithoutCloseNotify) << "check " << i;
    }
    EXPECT_EQ(passed, 0);
}

// A server that speaks HTTP/2 only, whatever it does about our offer of
// HTTP/1.1 alone: refuse the handshake, or ignore the offer and speak
// HTTP/2 at once. One that picks HTTP/2 all the same breaks the rules of
// ALPN, and OpenSSL ends the handshake.
struct Http2Only
{
    const char *name;
    // Which of the three ways the server meets an offer without h2.
    Tls::Options::AlpnMismatch mismatch;
    const char *message;
    // Compared with the result's kind: the probe's own failure kind or a TLS error.
    std::error_code kind;
};

class HttpsHttp2Only : public HttpsProbe, public ::testing::WithParamInterface<Http2Only>
{
};

TEST_P(HttpsHttp2Only, EndsInItsMessage)
{
    Tls::Options options = serving(ca.issue());
    options.alpn = {"h2"};
    options.alpnMismatch = GetParam().mismatch;
    // An HTTP/2 server's first frame: SETTINGS, empty, on stream 0.
    const std::string settings("\0\0\0\x04\0\0\0\0\0", 9);
    // The server sends its first frame right after the handshake, before it reads the request, and
    // then closes in order.
    Tls server(options, {{Tls::handshake(), Tls::send(settings), Tls::readRequest(), Tls::closeNotify()}});
    const ProbeResult result = get("https://" + server.urlText("/x"));
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.message.toStdString(), GetParam().message);
    EXPECT_EQ(result.kind, GetParam().kind);
}

INSTANTIATE_TEST_SUITE_P(
    Table, HttpsHttp2Only,
    ::testing::Values(Http2Only{"RefusesTheHandshake", Tls::Options::AlpnMismatch::Refuse,
                                "The server does not speak HTTP/1.1.", make_error_code(corvane::FailureKind::NoHttp11)},
                      Http2Only{"IgnoresTheOffer", Tls::Options::AlpnMismatch::Ignore,
                                "The server does not speak HTTP/1.1.", make_error_code(corvane::FailureKind::NoHttp11)},
                      Http2Only{"InsistsOnHttp2", Tls::Options::AlpnMismatch::Insist,
                                "TLS handshake failed: bad extension.",
                                make_error_code(corvane::TlsError::handshakeFailed)}),
    [](const auto &row) { return std::string(row.param.name); });

TEST_F(HttpsProbe, ServerThatAlsoSpeaksHttp11GetsItsRequest)
{
    Tls::Options options = serving(ca.issue());
    // Offering h2 and HTTP/1.1 alike, the server can agree to the client's HTTP/1.1, so the check
    // passes.
    options.alpn = {"h2", "http/1.1"};
    Tls server(options, {Tls::answering("picture")});
    const ProbeResult result = get("https://" + server.urlText("/x"));
    EXPECT_TRUE(result.ok) << result.message.toStdString();
}

// Each limit names itself when it runs out during the handshake: the
// silence limit with the handshake's text, the check's deadline with its
// own; both are timeouts to the code that reacts.
struct HandshakeLimit
{
    const char *name;
    std::chrono::milliseconds read;
    std::chrono::milliseconds check;
    const char *message;
};

class HttpsHandshakeLimit : public HttpsProbe, public ::testing::WithParamInterface<HandshakeLimit>
{
};

TEST_P(HttpsHandshakeLimit, NamesItself)
{
    // The read limit comes from the row; the first and third values stay as in the fixture.
    ProbeLimits limits{2000ms, GetParam().read, 200ms};
    // The check's deadline is set apart, as the row's other limit.
    limits.check = GetParam().check;
    // Replaces the fixture's client before any check, so only these limits apply.
    client.emplace(net, limits);
    Tls server(serving(ca.issue()), {{Tls::stall()}});
    const ProbeResult result = get("https://" + server.urlText("/x"));
    EXPECT_EQ(result.message.toStdString(), GetParam().message);
    EXPECT_EQ(result.kind, std::errc::timed_out);
}

// Silence limits reads to 200 ms under a 5 s deadline, so the read limit runs out first with the
// handshake's text; Deadline is the reverse, 300 ms against 5 s reads, ending in "Check timed
// out.".
INSTANTIATE_TEST_SUITE_P(Table, HttpsHandshakeLimit,
                         ::testing::Values(HandshakeLimit{"Silence", 200ms, 5000ms, "The TLS handshake timed out."},
                                           HandshakeLimit{"Deadline", 5000ms, 300ms, "Check timed out."}),
                         [](const auto &row) { return std::string(row.param.name); });

TEST_F(HttpsProbe, StalledHandshakeIsATimeoutOfTheTlsLayer)
{
    // A server that never answers the handshake.
    Tls server(serving(ca.issue()), {{Tls::stall()}});
    const ProbeResult result = get("https://" + server.urlText("/x"));
    // The kind compares equal both to the TLS layer's own error and to the generic timeout, so
    // code asking either question sees a timeout.
    EXPECT_EQ(result.kind, corvane::TlsError::handshakeTimedOut);
    EXPECT_EQ(result.kind, std::errc::timed_out);
}

TEST_F(HttpsProbe, UnknownIssuerEndsInItsMessage)
{
    // A CA the fixture's trust store does not hold.
    TlsTestCa stranger("Somebody Else's CA");
    Tls server(serving(stranger.issue()), {kHandshakeThenAnswer});
    EXPECT_EQ(get("https://" + server.urlText("/x")).message, corvane::TlsMessages::unknownIssuer());
}

TEST_F(HttpsProbe, TlsServerOnAnHttpAddressEndsClearly)
{
    // OpenSSL drops a plain request without a word; other servers answer it
    // with a TLS alert record, which the probe recognises.
    Tls server(serving(ca.issue()),
               {{Tls::handshake()},
                {Tls::readRaw(), Tls::sendRaw(std::string("\x15\x03\x03\x00\x02\x02\x46", 7)), Tls::cut()}});
    EXPECT_EQ(get("http://" + server.urlText("/x")).message.toStdString(), "Connection Closed Gracefully.");
    // The second answer is recognised as TLS and named so.
    EXPECT_EQ(get("http://" + server.urlText("/x")).message.toStdString(),
              corvane::TlsMessages::serverSpeaksTls().toStdString());
}

// ---- A real nginx with TLS ----------------------------------------------------

class HttpsNginx : public HttpsProbe
{
protected:
    // Writes the server's chain and key, a document root with the same 10000-byte file at /cam.jpg
    // and /close/cam.jpg, and a work directory, then starts the server.
    void SetUp() override
    {
        const TlsTestCertificate certificate = ca.issue();
        QFile chain(dir.file(QStringLiteral("server.pem")));
        QFile key(dir.file(QStringLiteral("server.key")));
        ASSERT_TRUE(chain.open(QIODevice::WriteOnly) && key.open(QIODevice::WriteOnly));
        chain.write(certificate.chainPem.data(), qint64(certificate.chainPem.size()));
        key.write(certificate.keyPem.data(), qint64(certificate.keyPem.size()));
        // Closed before the server starts, so both files are complete when it reads them.
        chain.close();
        key.close();
        QDir(dir.path()).mkpath(QStringLiteral("root/close"));
        QDir(dir.path()).mkpath(QStringLiteral("work"));
        for (const QString &name : {QStringLiteral("root/cam.jpg"), QStringLiteral("root/close/cam.jpg")}) {
            QFile file(dir.file(name));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(QByteArray(10000, 'j'));
        }
        try {
            nginx.emplace(dir.file(QStringLiteral("root")), dir.file(QStringLiteral("work")), chain.fileName(),
                          key.fileName());
        } catch (const std::exception &e) {
            // A failure to start becomes a test failure; gtest then skips the test body.
            FAIL() << e.what();
        }
    }

    QString address(const QString &path) const
    {
        // By name rather than address, so the certificate is matched against "localhost".
        return QStringLiteral("https://localhost:%1").arg(nginx->tlsPort()) + path;
    }

    // The access log's lines: "<reused> <connection> <status> <request>".
    QStringList logLines() const
    {
        QFile log(nginx->accessLog());
        // An absent log gives no lines, so waitUntil keeps polling until it appears.
        if (!log.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(log.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

    std::optional<LocalNginx> nginx;
};

TEST_F(HttpsNginx, GetSucceedsAndKeepAliveReusesTheConnection)
{
    auto sink = std::make_shared<MemorySink>();
    const ProbeResult first = get(address(QStringLiteral("/cam.jpg")), sink);
    ASSERT_TRUE(first.ok) << first.message.toStdString();
    EXPECT_EQ(sink->data().size(), 10000);
    EXPECT_EQ(first.tlsVersion, "TLSv1.3");
    EXPECT_EQ(first.certificateHost, "localhost");
    ASSERT_TRUE(get(address(QStringLiteral("/cam.jpg"))).ok);
    // Log lines may be written after the answers, so the test polls until both are there.
    ASSERT_TRUE(waitUntil([&] { return logLines().size() == 2; }));
    const QStringList lines = logLines();
    // The second field is the connection; the same number means one connection carried both
    // requests.
    EXPECT_EQ(lines[0].section(QLatin1Char(' '), 1, 1), lines[1].section(QLatin1Char(' '), 1, 1))
        << "both requests on one connection:\n"
        << lines.join(QLatin1Char('\n')).toStdString();
}

TEST_F(HttpsNginx, NewConnectionResumesTheSession)
{
    // nginx closes after each answer here, so each check needs a connection.
    for (int i = 0; i < 3; ++i) {
        const ProbeResult result = get(address(QStringLiteral("/close/cam.jpg")));
        ASSERT_TRUE(result.ok) << result.message.toStdString();
    }
    ASSERT_TRUE(waitUntil([&] { return logLines().size() == 3; }));
    const QStringList lines = logLines();
    // The first field is "." for a new session and "r" for a resumed one: the first connection
    // starts fresh and the next two resume.
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral(". "))) << lines[0].toStdString();
    EXPECT_TRUE(lines[1].startsWith(QStringLiteral("r "))) << lines[1].toStdString();
    EXPECT_TRUE(lines[2].startsWith(QStringLiteral("r "))) << lines[2].toStdString();
    // Different connection numbers show the closes really made new connections.
    EXPECT_NE(lines[1].section(QLatin1Char(' '), 1, 1), lines[2].section(QLatin1Char(' '), 1, 1));
}

} // namespace
