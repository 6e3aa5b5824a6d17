// Port checks as a server and the user see them: a tcp:// address opens a
// connection and sends nothing; a tls:// address completes a verified
// handshake and reports its certificate. Each bad peer ends in the very
// message the HTTP probe gives for it.
#include "check/http_probe_client.h"
#include "check/monitor.h"
#include "check/scratch_path.h"
#include "net/failure_kind.h"
#include "net/failure_messages.h"
#include "net/network_thread.h"
#include "net/socket_error.h"
#include "net/tls_messages.h"
#include "tests/support/event_wait.h"
#include "tests/support/scripted_server.h"
#include "tests/support/scripted_tls_server.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tls_test_ca.h"

#include <asio/error.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <functional>
#include <memory>
#include <optional>

using namespace std::chrono_literals;
using Server = ScriptedServer;
using Tls = ScriptedTlsServer;

namespace {

// Small limits, so that a silent peer costs a fraction of a second.
ProbeLimits shortLimits()
{
    // With these limits a silent peer ends in about 400ms. Some tests override read or check to
    // make one deadline beat the other.
    ProbeLimits limits;
    limits.connect = 400ms;
    limits.read = 400ms;
    limits.refusedBody = 200ms;
    limits.check = 3s;
    return limits;
}

// Uses EXPECT_TRUE, since a non-void function cannot use ASSERT_*. It initialises the trust
// member, which works only because dir and ca are declared before it.
QString writtenCaFile(const TestDir &dir, const TlsTestCa &ca)
{
    const QString path = dir.file(QStringLiteral("ca.pem"));
    EXPECT_TRUE(ca.writeCaFile(path));
    return path;
}

Tls::Options serving(TlsTestCertificate certificate)
{
    Tls::Options options;
    options.certificate = std::move(certificate);
    return options;
}

// Starts from default options and applies the change, so a table row can state only what differs.
TlsTestCa::Options certificate(const std::function<void(TlsTestCa::Options &)> &change)
{
    TlsTestCa::Options options;
    change(options);
    return options;
}

// Today's UTC date moved by the given hours, as yyyy-MM-dd. The Expired row passes -24h to match
// the certificate's validUntil.
QString dateIn(std::chrono::hours offset)
{
    return QDateTime::currentDateTimeUtc().addSecs(offset.count() * 3600).toString(QStringLiteral("yyyy-MM-dd"));
}

QString refusedMessage()
{
    return corvane::socketErrorMessage(std::make_error_code(std::errc::connection_refused));
}

class PortProbe : public ::testing::Test
{
protected:
    // Runs through the fixture's client unless another is given, with no sink. If nothing arrives
    // within 20s, it returns a result whose message is "no outcome", so the checks that follow
    // fail readably.
    ProbeResult get(const QString &address, HttpProbeClient *through = nullptr)
    {
        std::optional<ProbeResult> result;
        (through ? *through : *client).get(address, nullptr, &context, [&](ProbeResult r) { result = std::move(r); });
        EXPECT_TRUE(waitUntil([&] { return result.has_value(); }, 20s));
        ProbeResult none;
        none.message = QStringLiteral("no outcome");
        return result.value_or(none);
    }

