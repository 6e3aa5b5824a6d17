// Real notices through a real SMTP server (Debian's aiosmtpd) that speaks
// STARTTLS or TLS from the first byte with a certificate from a test CA, on
// the ports whose security rules differ. Each case has a loopback address
// of its own, so fixed ports never collide; where binding them is not
// allowed the cases are skipped.
#include "mail/mail_outcome.h"
#include "real_smtp_server.h"
#include "smtp_test_support.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tls_test_ca.h"

#include <gtest/gtest.h>

#include <system_error>

using corvane::deliveredOutcome;
using corvane::failedOutcome;

namespace {

using Tls = RealSmtpServer::Options::Tls;

struct TlsCase
{
    const char *name;
    const char *address;
    std::uint16_t port;
    Tls tls;
    bool selfSigned;      // else issued by the trusted test CA for the address
    bool plainOnly;       // the server offers AUTH PLAIN only
    const char *password; // as typed; the server takes "s3cr3t"
    const char *recipient;
    // "" when delivered; else the reason the outcome gives.
    const char *failure;
    bool certificateProblem; // delivered encrypted although the check failed
};

void PrintTo(const TlsCase &c, std::ostream *os)
{
    *os << c.name;
}

class RealSmtpTlsTest : public testing::TestWithParam<TlsCase>
{
};

TEST_P(RealSmtpTlsTest, NoticeEndsAsThePortsRulesSay)
{
    const TlsCase &c = GetParam();
    const std::string why = whyNoPort(c.address, c.port);
    if (!why.empty())
        GTEST_SKIP() << why;

    TlsTestCa ca;
    TestDir dir;
    ASSERT_TRUE(ca.writeCaFile(dir.file(QStringLiteral("ca.pem"))));
    const ScopedTrustStore trust(dir.file(QStringLiteral("ca.pem")));
    TlsTestCa::Options issued;
    issued.dnsNames = {};
    issued.ipAddresses = {c.address};
    issued.selfSigned = c.selfSigned;

    RealSmtpServer::Options options;
    options.tls = c.tls;
    options.requireStartTls = c.tls == Tls::startTls;
    options.certificate = ca.issue(issued);
    options.user = QStringLiteral("monitor");
    options.password = QStringLiteral("s3cr3t");
    options.plainOnly = c.plainOnly;
    options.recipients = {QStringLiteral("admin@x.org")};
    RealSmtpServer server(QString::fromLatin1(c.address), c.port, options);
    QString failure;
    ASSERT_TRUE(server.start(&failure)) << failure.toStdString();

    MailNotice notice = standardNotice();
    notice.server = QStringLiteral("%1:%2").arg(QString::fromLatin1(c.address)).arg(c.port);
    notice.message.setRecipients(QString::fromLatin1(c.recipient));
    notice.authentication = true;
    notice.userName = QStringLiteral("monitor");
    notice.password = QString::fromLatin1(c.password);
    SmtpDelivery delivery;
    const std::exception_ptr error = runExchangeAsTyped(notice, relaxedLimits(), &delivery);
    const MailOutcome outcome
        = error ? failedOutcome(notice.server, error, fixedWriteTime()) : deliveredOutcome(delivery, fixedWriteTime());

    if (*c.failure != '\0') {
        EXPECT_FALSE(outcome.delivered);
        EXPECT_EQ(outcome.why.toStdString(), c.failure);
        EXPECT_TRUE(server.messages().isEmpty());
        if (std::string(c.failure).ends_with("the password was not sent")) {
            EXPECT_EQ(server.authCommands(), QByteArrayList());
        }
        return;
    }
    ASSERT_TRUE(outcome.delivered) << outcome.why.toStdString();
    EXPECT_EQ(outcome.server, notice.server);
    EXPECT_EQ(outcome.recipients, QStringList{QStringLiteral("admin@x.org")});
    EXPECT_TRUE(outcome.tlsVersion == "TLSv1.3" || outcome.tlsVersion == "TLSv1.2") << outcome.tlsVersion.toStdString();
    EXPECT_EQ(!outcome.certificateProblem.isEmpty(), c.certificateProblem) << outcome.certificateProblem.toStdString();
    ASSERT_TRUE(server.waitForMessages(1));
    EXPECT_TRUE(server.messages().front().contains("\nTest Message\n"));
    // The one login the server saw (what the no-login rows are held to).
    EXPECT_EQ(server.authCommands().size(), 1) << server.authCommands().join(' ').toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RealSmtpTlsTest,
    testing::Values(
        TlsCase{"StartTlsOn587", "127.0.2.1", 587, Tls::startTls, false, false, "s3cr3t", "admin@x.org", "", false},
        TlsCase{"TlsFromTheFirstByteOn465", "127.0.2.2", 465, Tls::fromFirstByte, false, false, "s3cr3t", "admin@x.org",
                "", false},
        // With a login at stake, a certificate that fails the check ends the
        // notice before the login: the server never sees an AUTH.
        TlsCase{"OpportunisticStartTlsOn25SelfSigned", "127.0.2.3", 25, Tls::startTls, true, false, "s3cr3t",
                "admin@x.org",
                "the certificate of 127.0.2.3 failed the check (The server's certificate is self-signed); the password "
                "was not sent",
                false},
        TlsCase{"Port587WithoutStartTls", "127.0.2.4", 587, Tls::none, false, false, "s3cr3t", "admin@x.org",
                "127.0.2.4:587 does not offer STARTTLS", false},
        TlsCase{"PlainOnlyLogin", "127.0.2.5", 587, Tls::startTls, false, true, "s3cr3t", "admin@x.org", "", false},
        TlsCase{"WrongPassword", "127.0.2.6", 587, Tls::startTls, false, false, "wrong", "admin@x.org",
                "The server refused the login: 535 5.7.8 Authentication credentials invalid", false},
        TlsCase{"UnknownRecipient", "127.0.2.7", 465, Tls::fromFirstByte, false, false, "s3cr3t", "nobody@x.org",
                "The server refused the recipient <nobody@x.org>: 550 5.1.1 <nobody@x.org>: Recipient address "
                "rejected: User unknown",
                false},
        TlsCase{"SelfSignedOn465IsRefused", "127.0.2.8", 465, Tls::fromFirstByte, true, false, "s3cr3t", "admin@x.org",
                "The server's certificate is self-signed.", false},
        TlsCase{"SelfSignedOn587IsRefused", "127.0.2.9", 587, Tls::startTls, true, false, "s3cr3t", "admin@x.org",
                "The server's certificate is self-signed.", false}));

} // namespace
