// The SMTP exchange as the server sees it, byte for byte.
#include "smtp_test_support.h"
#include "tests/support/fake_smtp_server.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

using Replies = std::map<std::string, std::vector<std::string>>;

// One row of the table: a change to the standard notice, the fake server's script, the exact bytes
// the server must receive, and whether the exchange must succeed.
struct ExchangeCase
{
    const char *name;
    std::function<void(MailNotice &)> change; // to the standard notice
    FakeSmtpServer::Script script;
    // Only the first "<message>" is replaced, with the notice written at the fixed write time
    // after the change has been applied, so headers such as To follow the change.
    std::string expected; // "<message>" stands for the message as written
    // True when runExchange must return a null exception_ptr.
    bool delivered;
};

// gtest prints the case by its name instead of its fields, so a failing row is easy to find.
void PrintTo(const ExchangeCase &c, std::ostream *os)
{
    *os << c.name;
}

// The map is keyed by command word; the RCPT rows below show that a list of replies is used one
// per occurrence of that command, in order, and commands missing from the map get the fake
// server's usual answers.
FakeSmtpServer::Script replies(Replies r, std::string greeting = "220 fake.test ESMTP\r\n")
{
    return {std::move(greeting), std::move(r)};
}

void noChange(MailNotice &)
{
}

// The values are captured by copy, so the returned function can be stored in a table row and used
// after the arguments are gone.
std::function<void(MailNotice &)> withLogin(QString user, QString password)
{
    return [=](MailNotice &n) {
        n.authentication = true;
        n.userName = user;
        n.password = password;
    };
}

// The text is read into recipients as in the recipient list tests, so every address in it becomes
// its own RCPT TO.
std::function<void(MailNotice &)> withRecipients(QString list)
{
    return [=](MailNotice &n) { n.message.setRecipients(list); };
}

// What the server sees up to DATA for the standard notice without a login: EHLO with the test host
// name, RSET, the standard sender and the one standard recipient.
const std::string ehloToData
    = "EHLO corvane-test\r\nRSET\r\nMAIL FROM:<monitor@x.org>\r\nRCPT TO:<admin@x.org>\r\nDATA\r\n";

class SmtpExchangeTest : public testing::TestWithParam<ExchangeCase>
{
};

TEST_P(SmtpExchangeTest, ServerReceivesExactly)
{
    const ExchangeCase &c = GetParam();
    MailNotice notice = standardNotice();
    c.change(notice);
    FakeSmtpServer server(c.script);
    // Null on delivery, otherwise the failure; errorText turns it into the message printed when
    // the expectation fails.
    const std::exception_ptr error = runExchange(notice, server.port());
    EXPECT_EQ(error == nullptr, c.delivered) << errorText(error);
    // Failing exchanges must close the connection too, and waiting for that close means the server
    // has read everything, QUIT included.
    ASSERT_TRUE(server.waitForClientClose(0));

    std::string expected = c.expected;
    const auto at = expected.find("<message>");
    if (at != std::string::npos)
        expected.replace(at, 9, notice.message.write(fixedWriteTime()).toStdString());
    EXPECT_EQ(server.received(0), expected);
}