    TestDir dir;
    TlsTestCa ca;
    ScopedTrustStore trust{writtenCaFile(dir, ca)};
    NetworkThread net;
    std::optional<HttpProbeClient> client{std::in_place, net, shortLimits()};
    // Context object for the result callbacks.
    QObject context;
};

// ---- tcp:// -------------------------------------------------------------------

TEST_F(PortProbe, TcpOpensAConnectionSendsNothingAndClosesIt)
{
    // The script only reads, so the test can check that the probe sent nothing and closed.
    Server server({{Server::readRequest()}});
    const ProbeResult result = get("tcp://" + server.urlText());
    ASSERT_TRUE(result.ok) << result.message.toStdString();
    EXPECT_EQ(result.connected, true);
    EXPECT_EQ(result.httpStatus, 0);
    EXPECT_FALSE(result.certificateExpiry.isValid());
    EXPECT_TRUE(result.tlsVersion.isEmpty());
    EXPECT_TRUE(server.waitForClientClose(0)) << "the connection is closed at once";
    EXPECT_EQ(server.received(0), "");
    EXPECT_EQ(server.connectionCount(), 1);
}

// An IPv6 address in brackets is connected to as it stands, without a lookup.
TEST_F(PortProbe, Ipv6AddressInBracketsIsConnectedTo)
{
    // Every step uses the error_code overload, so nothing throws. Port 0 lets the system pick a
    // free port. The test is skipped when ::1 cannot be listened on.
    asio::io_context io;
    asio::ip::tcp::acceptor acceptor(io);
    std::error_code error;
    acceptor.open(asio::ip::tcp::v6(), error);
    if (!error)
        acceptor.bind(asio::ip::tcp::endpoint(asio::ip::address_v6::loopback(), 0), error);
    if (!error)
        acceptor.listen(asio::socket_base::max_listen_connections, error);
    if (error)
        GTEST_SKIP() << "this machine has no IPv6 loopback (::1): " << error.message();
    // The kernel completes the connection from the listen queue; nobody need accept it.
    const ProbeResult result = get(QStringLiteral("tcp://[::1]:%1/").arg(acceptor.local_endpoint().port()));
    EXPECT_TRUE(result.ok) << result.message.toStdString();
    EXPECT_EQ(result.connected, true);
}

// The peers a port can have, each with the message the user reads.
struct BadPort
{
    const char *name;
    // Makes the peer (kept alive by the returned handle) and gives its address.
    std::function<std::shared_ptr<void>(QString &address)> peer;
    // Called inside the test, so the expected text is built at the time it is compared.
    std::function<QString()> message;
    std::error_code kind;
};

void PrintTo(const BadPort &row, std::ostream *out)
{
    *out << row.name;
}

class TcpBadPort : public PortProbe, public ::testing::WithParamInterface<BadPort>
{
};

TEST_P(TcpBadPort, EndsInItsMessage)
{
    QString address;
    // The handle keeps any peer alive until the test ends. It is empty for rows that need no peer.
    const std::shared_ptr<void> peer = GetParam().peer(address);
    const ProbeResult result = get(address);
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.message.toStdString(), GetParam().message().toStdString());
    EXPECT_EQ(result.kind, GetParam().kind);
    // connected stays unset on a failure, not false.
    EXPECT_FALSE(result.connected.has_value()) << "a failed check never claims a connection";
}

const BadPort kBadPorts[] = {
    {"Refusing",
     [](QString &address) {
         address = QStringLiteral("tcp://127.0.0.1:%1").arg(closedPort());
         return std::shared_ptr<void>();
     },
     refusedMessage, asio::error::connection_refused},
    {"Silent",
     [](QString &address) {
         // Returned as shared_ptr<void>, so the listener lives as long as the test holds the
         // handle.
         auto listener = std::make_shared<UnansweredListener>();
         address = "tcp://" + listener->urlText();
         return listener;
     },
     [] { return QStringLiteral("Connect timed out."); }, std::make_error_code(std::errc::timed_out)},
    {"TlsRefusing",
     [](QString &address) {
         address = QStringLiteral("tls://127.0.0.1:%1").arg(closedPort());
         return std::shared_ptr<void>();
     },
     refusedMessage, asio::error::connection_refused},
    {"NoPort",
     [](QString &address) {
         // No port at all, so the probe fails with InvalidPort and its own message.
         address = QStringLiteral("tcp://127.0.0.1");
         return std::shared_ptr<void>();
     },
     [] { return corvane::FailureMessages::portCheckNeedsPort(); }, make_error_code(corvane::FailureKind::InvalidPort)},
    {"PathAfterThePort",
     [](QString &address) {
         // The text after the port is reported as not host and port, with the offending part
         // named.
         address = QStringLiteral("tls://127.0.0.1:993/INBOX");
         return std::shared_ptr<void>();
     },
     [] { return corvane::FailureMessages::notHostAndPort(QStringLiteral("/INBOX")); },
     make_error_code(corvane::FailureKind::NotHostAndPort)},
};

INSTANTIATE_TEST_SUITE_P(Table, TcpBadPort, ::testing::ValuesIn(kBadPorts),
                         [](const auto &row) { return std::string(row.param.name); });

// ---- tls:// -------------------------------------------------------------------

