// A hostile or broken server ends the notice quietly: a failure, the
// connection closed, and never a wait without end.
#include "fake_smtp_server.h"
#include "smtp_test_support.h"
#include "tests/support/scripted_server.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

using namespace std::chrono_literals;
using Replies = std::map<std::string, std::vector<std::string>>;

struct HostileCase
{
    const char *name;
    FakeSmtpServer::Script script;
    std::function<void(SmtpLimits &)> limit; // the one limit that must end the wait
    const char *error;                       // what the exchange fails with
    bool quitOnWire;                         // the server, still reading, saw the client's QUIT
};

void PrintTo(const HostileCase &c, std::ostream *os)
{
    *os << c.name;
}

FakeSmtpServer::Script at(const std::string &key, std::string reply)
{
    if (key == "greeting")
        return {std::move(reply), {}};
    return {"220 fake.test ESMTP\r\n", Replies{{key, {std::move(reply)}}}};
}

void noLimit(SmtpLimits &)
{
}

class SmtpHostileServerTest : public testing::TestWithParam<HostileCase>
{
};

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
    if (c.quitOnWire) {
        // The connection was still open, so the client said goodbye.
        ASSERT_TRUE(server.waitForClientClose(0));
        EXPECT_TRUE(server.received(0).ends_with("QUIT\r\n")) << server.received(0);
    }
}

const std::string hugeLine = std::string(1 << 20, '5') + "\r\n";

std::string manyLines(const std::string &line, int count)
{
    std::string out;
    for (int i = 0; i < count; ++i)
        out += line;
    return out;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SmtpHostileServerTest,
    testing::Values(
        // Every wait has its own limit: the others are an hour long here.
        HostileCase{"SilentGreeting", at("greeting", FakeSmtpServer::stall), [](SmtpLimits &l) { l.greeting = 150ms; },
                    "Read timed out.", false},
        HostileCase{"SilentAtEhlo", at("EHLO", FakeSmtpServer::stall), [](SmtpLimits &l) { l.command = 150ms; },
                    "Read timed out.", false},
        HostileCase{"SilentAtAuth", at("PASS", FakeSmtpServer::stall), [](SmtpLimits &l) { l.command = 150ms; },
                    "Read timed out.", false},
        HostileCase{"SilentAtRcpt", at("RCPT", FakeSmtpServer::stall), [](SmtpLimits &l) { l.command = 150ms; },
                    "Read timed out.", false},
        HostileCase{"SilentAtData", at("DATA", FakeSmtpServer::stall), [](SmtpLimits &l) { l.dataStart = 150ms; },
                    "Read timed out.", false},
        HostileCase{"SilentAtEndOfData", at(".", FakeSmtpServer::stall), [](SmtpLimits &l) { l.dataEnd = 150ms; },
                    "Read timed out.", false},
        // Garbage and floods.
        HostileCase{"HugeGreetingLine", at("greeting", hugeLine), noLimit, "Max line length exceeded.", false},
        HostileCase{"HugeLineWithoutEnd", at("greeting", std::string(1 << 20, 'x')), noLimit,
                    "Max line length exceeded.", false},
        // The client leaves with most of the flood unread, so its close is a
        // reset, which may take the QUIT in the server's buffer with it.
        HostileCase{"EndlessContinuation", at("EHLO", manyLines("250-more\r\n", 5000)), noLimit,
                    "The server's reply is too long", false},
        HostileCase{"BinaryGarbage", at("greeting", "\x01\xff garbage\r\n"), noLimit, "\x01\xff garbage", true},
        // A reset or a close at every step: no QUIT where nobody listens.
        HostileCase{"ResetAtGreeting", at("greeting", FakeSmtpServer::reset), noLimit,
                    "Socket Error # 10054\r\nConnection reset by peer.", false},
        HostileCase{"ResetAtEhlo", at("EHLO", FakeSmtpServer::reset), noLimit,
                    "Socket Error # 10054\r\nConnection reset by peer.", false},
        HostileCase{"ResetAtRset", at("RSET", FakeSmtpServer::reset), noLimit,
                    "Socket Error # 10054\r\nConnection reset by peer.", false},
        HostileCase{"ResetAtAuth", at("AUTH", FakeSmtpServer::reset), noLimit,
                    "Socket Error # 10054\r\nConnection reset by peer.", false},
        HostileCase{"ResetAtMail", at("MAIL", FakeSmtpServer::reset), noLimit,
                    "Socket Error # 10054\r\nConnection reset by peer.", false},
        HostileCase{"ResetAtRcpt", at("RCPT", FakeSmtpServer::reset), noLimit,
                    "Socket Error # 10054\r\nConnection reset by peer.", false},
        HostileCase{"ResetAtData", at("DATA", FakeSmtpServer::reset), noLimit,
                    "Socket Error # 10054\r\nConnection reset by peer.", false},
        HostileCase{"ResetAtEndOfData", at(".", FakeSmtpServer::reset), noLimit,
                    "Socket Error # 10054\r\nConnection reset by peer.", false},
        HostileCase{"CloseAtGreeting", at("greeting", FakeSmtpServer::close), noLimit, "Connection Closed Gracefully.",
                    false},
        HostileCase{"CloseAtEhlo", at("EHLO", FakeSmtpServer::close), noLimit, "Connection Closed Gracefully.", false},
        HostileCase{"CloseAtMail", at("MAIL", FakeSmtpServer::close), noLimit, "Connection Closed Gracefully.", false},
        HostileCase{"CloseAtData", at("DATA", FakeSmtpServer::close), noLimit, "Connection Closed Gracefully.", false},
        HostileCase{"CloseAtEndOfData", at(".", FakeSmtpServer::close), noLimit, "Connection Closed Gracefully.",
                    false}));

TEST(SmtpHostileServer, ServerThatStopsReadingTheDataTimesOut)
{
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
    limits.connect = 200ms;
    EXPECT_EQ(errorText(runExchange(standardNotice(), listener.port(), limits)), "Connect timed out.");
}

TEST(SmtpConnect, RefusedConnectionFails)
{
    EXPECT_EQ(errorText(runExchange(standardNotice(), closedPort())), "Socket Error # 10061\r\nConnection refused.");
}

TEST(SmtpConnect, LocalhostInAnyCaseNeedsNoLookup)
{
    FakeSmtpServer server;
    MailNotice notice = standardNotice();
    notice.server = QStringLiteral("LocalHost");
    EXPECT_EQ(runExchange(notice, server.port()), nullptr);
}

} // namespace