// Every row ends in QUIT, whether the notice was delivered or refused, except where the server
// never reached the stage that would take it.
INSTANTIATE_TEST_SUITE_P(
    Exchanges, SmtpExchangeTest,
    testing::Values(
        ExchangeCase{"Plain", noChange, {}, ehloToData + "<message>.\r\nQUIT\r\n", true},
        ExchangeCase{"WholeMessageOnTheWire",
                     noChange,
                     {},
                     ehloToData
                         + "From: monitor@x.org\r\nSubject: Server down\r\nTo: admin@x.org\r\n"
                           "Date: Wed, 9 Dec 2026 08:05:03 +0100\r\nX-Priority: 3\r\nX-Library: Indy 9.00.10\r\n\r\n"
                           "09-12-2026 08:05:01\r\nTest Message\r\n--------------------------------\r\n.\r\nQUIT\r\n",
                     true},
        ExchangeCase{"LoginWhenAnnounced",
                     withLogin("user", "secret"),
                     {},
                     "EHLO corvane-test\r\nRSET\r\nAUTH LOGIN\r\ndXNlcg==\r\nc2VjcmV0\r\nMAIL FROM:<monitor@x.org>\r\n"
                     "RCPT TO:<admin@x.org>\r\nDATA\r\n<message>.\r\nQUIT\r\n",
                     true},
        ExchangeCase{"LoginAnnouncedWithEqualsSign", withLogin("user", "secret"),
                     replies({{"EHLO", {"250-fake.test\r\n250-SIZE 100\r\n250 auth=login\r\n"}}}),
                     "EHLO corvane-test\r\nRSET\r\nAUTH LOGIN\r\ndXNlcg==\r\nc2VjcmV0\r\nMAIL FROM:<monitor@x.org>\r\n"
                     "RCPT TO:<admin@x.org>\r\nDATA\r\n<message>.\r\nQUIT\r\n",
                     true},
        ExchangeCase{"EmptyUserNameIsAnEmptyLine",
                     withLogin("", "secret"),
                     {},
                     "EHLO corvane-test\r\nRSET\r\nAUTH LOGIN\r\n\r\nc2VjcmV0\r\nMAIL FROM:<monitor@x.org>\r\n"
                     "RCPT TO:<admin@x.org>\r\nDATA\r\n<message>.\r\nQUIT\r\n",
                     true},
        ExchangeCase{"NeitherLoginNorPlainAnnounced", withLogin("user", "secret"),
                     replies({{"EHLO", {"250-fake.test\r\n250-AUTH CRAM-MD5 PLAINX\r\n250 LOGINX\r\n"}}}),
                     ehloToData + "<message>.\r\nQUIT\r\n", true},
        // RFC 4616: an empty authorization identity, the user, the password.
        ExchangeCase{"PlainWhenOnlyPlainAnnounced", withLogin("user", "secret"),
                     replies({{"EHLO", {"250-fake.test\r\n250 AUTH PLAIN CRAM-MD5\r\n"}},
                              {"AUTH", {"235 2.7.0 Authentication successful\r\n"}}}),
                     "EHLO corvane-test\r\nRSET\r\nAUTH PLAIN AHVzZXIAc2VjcmV0\r\nMAIL FROM:<monitor@x.org>\r\n"
                     "RCPT TO:<admin@x.org>\r\nDATA\r\n<message>.\r\nQUIT\r\n",
                     true},
        ExchangeCase{"PlainRefused", withLogin("user", "wrong"),
                     replies({{"EHLO", {"250-fake.test\r\n250 AUTH=PLAIN\r\n"}},
                              {"AUTH", {"535 5.7.8 Authentication credentials invalid\r\n"}}}),
                     "EHLO corvane-test\r\nRSET\r\nAUTH PLAIN AHVzZXIAd3Jvbmc=\r\nQUIT\r\n", false},
        ExchangeCase{"NoPlainWhenNotAsked", noChange, replies({{"EHLO", {"250-fake.test\r\n250 AUTH PLAIN\r\n"}}}),
                     ehloToData + "<message>.\r\nQUIT\r\n", true},
        // Not offered, so the exchange is today's plain one, byte for byte.
        ExchangeCase{"StartTlsNotOfferedStaysPlain", withLogin("user", "secret"),
                     replies({{"EHLO", {"250-fake.test\r\n250-STARTTLSX\r\n250 AUTH LOGIN\r\n"}}}),
                     "EHLO corvane-test\r\nRSET\r\nAUTH LOGIN\r\ndXNlcg==\r\nc2VjcmV0\r\nMAIL FROM:<monitor@x.org>\r\n"
                     "RCPT TO:<admin@x.org>\r\nDATA\r\n<message>.\r\nQUIT\r\n",
                     true},
        ExchangeCase{"NoLoginWhenNotAsked",
                     [](MailNotice &n) {
                         // The old credentials are set and then Authentication is turned off: the
                         // values alone must not trigger AUTH.
                         withLogin("old", "kept")(n);
                         n.authentication = false;
                     },
                     {},
                     ehloToData + "<message>.\r\nQUIT\r\n",
                     true},
        ExchangeCase{"EhloRefusedThenHeloWithoutLogin", withLogin("user", "secret"),
                     replies({{"EHLO", {"502 Command not implemented\r\n"}}}),
                     "EHLO corvane-test\r\nHELO corvane-test\r\nRSET\r\nMAIL FROM:<monitor@x.org>\r\n"
                     "RCPT TO:<admin@x.org>\r\nDATA\r\n<message>.\r\nQUIT\r\n",
                     true},
        ExchangeCase{"HeloRefused", noChange, replies({{"EHLO", {"500 no\r\n"}}, {"HELO", {"501 no either\r\n"}}}),
                     "EHLO corvane-test\r\nHELO corvane-test\r\nQUIT\r\n", false},
        ExchangeCase{"RsetAnswerIsNotChecked", noChange, replies({{"RSET", {"502 what\r\n"}}}),
                     ehloToData + "<message>.\r\nQUIT\r\n", true},
        ExchangeCase{"MultiLineGreeting", noChange, replies({}, "220-fake.test\r\n220-still greeting\r\n220 ready\r\n"),
                     ehloToData + "<message>.\r\nQUIT\r\n", true},
        ExchangeCase{"GreetingNot220", noChange, replies({}, "554 go away\r\n"), "QUIT\r\n", false},
        ExchangeCase{"GarbageGreeting", noChange, replies({}, "hello?\r\n"), "QUIT\r\n", false},
        ExchangeCase{"TwoRecipientsByComma",
                     withRecipients(" a@x.org , b@x.org "),
                     {},
                     "EHLO corvane-test\r\nRSET\r\nMAIL FROM:<monitor@x.org>\r\nRCPT TO:<a@x.org>\r\n"
                     "RCPT TO:<b@x.org>\r\nDATA\r\n<message>.\r\nQUIT\r\n",
                     true},
        ExchangeCase{"TwoRecipientsBySemicolon",
                     withRecipients("a@x.org;b@x.org"),
                     {},
                     "EHLO corvane-test\r\nRSET\r\nMAIL FROM:<monitor@x.org>\r\nRCPT TO:<a@x.org>\r\n"
                     "RCPT TO:<b@x.org>\r\nDATA\r\n<message>.\r\nQUIT\r\n",
                     true},
        ExchangeCase{"DisplayNameStaysOutOfRcpt",
                     withRecipients("\"Admin, Main\" <admin@x.org>"),
                     {},
                     ehloToData + "<message>.\r\nQUIT\r\n",
                     true},
        ExchangeCase{"RecipientAcceptedWith251", withRecipients("a@x.org, b@x.org"),
                     replies({{"RCPT", {"251 User not local; will forward\r\n", "250 OK\r\n"}}}),
                     "EHLO corvane-test\r\nRSET\r\nMAIL FROM:<monitor@x.org>\r\nRCPT TO:<a@x.org>\r\n"
                     "RCPT TO:<b@x.org>\r\nDATA\r\n<message>.\r\nQUIT\r\n",
                     true},
        ExchangeCase{"RefusedRecipientEndsTheNotice", withRecipients("a@x.org, b@x.org, c@x.org"),
                     replies({{"RCPT", {"250 OK\r\n", "550 No such user\r\n", "250 OK\r\n"}}}),
                     "EHLO corvane-test\r\nRSET\r\nMAIL FROM:<monitor@x.org>\r\nRCPT TO:<a@x.org>\r\n"
                     "RCPT TO:<b@x.org>\r\nQUIT\r\n",
                     false},
        ExchangeCase{"EmptySenderAndNoRecipients",
                     [](MailNotice &n) {
                         // An empty sender address is sent as "MAIL FROM:<>", and a blank
                         // recipient text gives no RCPT TO at all; DATA is still sent, and the
                         // server's 554 to it ends the notice.
                         n.message.setSenderAddress(QString());
                         n.message.setRecipients(QStringLiteral("  "));
                     },
                     replies({{"DATA", {"554 No valid recipients\r\n"}}}),
                     "EHLO corvane-test\r\nRSET\r\nMAIL FROM:<>\r\nDATA\r\nQUIT\r\n", false},
        ExchangeCase{"SenderRefused", noChange, replies({{"MAIL", {"553 Sender refused\r\n"}}}),
                     "EHLO corvane-test\r\nRSET\r\nMAIL FROM:<monitor@x.org>\r\nQUIT\r\n", false},
        ExchangeCase{"PasswordRefused", withLogin("user", "wrong"),
                     replies({{"PASS", {"535 Authentication failed\r\n"}}}),
                     "EHLO corvane-test\r\nRSET\r\nAUTH LOGIN\r\ndXNlcg==\r\nd3Jvbmc=\r\nQUIT\r\n", false},
        ExchangeCase{"AuthLoginRefused", withLogin("user", "secret"), replies({{"AUTH", {"504 Unrecognized\r\n"}}}),
                     "EHLO corvane-test\r\nRSET\r\nAUTH LOGIN\r\nQUIT\r\n", false},
        ExchangeCase{"MessageRefusedAtTheEnd", noChange, replies({{".", {"554 Spam\r\n"}}}),
                     ehloToData + "<message>.\r\nQUIT\r\n", false}));

