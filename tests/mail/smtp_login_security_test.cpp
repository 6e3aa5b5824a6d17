// The mail password goes only to a server whose certificate passed the
// check, or to one that speaks no TLS at all (and then the user is told).
// On a port that leaves STARTTLS to the server (any port but 465 and 587),
// a server that offers STARTTLS and cannot prove who it is gets no login.
#include "mail/mail_failure_kind.h"
#include "mail/mail_outcome.h"
#include "smtp_test_support.h"
#include "tests/support/fake_smtp_server.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tls_test_ca.h"

#include <gtest/gtest.h>

using corvane::deliveredOutcome;
using corvane::failedOutcome;
using corvane::MailFailureKind;

namespace {

enum class ServerTls { none, selfSigned, trusted };

struct LoginCase
{
    const char *name;
    ServerTls tls;
    bool login;
    bool delivered;
    bool authOnWire;     // the server read an AUTH command
    bool sentInTheClear; // the outcome says the password went unencrypted
    const char *failure; // when not delivered, the outcome's reason
};

void PrintTo(const LoginCase &c, std::ostream *os)
{
    *os << c.name;
}

class SmtpLoginSecurityTest : public testing::TestWithParam<LoginCase>
{
};

TEST_P(SmtpLoginSecurityTest, PasswordGoesOnlyWhereItMay)
{
    const LoginCase &c = GetParam();
    TlsTestCa ca;
    TestDir dir;
    ASSERT_TRUE(ca.writeCaFile(dir.file(QStringLiteral("ca.pem"))));
    const ScopedTrustStore trust(dir.file(QStringLiteral("ca.pem")));

    FakeSmtpServer::Script script;
    if (c.tls == ServerTls::none) {
        script.replies["EHLO"] = {"250-fake.test\r\n250 AUTH LOGIN\r\n"};
    } else {
        TlsTestCa::Options issued;
        issued.selfSigned = c.tls == ServerTls::selfSigned;
        const TlsTestCertificate certificate = ca.issue(issued);
        script.replies["EHLO"] = {"250-fake.test\r\n250-STARTTLS\r\n250 AUTH LOGIN\r\n"};
        script.replies["STARTTLS"] = {"220 Go ahead\r\n"};
        script.tlsChainPem = certificate.chainPem;
        script.tlsKeyPem = certificate.keyPem;
    }
    FakeSmtpServer server(script);

    MailNotice notice = toPort(standardNotice(), server.port());
    notice.authentication = c.login;
    notice.userName = QStringLiteral("monitor");
    notice.password = QStringLiteral("s3cr3t");
    SmtpDelivery learned;
    const std::exception_ptr error = runExchangeAsTyped(notice, relaxedLimits(), &learned);
    ASSERT_TRUE(server.waitForClientClose(0));
    const std::string received = server.received(0);

    EXPECT_EQ(received.find("AUTH") != std::string::npos, c.authOnWire) << received;
    if (!c.authOnWire) {
        EXPECT_EQ(received.find(QByteArray("s3cr3t").toBase64().toStdString()), std::string::npos) << received;
    }
    // The connection ends in order either way.
    EXPECT_TRUE(received.ends_with("QUIT\r\n")) << received;

    if (c.delivered) {
        ASSERT_EQ(error, nullptr) << errorText(error);
        const MailOutcome outcome = deliveredOutcome(learned, fixedWriteTime());
        EXPECT_EQ(outcome.passwordSentUnencrypted, c.sentInTheClear);
        EXPECT_EQ(outcome.tlsVersion.isEmpty(), c.tls == ServerTls::none);
        EXPECT_EQ(outcome.certificateProblem.isEmpty(), c.tls != ServerTls::selfSigned);
        return;
    }
    ASSERT_NE(error, nullptr);
    const MailOutcome outcome = failedOutcome(notice.server, error, fixedWriteTime());
    EXPECT_EQ(outcome.why.toStdString(), c.failure);
    EXPECT_EQ(outcome.kind, MailFailureKind::PasswordWithheld);
    EXPECT_FALSE(outcome.passwordSentUnencrypted);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SmtpLoginSecurityTest,
    testing::Values(LoginCase{"NoTlsWithLogin", ServerTls::none, true, true, true, true, ""},
                    LoginCase{"NoTlsWithoutLogin", ServerTls::none, false, true, false, false, ""},
                    LoginCase{
                        "SelfSignedWithLogin", ServerTls::selfSigned, true, false, false, false,
                        "the certificate of 127.0.0.1 failed the check (The server's certificate is self-signed); the "
                        "password was not sent"},
                    // Without a login nothing is at stake: the notice goes out encrypted.
                    LoginCase{"SelfSignedWithoutLogin", ServerTls::selfSigned, false, true, false, false, ""},
                    LoginCase{"TrustedWithLogin", ServerTls::trusted, true, true, true, false, ""}));

} // namespace