TEST_F(PortProbe, TlsShakesHandsAndTellsTheCertificate)
{
    // Expires in three days and one hour. That makes the expected gap 3 × 86,400 + 3,600 = 262,800
    // s, within 60 s.
    TlsTestCa::Options options;
    options.validUntil = 3 * 24h + 1h;
    Tls server(serving(ca.issue(options)), {{Tls::handshake(), Tls::readRequest()}});
    const ProbeResult result = get("tls://" + server.urlText());
    ASSERT_TRUE(result.ok) << result.message.toStdString();
    EXPECT_EQ(result.connected, true);
    EXPECT_EQ(result.httpStatus, 0);
    // The TLS version is reported as text.
    EXPECT_EQ(result.tlsVersion, "TLSv1.3");
    EXPECT_NEAR(double(QDateTime::currentDateTimeUtc().secsTo(result.certificateExpiry)), 3 * 86400 + 3600, 60);
    // The host the certificate was checked for is the IP as typed.
    EXPECT_EQ(result.certificateHost, "127.0.0.1");
    EXPECT_TRUE(server.handshakeDone(0));
    EXPECT_TRUE(server.waitForClientClose(0));
    EXPECT_EQ(server.received(0), "") << "nothing is sent inside TLS";
    // The goodbye waits for the server's close_notify only briefly; the
    // response time is the handshake's.
    EXPECT_LT(result.elapsed, 1000ms);
}

TEST_F(PortProbe, TlsByNameIsCheckedForTheNameAsTyped)
{
    Tls server(serving(ca.issue()), {{Tls::handshake(), Tls::readRequest()}});
    // An upper-case scheme is accepted. The certificate is checked for localhost, the name as
    // typed.
    const ProbeResult result = get(QStringLiteral("TLS://localhost:%1/").arg(server.port()));
    ASSERT_TRUE(result.ok) << result.message.toStdString();
    EXPECT_EQ(result.certificateHost, "localhost");
}

struct BadTls
{
    const char *name;
    TlsTestCa::Options certificate;
    Tls::Script script;
    std::function<QString()> message;
};

void PrintTo(const BadTls &row, std::ostream *out)
{
    *out << row.name;
}

class TlsBadPort : public PortProbe, public ::testing::WithParamInterface<BadTls>
{
};

TEST_P(TlsBadPort, EndsInTheHttpsProbesMessage)
{
    const BadTls &bad = GetParam();
    // Each row supplies its own certificate and its own server script for the single connection.
    Tls server(serving(ca.issue(bad.certificate)), {bad.script});
    const ProbeResult result = get("tls://" + server.urlText());
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.message.toStdString(), bad.message().toStdString());
    // No certificate expiry is reported when the check fails.
    EXPECT_FALSE(result.certificateExpiry.isValid());
}

// The script for a server that completes the handshake and then reads.
const Tls::Script kHandshake{Tls::handshake(), Tls::readRequest()};

const BadTls kBadTls[] = {
    {"Expired", certificate([](auto &o) { o.validFrom = -240h, o.validUntil = -24h; }), kHandshake,
     [] { return corvane::TlsMessages::certificateExpired(dateIn(-24h)); }},
    {"WrongName", certificate([](auto &o) { o.dnsNames = {"mail.example"}, o.ipAddresses = {}; }), kHandshake,
     [] { return corvane::TlsMessages::certificateNameMismatch("127.0.0.1", "mail.example"); }},
    {"PlainServer",
     {},
     {Tls::readRaw(), Tls::sendRaw("220 mail.example ESMTP\r\n"), Tls::stall(2s)},
     [] { return corvane::TlsMessages::notTls(); }},
    {"StalledHandshake", {}, {Tls::stall()}, [] { return corvane::TlsMessages::handshakeTimedOut(); }},
};

INSTANTIATE_TEST_SUITE_P(Table, TlsBadPort, ::testing::ValuesIn(kBadTls),
                         [](const auto &row) { return std::string(row.param.name); });

// A silent TLS server past the check's deadline: the deadline names itself.
TEST_F(PortProbe, HandshakeCutShortByTheDeadlineSaysSo)
{
    // The 300ms check deadline comes long before the 10s read limit. The result therefore carries
    // the check's timeout message, not the handshake's.
    ProbeLimits limits = shortLimits();
    limits.read = 10s;
    limits.check = 300ms;
    HttpProbeClient slow(net, limits);
    Tls server(serving(ca.issue()), {{Tls::stall()}});
    const ProbeResult result = get("tls://" + server.urlText(), &slow);
    EXPECT_EQ(result.message, corvane::FailureMessages::checkTimedOut());
    // Compares an error_code with an errc, so it matches by error condition.
    EXPECT_EQ(result.kind, std::errc::timed_out);
}

// A monitor removed while its check waits on a silent TLS server: the
// connection goes with it, not when the handshake's limit runs out, and
// the exchange still under way never outlives what it uses.
class ClientGone : public PortProbe, public ::testing::WithParamInterface<const char *>
{
};