// A server may echo what it was sent: the password never reaches the
// failure's text, in clear or in base64.
TEST(SmtpLoginSecrets, EchoedPasswordIsMasked)
{
    // For LOGIN the server prompts after AUTH and then rejects the password with a reply that
    // echoes it both in clear and in base64; for PLAIN it rejects AUTH itself with a reply that
    // echoes the credential blob the client sent.
    for (const char *scheme : {"LOGIN", "PLAIN"}) {
        FakeSmtpServer server(replies(
            {{"EHLO", {std::string("250-fake.test\r\n250 AUTH ") + scheme + "\r\n"}},
             {"AUTH", {scheme == std::string("LOGIN") ? "334 VXNlcm5hbWU6\r\n" : "535 no: AHVzZXIAc2VjcmV0\r\n"}},
             {"PASS", {"535 wrong: s3cr3t! (czNjcjN0IQ==)\r\n"}}}));
        MailNotice notice = standardNotice();
        withLogin("user", "s3cr3t!")(notice);
        // With PLAIN, the password is set back to "secret" so the blob echoed by the server is
        // exactly the one this notice sends, as in the PlainWhenOnlyPlainAnnounced row above.
        if (scheme == std::string("PLAIN"))
            notice.password = QStringLiteral("secret");
        const std::string text = errorText(runExchange(notice, server.port()));
        EXPECT_EQ(text.find("s3cr3t"), std::string::npos) << text;
        EXPECT_EQ(text.find("czNjcjN0IQ"), std::string::npos) << text;
        EXPECT_EQ(text.find("AHVzZXIAc2VjcmV0"), std::string::npos) << text;
        // The masked form stands in the failure text where the secret would have been.
        EXPECT_NE(text.find("********"), std::string::npos) << text;
    }
}

