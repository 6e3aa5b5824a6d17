// "Test E-mail" and SendMail on the real window, to port 25 as the program
// always uses it. Each test binds port 25 on a loopback address of its own
// (127.0.0.25 and up), so that tests can run side by side; where binding
// port 25 is not allowed they are skipped.
#include "app/tform1.h"
#include "mail/mail_notice.h"
#include "mail/mail_notifier.h"
#include "real_smtp_server.h"
#include "smtp_test_support.h"
#include "tests/support/event_wait.h"
#include "tests/support/fake_smtp_server.h"
#include "tests/support/temp_dir.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <gtest/gtest.h>

#include <memory>
#include <system_error>

using corvane::localHostName;

namespace {

using namespace std::chrono_literals;

class SendMailWindow : public testing::Test
{
protected:
    // Fills the controls the tests below rely on: one recipient, a sender, a subject, and both
    // Authentication and cbEnable unticked, so the wire text each test expects follows from these
    // values; tests that need other values change the controls after calling this.
    void makeForm(const QString &server)
    {
        form = std::make_unique<TForm1>(dir.file(QStringLiteral("corvane.ini")));
        form->Server->setText(server);
        form->MailTo->setText(QStringLiteral("ops@x.org"));
        form->MailFrom->setText(QStringLiteral("corvane@x.org"));
        form->Subject->setText(QStringLiteral("Checking"));
        form->Authentication->setChecked(false);
        form->cbEnable->setChecked(false);
    }

    // Clicking Button2 disables it at once, which is checked here; the helper then waits up to 20
    // seconds for the button to be enabled again, which the tests take as the end of that notice,
    // and returns false on timeout so callers can ASSERT on it.
    bool clickTestEmailAndWait()
    {
        form->Button2->click();
        EXPECT_FALSE(form->Button2->isEnabled());
        return waitUntil([&] { return form->Button2->isEnabled(); }, 20s);
    }