TEST_P(ClientGone, LetsGoOfAHandshakeUnderWay)
{
    ProbeLimits limits = shortLimits();
    // Limits of 20s and 30s mean only destroying the client can end the connection within the 2s
    // waited for.
    limits.read = 20s;
    limits.check = 30s;
    Tls server(serving(ca.issue()), {{Tls::readRaw()}});
    auto slow = std::make_unique<HttpProbeClient>(net, limits);
    slow->get(QString::fromUtf8(GetParam()) + server.urlText(), std::make_shared<MemorySink>(), &context,
              [](const ProbeResult &) {});
    // Waits for the connection, so the handshake is under way when the client is destroyed.
    ASSERT_TRUE(server.waitForConnections(1));
    // Destroying the client mid-handshake must close the connection; the empty callback never
    // needs to run.
    slow.reset();
    EXPECT_TRUE(server.waitForClientClose(0, 2s));
}

// Names each instance after its scheme's first three letters: Tls or Https.
INSTANTIATE_TEST_SUITE_P(Schemes, ClientGone, ::testing::Values("tls://", "https://"), [](const auto &row) {
    return std::string(row.param).substr(0, 3) == "tls" ? "Tls" : "Https";
});

// One client, one monitor: its address may change between HTTP and a port
// check, and neither confuses the other's connection.
TEST_F(PortProbe, AddressChangingBetweenHttpAndTcpKeepsEachItsOwn)
{
    const std::string ok = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok";
    // The first connection is scripted for two requests, so reuse was possible. The count of 2
    // then proves the client opened a new connection after the tcp check let the old one go.
    Server web({{Server::readRequest(), Server::send(ok), Server::readRequest(), Server::send(ok)},
                {Server::readRequest(), Server::send(ok)}});
    Server port({{Server::readRequest()}});
    auto sink = std::make_shared<MemorySink>();
    std::optional<ProbeResult> first;
    client->get(web.urlText(QStringLiteral("/x")), sink, &context, [&](ProbeResult r) { first = std::move(r); });
    ASSERT_TRUE(waitUntil([&] { return first.has_value(); }));
    ASSERT_TRUE(first->ok) << first->message.toStdString();
    // An HTTP result leaves connected unset.
    EXPECT_FALSE(first->connected.has_value());

    EXPECT_TRUE(get("tcp://" + port.urlText()).ok);
    EXPECT_TRUE(web.waitForClientClose(0)) << "the kept HTTP connection is let go";

    std::optional<ProbeResult> again;
    client->get(web.urlText(QStringLiteral("/x")), sink, &context, [&](ProbeResult r) { again = std::move(r); });
    ASSERT_TRUE(waitUntil([&] { return again.has_value(); }));
    EXPECT_TRUE(again->ok) << again->message.toStdString();
    EXPECT_EQ(web.connectionCount(), 2);
    // Both bodies reached the same sink: "ok" followed by "ok".
    EXPECT_EQ(sink->data(), "okok");
}

// ---- The monitor: conditions, the certificate warning, no scratch file ---------

struct PortCondition
{
    const char *name;
    bool tls;
    // How long the issued certificate stays valid. It is used only when tls is true.
    std::chrono::hours validFor;
    QStringList conditions;
    bool ok;
    const char *message; // the failure's message; empty for a success
};

void PrintTo(const PortCondition &row, std::ostream *out)
{
    *out << row.name;
}

class PortMonitor : public PortProbe, public ::testing::WithParamInterface<PortCondition>
{
protected:
    // The capture is tied to the fixture's context object. The check must start, and a result must
    // arrive within 20s. Otherwise a default CheckResult is returned, so the comparisons that
    // follow fail.
    CheckResult checkOnce(Monitor &monitor, const QString &address)
    {
        std::optional<CheckResult> result;
        QObject::connect(&monitor, &Monitor::checkFinished, &context, [&](const CheckResult &r) { result = r; });
        EXPECT_TRUE(monitor.check(address));
        EXPECT_TRUE(waitUntil([&] { return result.has_value(); }, 20s));
        return result.value_or(CheckResult());
    }

    QString settingsPath = dir.file(QStringLiteral("corvane.ini"));
};

