// A hostile or broken server ends the notice quietly: a failure, the
// connection closed, and never a wait without end.
#include "mail/mail_failure_kind.h"
#include "net/failure_kind.h"
#include "net/net_failure.h"
#include "smtp_test_support.h"
#include "tests/support/fake_smtp_server.h"
#include "tests/support/scripted_server.h"
#include "tests/support/tls_test_ca.h"

#include <asio/error.hpp>
#include <gtest/gtest.h>

#include <functional>

using corvane::FailureKind;
using corvane::MailFailureKind;

namespace {

using namespace std::chrono_literals;

// The kinds of failure NetFailure::code() is compared with in the rows below.
const std::error_code timedOut = std::make_error_code(std::errc::timed_out);
const std::error_code connectionReset = asio::error::connection_reset;
using Replies = std::map<std::string, std::vector<std::string>>;

struct HostileCase
{
    const char *name;
    FakeSmtpServer::Script script;
    // The other waits stay at relaxedLimits' values, so a pass shows that this one limit ended the
    // wait.
    std::function<void(SmtpLimits &)> limit; // the one limit that must end the wait
    const char *error;                       // what the exchange fails with
    // Only checked when true: the server still read the client's final QUIT.
    bool quitOnWire;                         // the server, still reading, saw the client's QUIT
    // When empty, the failure's type and code are not checked at all.
    std::error_code kind;                    // the failure's kind; empty: the TLS layer's own
};

void PrintTo(const HostileCase &c, std::ostream *os)
{
    *os << c.name;
}

// The key "greeting" replaces the greeting itself; any other key keeps the usual greeting and
// gives that command this one reply.
FakeSmtpServer::Script at(const std::string &key, std::string reply)
{
    if (key == "greeting")
        return {std::move(reply), {}};
    return {"220 fake.test ESMTP\r\n", Replies{{key, {std::move(reply)}}}};
}

void noLimit(SmtpLimits &)
{
}

// A server that offers STARTTLS, answers it with `reply`, and then, instead
// of its side of the handshake, sends `instead` (raw bytes, stall, close).
FakeSmtpServer::Script offeringStartTls(std::string reply, std::string instead = FakeSmtpServer::stall)
{
    // EHLO offers STARTTLS together with AUTH LOGIN, and the STARTTLS command gets `reply`.
    FakeSmtpServer::Script script;
    script.replies
        = Replies{{"EHLO", {"250-fake.test\r\n250-STARTTLS\r\n250 AUTH LOGIN\r\n"}}, {"STARTTLS", {std::move(reply)}}};
    script.afterStartTls = std::move(instead);
    return script;
}

class SmtpHostileServerTest : public testing::TestWithParam<HostileCase>
{
};

// Authentication is turned on in every case, so the STARTTLS and login steps are part of each
// exchange.
TEST_P(SmtpHostileServerTest, NoticeEndsQuietly)
{
    const HostileCase &c = GetParam();
    FakeSmtpServer server(c.script);
    SmtpLimits limits = relaxedLimits();
    c.limit(limits);
    MailNotice notice = standardNotice();
    notice.authentication = true;
    const std::exception_ptr error = runExchange(notice, server.port(), limits);
    EXPECT_EQ(errorText(error), c.error);
    // Rethrowing the stored failure is how its type and code can be inspected; any type other than
    // NetFailure is reported as a failure.
    if (c.kind) {
        try {
            std::rethrow_exception(error);
        } catch (const NetFailure &failure) {
            EXPECT_EQ(failure.code(), c.kind) << failure.code().message();
        } catch (...) {
            ADD_FAILURE() << "not a NetFailure";
        }
    }
    // In the cases where the server closed or reset the connection, nobody reads a QUIT, so none
    // is expected there.
    if (c.quitOnWire) {
        // The connection was still open, so the client said goodbye.
        ASSERT_TRUE(server.waitForClientClose(0));
        EXPECT_TRUE(server.received(0).ends_with("QUIT\r\n")) << server.received(0);
    }
}

// One MiB of digits ending with CRLF: a complete line, but too long to be accepted.
const std::string hugeLine = std::string(1 << 20, '5') + "\r\n";

std::string manyLines(const std::string &line, int count)
{
    std::string out;
    for (int i = 0; i < count; ++i)
        out += line;
    return out;
}

// The BinaryGarbage row expects each of the two bytes before the space to be replaced in the
// failure text, which still counts as a refusal; in the StartTlsAnsweredNot220 row the connection
// is still plain text after the refusal, so QUIT goes out, while after a 220 to STARTTLS a broken
// handshake gets no QUIT.
INSTANTIATE_TEST_SUITE_P(
    Cases, SmtpHostileServerTest,
    testing::Values(
        // Every wait has its own limit: the others are an hour long here.
        HostileCase{"SilentGreeting", at("greeting", FakeSmtpServer::stall), [](SmtpLimits &l) { l.greeting = 150ms; },
                    "Read timed out.", false, timedOut},
        HostileCase{"SilentAtEhlo", at("EHLO", FakeSmtpServer::stall), [](SmtpLimits &l) { l.command = 150ms; },
                    "Read timed out.", false, timedOut},
        HostileCase{"SilentAtAuth", at("PASS", FakeSmtpServer::stall), [](SmtpLimits &l) { l.command = 150ms; },
                    "Read timed out.", false, timedOut},
        HostileCase{"SilentAtRcpt", at("RCPT", FakeSmtpServer::stall), [](SmtpLimits &l) { l.command = 150ms; },
                    "Read timed out.", false, timedOut},
        HostileCase{"SilentAtData", at("DATA", FakeSmtpServer::stall), [](SmtpLimits &l) { l.dataStart = 150ms; },
                    "Read timed out.", false, timedOut},
        HostileCase{"SilentAtEndOfData", at(".", FakeSmtpServer::stall), [](SmtpLimits &l) { l.dataEnd = 150ms; },
                    "Read timed out.", false, timedOut},
        // Garbage and floods.
        HostileCase{"HugeGreetingLine", at("greeting", hugeLine), noLimit, "Max line length exceeded.", false,
                    make_error_code(FailureKind::LineTooLong)},
        HostileCase{"HugeLineWithoutEnd", at("greeting", std::string(1 << 20, 'x')), noLimit,
                    "Max line length exceeded.", false, make_error_code(FailureKind::LineTooLong)},
        // The client leaves with most of the flood unread, so its close is a
        // reset, which may take the QUIT in the server's buffer with it.
        HostileCase{"EndlessContinuation", at("EHLO", manyLines("250-more\r\n", 5000)), noLimit,
                    "The server's reply is too long", false, make_error_code(MailFailureKind::ReplyTooLong)},
        HostileCase{"BinaryGarbage", at("greeting", "\x01\xff garbage\r\n"), noLimit,
                    "The server refused the connection: \xef\xbf\xbd\xef\xbf\xbd garbage", true,
                    make_error_code(FailureKind::Refused)},
        // A reset or a close at every step: no QUIT where nobody listens.
        HostileCase{"ResetAtGreeting", at("greeting", FakeSmtpServer::reset), noLimit,
                    "Socket Error # 10054\r\nConnection reset by peer.", false, connectionReset},
        HostileCase{"ResetAtEhlo", at("EHLO", FakeSmtpServer::reset), noLimit,
                    "Socket Error # 10054\r\nConnection reset by peer.", false, connectionReset},
        HostileCase{"ResetAtRset", at("RSET", FakeSmtpServer::reset), noLimit,
                    "Socket Error # 10054\r\nConnection reset by peer.", false, connectionReset},
        HostileCase{"ResetAtAuth", at("AUTH", FakeSmtpServer::reset), noLimit,
                    "Socket Error # 10054\r\nConnection reset by peer.", false, connectionReset},
        HostileCase{"ResetAtMail", at("MAIL", FakeSmtpServer::reset), noLimit,
                    "Socket Error # 10054\r\nConnection reset by peer.", false, connectionReset},
        HostileCase{"ResetAtRcpt", at("RCPT", FakeSmtpServer::reset), noLimit,
                    "Socket Error # 10054\r\nConnection reset by peer.", false, connectionReset},
        HostileCase{"ResetAtData", at("DATA", FakeSmtpServer::reset), noLimit,
                    "Socket Error # 10054\r\nConnection reset by peer.", false, connectionReset},
        HostileCase{"ResetAtEndOfData", at(".", FakeSmtpServer::reset), noLimit,
                    "Socket Error # 10054\r\nConnection reset by peer.", false, connectionReset},
        HostileCase{"CloseAtGreeting", at("greeting", FakeSmtpServer::close), noLimit, "Connection Closed Gracefully.",
                    false, make_error_code(FailureKind::ClosedByPeer)},
        HostileCase{"CloseAtEhlo", at("EHLO", FakeSmtpServer::close), noLimit, "Connection Closed Gracefully.", false,
                    make_error_code(FailureKind::ClosedByPeer)},
        HostileCase{"CloseAtMail", at("MAIL", FakeSmtpServer::close), noLimit, "Connection Closed Gracefully.", false,
                    make_error_code(FailureKind::ClosedByPeer)},
        HostileCase{"CloseAtData", at("DATA", FakeSmtpServer::close), noLimit, "Connection Closed Gracefully.", false,
                    make_error_code(FailureKind::ClosedByPeer)},
        HostileCase{"CloseAtEndOfData", at(".", FakeSmtpServer::close), noLimit, "Connection Closed Gracefully.", false,
                    make_error_code(FailureKind::ClosedByPeer)},
        // STARTTLS: refused, or a handshake that never comes right. Nothing
        // of the login goes out in the clear after an offer of STARTTLS.
        HostileCase{"StartTlsAnsweredNot220", offeringStartTls("454 4.7.0 TLS not available due to local problem\r\n"),
                    noLimit, "The server refused STARTTLS: 454 4.7.0 TLS not available due to local problem", true,
                    make_error_code(FailureKind::Refused)},
        HostileCase{"GarbageInsteadOfHandshake", offeringStartTls("220 Go ahead\r\n", "500 what is this?\r\n"), noLimit,
                    "The server does not speak TLS.", false, std::error_code()},
        HostileCase{"StallInHandshake", offeringStartTls("220 Go ahead\r\n"),
                    [](SmtpLimits &l) { l.handshake = 150ms; }, "The TLS handshake timed out.", false,
                    std::error_code()},
        HostileCase{"CloseInHandshake", offeringStartTls("220 Go ahead\r\n", FakeSmtpServer::close), noLimit,
                    "The connection closed during the TLS handshake.", false, std::error_code()}));

// With both a garbage handshake and a close, the server's bytes must stop at STARTTLS: no AUTH
// line and no password follow in the clear.
TEST(SmtpHostileServer, NothingAfterAFailedStartTlsIsSentInTheClear)
{
    for (const char *instead : {"500 what is this?\r\n", FakeSmtpServer::close}) {
        FakeSmtpServer server(offeringStartTls("220 Go ahead\r\n", instead));
        MailNotice notice = standardNotice();
        notice.authentication = true;
        notice.userName = QStringLiteral("user");
        notice.password = QStringLiteral("secret");
        EXPECT_NE(runExchange(notice, server.port()), nullptr);
        // The exchange is over: what the server read is all there was.
        EXPECT_EQ(server.received(0), "EHLO corvane-test\r\nSTARTTLS\r\n");
    }
}

// After the upgrade the server offers STARTTLS again: it is not taken up,
// and the notice goes through, encrypted.
TEST(SmtpHostileServer, StartTlsOfferedAgainAfterTheUpgrade)
{
    TlsTestCa ca;
    const TlsTestCertificate certificate = ca.issue();
    FakeSmtpServer::Script script = offeringStartTls("220 Go ahead\r\n");
    // This EHLO answer offers STARTTLS, and the received bytes below show the client sending EHLO
    // again after the upgrade but not a second STARTTLS.
    script.replies["EHLO"] = {"250-fake.test\r\n250-STARTTLS\r\n250 AUTH LOGIN\r\n"};
    script.tlsChainPem = certificate.chainPem;
    script.tlsKeyPem = certificate.keyPem;
    FakeSmtpServer server(script);
    // runExchangeAsTyped fills this in; a non-empty tlsVersion shows the notice really went over
    // TLS.
    SmtpDelivery delivery;
    const std::exception_ptr error
        = runExchangeAsTyped(toPort(standardNotice(), server.port()), relaxedLimits(), &delivery);
    ASSERT_EQ(error, nullptr) << errorText(error);
    EXPECT_FALSE(delivery.tlsVersion.isEmpty());
    ASSERT_TRUE(server.waitForClientClose(0));
    const std::string received = server.received(0);
    EXPECT_TRUE(received.starts_with("EHLO corvane-test\r\nSTARTTLS\r\nEHLO corvane-test\r\nRSET\r\n")) << received;
    EXPECT_TRUE(received.ends_with("\r\n.\r\nQUIT\r\n")) << received;
}

TEST(SmtpHostileServer, ServerThatStopsReadingTheDataTimesOut)
{
    // The server answers DATA with 354 and then stalls, reading no more data.
    FakeSmtpServer server(at("DATA", std::string("354 go on\r\n") + FakeSmtpServer::stall));
    MailNotice notice = standardNotice();
    // Far more than the socket buffers on both sides hold.
    notice.message.setBodyLines(QStringList(128, QString(65536, u'x')));
    SmtpLimits limits = relaxedLimits();
    limits.dataBlock = 200ms;
    EXPECT_EQ(errorText(runExchange(notice, server.port(), limits)), "Write timed out.");
}

TEST(SmtpConnect, UnansweredConnectionGivesUp)
{
    UnansweredListener listener;
    SmtpLimits limits = relaxedLimits();
    // With the connect limit at 200 ms, a listener that never answers ends in "Connect timed out."
    // instead of a wait without end.
    limits.connect = 200ms;
    EXPECT_EQ(errorText(runExchange(standardNotice(), listener.port(), limits)), "Connect timed out.");
}

TEST(SmtpConnect, RefusedConnectionFails)
{
    // Nothing listens on closedPort, so the connection is refused at once and fails with that
    // text.
    EXPECT_EQ(errorText(runExchange(standardNotice(), closedPort())), "Socket Error # 10061\r\nConnection refused.");
}

TEST(SmtpConnect, LocalhostInAnyCaseNeedsNoLookup)
{
    FakeSmtpServer server;
    MailNotice notice = standardNotice();
    // A server name in mixed case must still reach the fake server on this machine without error.
    notice.server = QStringLiteral("LocalHost");
    EXPECT_EQ(runExchange(notice, server.port()), nullptr);
}

} // namespace