    // The ini file the form reads and writes lives in this directory, so each test starts from its
    // own settings file.
    TestDir dir;
    std::unique_ptr<TForm1> form;
};

TEST_F(SendMailWindow, TestEmailGoesToPort25WithTheControlsAsTheyStoodAtTheClick)
{
    // An empty string means the address and port can be bound; anything else is the reason the
    // test is skipped.
    const std::string why = whyNoPort("127.0.0.25", 25);
    if (!why.empty())
        GTEST_SKIP() << why;
    FakeSmtpServer server(FakeSmtpServer::Script(), "127.0.0.25", 25);
    makeForm(QStringLiteral("127.0.0.25"));

    // The controls are changed between the click and the wait, so a pass shows that the notice was
    // built from their values at the click: the server, subject and recipient on the wire are
    // still the original ones.
    form->Button2->click();
    EXPECT_FALSE(form->Button2->isEnabled());
    // Changes after the click belong to the next notice.
    form->Server->setText(QStringLiteral("127.0.0.99"));
    form->Subject->setText(QStringLiteral("changed"));
    form->MailTo->setText(QStringLiteral("other@x.org"));
    ASSERT_TRUE(waitUntil([&] { return form->Button2->isEnabled(); }, 20s));
    // Index 0 is the first connection; waiting for the client to close it means the whole
    // exchange, QUIT included, has been read before it is compared.
    ASSERT_TRUE(server.waitForClientClose(0));

    const std::string received = server.received(0);
    // The EHLO argument is the local host name, and RSET is sent even on a fresh connection; only
    // the text up to "Date: " is compared, because the date changes from run to run.
    const std::string start = "EHLO " + localHostName().toStdString()
        + "\r\nRSET\r\nMAIL FROM:<corvane@x.org>\r\nRCPT TO:<ops@x.org>\r\nDATA\r\n"
          "From: corvane@x.org\r\nSubject: Checking\r\nTo: ops@x.org\r\nDate: ";
    EXPECT_TRUE(received.starts_with(start)) << received;
    // "Test E-mail" with "Enable e-mail" unticked: the time line, the text,
    // the hyphens.
    const QRegularExpression end(QStringLiteral("\r\nX-Priority: 3\r\nX-Library: Indy 9.00.10\r\n\r\n"
                                                "\\d\\d-\\d\\d-\\d{4} \\d\\d:\\d\\d:\\d\\d\r\nTest Message\r\n"
                                                "-{32}\r\n\\.\r\nQUIT\r\n$"));
    // A pattern is used because the body's first line is the current time as two digits, two
    // digits, four digits, then the clock time; the line of 32 hyphens and the lone dot close the
    // data before QUIT.
    EXPECT_TRUE(end.match(QString::fromStdString(received)).hasMatch()) << received;
}

// The second notice is sent after unticking Authentication while UserName and Password still hold
// values; the second exchange must carry no AUTH at all.
TEST_F(SendMailWindow, NoLoginOnceAuthenticationIsUntickedAgain)
{
    const std::string why = whyNoPort("127.0.0.26", 25);
    if (!why.empty())
        GTEST_SKIP() << why;
    FakeSmtpServer server(FakeSmtpServer::Script(), "127.0.0.26", 25);
    makeForm(QStringLiteral("127.0.0.26"));
    form->Authentication->setChecked(true);
    form->UserName->setText(QStringLiteral("user"));
    form->Password->setText(QStringLiteral("secret"));
    ASSERT_TRUE(clickTestEmailAndWait());
    form->Authentication->setChecked(false);
    ASSERT_TRUE(clickTestEmailAndWait());

    ASSERT_TRUE(server.waitForClientClose(1));
    // The two lines after AUTH LOGIN are the base64 of the user name and password set above.
    EXPECT_NE(server.received(0).find("RSET\r\nAUTH LOGIN\r\ndXNlcg==\r\nc2VjcmV0\r\nMAIL FROM:"), std::string::npos)
        << server.received(0);
    EXPECT_NE(server.received(1).find("RSET\r\nMAIL FROM:"), std::string::npos) << server.received(1);
}

TEST_F(SendMailWindow, ButtonWaitsForItsOwnNoticeBehindAFailureNotice)
{
    // Both loopback addresses must be bindable; if either one is not, the whole test is skipped.
    for (const char *address : {"127.0.0.27", "127.0.0.28"}) {
        const std::string why = whyNoPort(address, 25);
        if (!why.empty())
            GTEST_SKIP() << why;
    }
    // This server stalls in place of its greeting, so only the greeting limit can end the failure
    // notice sent to it.
    FakeSmtpServer silent(FakeSmtpServer::Script{FakeSmtpServer::stall, {}}, "127.0.0.27", 25);
    FakeSmtpServer working(FakeSmtpServer::Script(), "127.0.0.28", 25);
    makeForm(QStringLiteral("127.0.0.27"));
    SmtpLimits limits = relaxedLimits();
    limits.greeting = 300ms; // the silent server's notice ends by its limit
    form->mailNotifier()->setLimits(limits);

    bool failureNoticeOver = false;
    bool buttonEnabledThen = true;
    // The callback runs once the failure notice is over and records whether Button2 was already
    // enabled at that moment.
    form->SendMail(QStringLiteral("Corvane has been unable to retrieve the image from the specified url."), [&] {
        failureNoticeOver = true;
        buttonEnabledThen = form->Button2->isEnabled();
    });
    // Waiting for the first connection makes sure the failure notice is under way, with the old
    // server address, before Server is changed and the button is clicked.
    ASSERT_TRUE(silent.waitForConnections(1));
    form->Server->setText(QStringLiteral("127.0.0.28"));
    form->Button2->click();
    EXPECT_FALSE(form->Button2->isEnabled());

    ASSERT_TRUE(waitUntil([&] { return form->Button2->isEnabled(); }, 20s));
    EXPECT_TRUE(failureNoticeOver);
    // A false value here means the button was still disabled when the earlier notice ended, so it
    // waited for its own.
    EXPECT_FALSE(buttonEnabledThen) << "the button came back before its own notice was over";
    ASSERT_TRUE(working.waitForClientClose(0));
    EXPECT_NE(working.received(0).find("\r\nTest Message\r\n"), std::string::npos) << working.received(0);
}

// An "@" after the closing ">" makes the recipient list throw the OutsideAddress error shown in
// the recipient list tests; no connection is made, yet the button must still come back.
TEST_F(SendMailWindow, OutsideAddressStillBringsTheButtonBack)
{
    const std::string why = whyNoPort("127.0.0.29", 25);
    if (!why.empty())
        GTEST_SKIP() << why;
    FakeSmtpServer server(FakeSmtpServer::Script(), "127.0.0.29", 25);
    makeForm(QStringLiteral("127.0.0.29"));
    form->MailTo->setText(QStringLiteral("Ops <ops@x.org>@y"));
    ASSERT_TRUE(clickTestEmailAndWait());
    EXPECT_EQ(server.connectionCount(), 0);
    // The next notice goes as usual.
    form->MailTo->setText(QStringLiteral("ops@x.org"));
    ASSERT_TRUE(clickTestEmailAndWait());
    EXPECT_TRUE(server.waitForConnections(1));
}

TEST_F(SendMailWindow, TestEmailReachesARealSmtpServer)
{
    const std::string why = whyNoPort("127.0.0.30", 25);
    if (!why.empty())
        GTEST_SKIP() << why;
    RealSmtpServer server(QStringLiteral("127.0.0.30"), 25);
    QString failure;
    ASSERT_TRUE(server.start(&failure)) << failure.toStdString();
    makeForm(QStringLiteral("127.0.0.30"));
    // The quoted display name stays in the To header, while the envelope carries only the bare
    // addresses, as the X-RcptTo line checked below shows.
    form->MailTo->setText(QStringLiteral("\"Ops team\" <ops@x.org>, admin@x.org"));
    form->Subject->setText(QStringLiteral("Corvane Test"));
    ASSERT_TRUE(clickTestEmailAndWait());

    ASSERT_TRUE(server.waitForMessages(1));
    const QByteArray stored = server.messages().front();
    for (const char *expected :
         {"X-MailFrom: corvane@x.org", "X-RcptTo: ops@x.org, admin@x.org", "Subject: Corvane Test",
          "To: \"Ops team\" <ops@x.org>, admin@x.org", "\nTest Message\n--------------------------------\n"}) {
        // The stored copy has LF line ends, so the body is searched with "\n" and not with CRLF.
        EXPECT_TRUE(stored.contains(expected)) << expected << "\nin:\n" << stored.toStdString();
    }
}

} // namespace