// A failure text may quote a server's status line, bare CRs and all: it
// must reach the server as body text, never as an end of data and commands
// of its own (SMTP smuggling).
TEST(SmtpSmuggling, StatusLineWithBareCrStaysBodyText)
{
    MailNotice notice = standardNotice();
    // The middle line holds bare CRs and bare LFs, some followed by a lone dot, which a server
    // that accepts bare line ends could take as the end of the data followed by new commands.
    notice.message.setBodyLines(
        {QStringLiteral("09-12-2026 08:05:01"),
         QStringLiteral("(Server said: 200 OK\r.\rMAIL FROM:<x@evil>\rRCPT TO:<y@victim>\rDATA\r"
                        "Subject: forged\n.\nQUIT)"),
         QString(32, u'-')});
    FakeSmtpServer server;
    ASSERT_EQ(runExchange(notice, server.port()), nullptr);
    ASSERT_TRUE(server.waitForClientClose(0));
    const std::string received = server.received(0);
    // Each bare CR or LF reaches the server as CRLF, and each line that starts with a dot gets a
    // second dot, so none of them can end the data.
    const std::string body = "09-12-2026 08:05:01\r\n(Server said: 200 OK\r\n..\r\nMAIL FROM:<x@evil>\r\n"
                             "RCPT TO:<y@victim>\r\nDATA\r\nSubject: forged\r\n..\r\nQUIT)\r\n"
                             "--------------------------------\r\n.\r\nQUIT\r\n";
    EXPECT_TRUE(received.ends_with(body)) << received;
    // Exactly one end of data, so one message with all of it inside.
    EXPECT_EQ(received.find("\r\n.\r\n"), received.size() - 11);
    // Every CR is followed by LF and every LF follows a CR anywhere in what was sent, commands
    // included.
    for (std::size_t i = 0; i < received.size(); ++i) {
        if (received[i] == '\r') {
            EXPECT_EQ(received[i + 1], '\n') << "bare CR at " << i;
        }
        if (received[i] == '\n') {
            EXPECT_EQ(received[i - 1], '\r') << "bare LF at " << i;
        }
    }
}

// A CRLF inside a recipient or the sender would start a new SMTP command; both notices must fail,
// and the zero connection count shows they fail before any connection is made.
TEST(SmtpCommandText, LineBreakInAnAddressSendsNothing)
{
    FakeSmtpServer server;
    MailNotice recipient = standardNotice();
    recipient.message.setRecipients(QStringLiteral("Name <a\r\nRCPT TO:<victim@y.org>"));
    EXPECT_NE(runExchange(recipient, server.port()), nullptr);
    MailNotice notice = standardNotice();
    notice.message.setSenderAddress(QStringLiteral("a@x.org>\r\nRCPT TO:<victim@y.org"));
    EXPECT_NE(runExchange(notice, server.port()), nullptr);
    EXPECT_EQ(server.connectionCount(), 0);
}

} // namespace