TEST_P(PortMonitor, JudgesConditionsOnTheConnection)
{
    const PortCondition &c = GetParam();
    Monitor monitor(net, settingsPath, QCoreApplication::applicationFilePath(), nullptr, shortLimits());
    QString error;
    // Parses the row's conditions, and the error text if they do not parse. The second set passed
    // to setConditions is empty.
    const auto up = corvane::ConditionSet::fromTexts(c.conditions, &error);
    ASSERT_TRUE(up) << error.toStdString();
    monitor.setConditions(*up, corvane::ConditionSet());

    // Optional, so each row builds only the server its scheme needs.
    std::optional<Server> plain;
    std::optional<Tls> secure;
    QString address;
    if (c.tls) {
        secure.emplace(serving(ca.issue(certificate([&](auto &o) { o.validUntil = c.validFor; }))),
                       std::vector<Tls::Script>{{Tls::handshake(), Tls::readRequest()}});
        address = "tls://" + secure->urlText();
    } else {
        plain.emplace(std::vector<Server::Script>{{Server::readRequest()}});
        address = "tcp://" + plain->urlText();
    }
    const CheckResult result = checkOnce(monitor, address);
    EXPECT_EQ(result.ok, c.ok) << result.message.toStdString();
    EXPECT_EQ(result.message.toStdString(), c.message);
    // A port check leaves httpStatus at 0, whether it passes or fails.
    EXPECT_EQ(result.httpStatus, 0) << "a port check has no status for the history";
}

// TlsNearExpiry's 241 hours is reported as 10 days, which fails the test of more than 30.
INSTANTIATE_TEST_SUITE_P(
    Table, PortMonitor,
    ::testing::Values(
        PortCondition{"TcpConnected", false, 0h, {"[CONNECTED] == true"}, true, ""},
        PortCondition{"TcpNotConnectedWanted",
                      false,
                      0h,
                      {"[CONNECTED] == false"},
                      false,
                      "Condition failed: [CONNECTED] == false (was true)"},
        PortCondition{"TcpQuick", false, 0h, {"[RESPONSE_TIME] < 5000"}, true, ""},
        PortCondition{
            "TlsFarFromExpiry", true, 60 * 24h, {"[CONNECTED] == true", "[CERTIFICATE_EXPIRATION] > 30"}, true, ""},
        PortCondition{"TlsNearExpiry",
                      true,
                      10 * 24h + 1h,
                      {"[CONNECTED] == true", "[CERTIFICATE_EXPIRATION] > 30"},
                      false,
                      "Condition failed: [CERTIFICATE_EXPIRATION] > 30 (was 10 days)"}),
    [](const auto &row) { return std::string(row.param.name); });

// An HTTP check has no [CONNECTED]: the condition says so rather than pass.
TEST_F(PortMonitor, ConnectedDoesNotApplyToHttp)
{
    Monitor monitor(net, settingsPath, QCoreApplication::applicationFilePath(), nullptr, shortLimits());
    monitor.setConditions(*corvane::ConditionSet::fromTexts({QStringLiteral("[CONNECTED] == true")}),
                          corvane::ConditionSet());
    Server web({{Server::readRequest(), Server::send("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n")}});
    const CheckResult result = checkOnce(monitor, web.urlText(QStringLiteral("/")));
    EXPECT_FALSE(result.ok);
    // [CONNECTED] on an HTTP check fails as ConditionFailed, even though the server answered 200.
    EXPECT_EQ(result.kind, make_error_code(corvane::FailureKind::ConditionFailed));
}

TEST_F(PortMonitor, MakesNoScratchFileAndWarnsOfTheCertificate)
{
    Monitor monitor(net, settingsPath, QCoreApplication::applicationFilePath(), nullptr, shortLimits());
    // A certificate that expires in five days and one hour falls inside the 14 warning days, so a
    // notice is expected.
    monitor.setCertificateWarningDays(14);
    std::vector<Notice> notices;
    QObject::connect(&monitor, &Monitor::notice, &context, [&](const Notice &n) { notices.push_back(n); });
    Tls server(serving(ca.issue(certificate([](auto &o) { o.validUntil = 5 * 24h + 1h; }))),
               {{Tls::handshake(), Tls::readRequest()}});
    const QString address = "tls://" + server.urlText();
    // The scratch folder is created beforehand, so an empty listing after the check shows nothing
    // was written there, and is not merely a missing folder.
    const QString scratchFolder = QFileInfo(corvane::scratchPathFor(address, settingsPath)).path();
    ASSERT_TRUE(QDir().mkpath(scratchFolder));

    const CheckResult result = checkOnce(monitor, address);
    ASSERT_TRUE(result.ok) << result.message.toStdString();
    EXPECT_TRUE(result.certificateExpiry.isValid());
    EXPECT_EQ(QDir(scratchFolder).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList());
    // The notice may come after the result, so the test waits for it.
    ASSERT_TRUE(waitUntil([&] { return !notices.empty(); }));
    EXPECT_TRUE(notices.back().text.contains(QStringLiteral("the certificate of 127.0.0.1 expires")))
        << notices.back().text.toStdString();
}

} // namespace
