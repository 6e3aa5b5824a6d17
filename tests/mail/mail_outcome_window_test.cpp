// "Test E-mail" says how it ended, in a box that leaves the window usable,
// for a delivery and for each kind of failure; and closing the window never
// loses a notice that is under way.
#include "app/application_title.h"
#include "app/status_line.h"
#include "app/tform1.h"
#include "mail/mail_notifier.h"
#include "real_smtp_server.h"
#include "smtp_test_support.h"
#include "tests/support/event_wait.h"
#include "tests/support/fake_smtp_server.h"
#include "tests/support/scripted_server.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tls_test_ca.h"

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>

using corvane::localHostName;

namespace {

using namespace std::chrono_literals;
using Replies = std::map<std::string, std::vector<std::string>>;

// Scans every top-level widget and returns the first visible QMessageBox whose object name is
// "MailOutcomeBox", or nullptr. A hidden box or a box with another name does not count, so nullptr
// is how the tests tell that no outcome box is up.
QMessageBox *visibleOutcomeBox()
{
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        auto *box = qobject_cast<QMessageBox *>(widget);
        if (box && box->objectName() == QStringLiteral("MailOutcomeBox") && box->isVisible())
            return box;
    }
    return nullptr;
}

// Each test gets a new form with a fixed recipient, sender and subject and with login off. A row
// or test that needs a login turns it on with withLogin.
class MailOutcomeWindow : public testing::Test
{
protected:
    void SetUp() override
    {
        // The ini file lives in the test's temporary directory. Because dir is declared before
        // form, form is destroyed first, so anything it writes on the way out still has a
        // directory to go to.
        form = std::make_unique<TForm1>(dir.file(QStringLiteral("corvane.ini")));
        form->MailTo->setText(QStringLiteral("ops@x.org"));
        form->MailFrom->setText(QStringLiteral("corvane@x.org"));
        form->Subject->setText(QStringLiteral("Checking"));
        form->Authentication->setChecked(false);
        form->cbEnable->setChecked(false);
        // Every other limit keeps relaxedLimits' value; only the greeting wait is shortened.
        SmtpLimits limits = relaxedLimits();
        // With 300ms for the greeting, the SilentServer row ends in "Read timed out." well inside
        // the 20s that testEmailBoxText waits for a box.
        limits.greeting = 300ms;
        form->mailNotifier()->setLimits(limits);
    }

    void TearDown() override
    {
        // Looks the list up again after each close, because closing changes the top-level widgets.
        // A box left up by a failed expectation would otherwise be found by the next test's
        // lookup.
        while (QMessageBox *box = visibleOutcomeBox())
            box->close();
    }

    // Clicks "Test E-mail" with `server` in the box; returns the outcome box's text.
    QString testEmailBoxText(const QString &server)
    {
        form->Server->setText(server);
        // Clicking Button2 starts the send; the result only arrives later, through the event loop
        // that waitUntil runs.
        form->Button2->click();
        QMessageBox *box = nullptr;
        // The lambda stores the box it finds, so the pointer is ready once the wait succeeds. On
        // timeout the "<no box>" text matches no expected string, so the row fails with a readable
        // difference.
        if (!waitUntil([&] { return (box = visibleOutcomeBox()) != nullptr; }, 20s))
            return QStringLiteral("<no box>");
        EXPECT_EQ(box->windowTitle(), applicationTitle());
        // Checks both the modality setting and isModal(), so that neither form of modality blocks
        // the window.
        EXPECT_EQ(box->windowModality(), Qt::NonModal);
        EXPECT_FALSE(box->isModal());
        // The button stays enabled while the box is shown, so another test can be started at once.
        EXPECT_TRUE(form->Button2->isEnabled());
        // The window takes input while the box is up.
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
        // The text is copied before close(), and the box is closed before returning, so the next
        // call's lookup cannot pick up this box.
        const QString text = box->text();
        box->close();
        return text;
    }

    TestDir dir;
    std::unique_ptr<TForm1> form;
};

// One row of the table: the script the fake server follows, a change made to the form before the
// click, and the box text expected.
struct BoxCase
{
    const char *name;
    FakeSmtpServer::Script script;
    std::function<void(TForm1 &)> change; // to the window's mail settings
    const char *expected;                 // %1: the server as "host:port"
};

// Lets gtest print a row by its name instead of dumping its bytes.
void PrintTo(const BoxCase &c, std::ostream *os)
{
    *os << c.name;
}

// Builds a script from a greeting and a map keyed by command word, for example {{"PASS", {"535
// ..."}}}. When no greeting is given, "220 fake.test ESMTP\r\n" is used.
FakeSmtpServer::Script scriptWith(Replies replies, std::string greeting = "220 fake.test ESMTP\r\n")
{
    return {std::move(greeting), std::move(replies)};
}

// For rows that send with SetUp's settings unchanged.
void asIs(TForm1 &)
{
}

// The password "s3cr3t" is the string the tests check never appears in the box or the status band.
void withLogin(TForm1 &form)
{
    form.Authentication->setChecked(true);
    form.UserName->setText(QStringLiteral("user"));
    form.Password->setText(QStringLiteral("s3cr3t"));
}

class MailOutcomeBoxTest : public MailOutcomeWindow, public testing::WithParamInterface<BoxCase>
{
};

TEST_P(MailOutcomeBoxTest, SaysHowTheTestEmailEnded)
{
    const BoxCase &c = GetParam();
    FakeSmtpServer server(c.script);
    c.change(*form);
    const QString shown = QStringLiteral("127.0.0.1:%1").arg(server.port());
    const QString text = testEmailBoxText(shown);
    // Compared as std::string so that a mismatch prints as readable text.
    EXPECT_EQ(text.toStdString(), QString::fromUtf8(c.expected).arg(shown).toStdString());
    EXPECT_FALSE(text.contains(QStringLiteral("s3cr3t")));
    // The status band shows the same words, as clean as the box's.
    const QString band = form->lastMailText->fullText();
    EXPECT_FALSE(band.contains(QStringLiteral("s3cr3t")));
    // QChar::Other_Control covers the line feed as well as ESC and BEL. The band must therefore
    // hold no line breaks at all, even though the box text uses "\n\n" between its parts.
    EXPECT_TRUE(std::none_of(band.begin(), band.end(), [](QChar ch) { return ch.category() == QChar::Other_Control; }))
        << band.toStdString();
}

// The reply cut after its 200th character ("554 " and 196 more).
const std::string longRefusalShown
    = "The test e-mail was not sent through %1.\n\nThe server refused the connection: 554 " + std::string(196, 'x')
    + "\xe2\x80\xa6";

INSTANTIATE_TEST_SUITE_P(
    Cases, MailOutcomeBoxTest,
    testing::Values(
        BoxCase{"Delivered", {}, asIs, "%1 took the test e-mail for ops@x.org.\n\nThe connection was not encrypted."},
        BoxCase{"DeliveredToTwo",
                {},
                [](TForm1 &f) { f.MailTo->setText(QStringLiteral("\"Ops\" <ops@x.org>; admin@x.org")); },
                "%1 took the test e-mail for ops@x.org, admin@x.org.\n\nThe connection was not encrypted."},
        BoxCase{"LoginRefused", scriptWith({{"PASS", {"535 5.7.8 Authentication credentials invalid\r\n"}}}), withLogin,
                "The test e-mail was not sent through %1.\n\n"
                "The server refused the login: 535 5.7.8 Authentication credentials invalid\n\n"
                "The connection was not encrypted; the password was sent unencrypted."},
        BoxCase{"UnknownRecipient",
                scriptWith({{"RCPT", {"550 5.1.1 <ops@x.org>: Recipient address rejected: User unknown\r\n"}}}), asIs,
                "The test e-mail was not sent through %1.\n\n"
                "The server refused the recipient <ops@x.org>: 550 5.1.1 <ops@x.org>: Recipient address rejected: "
                "User unknown"},
        BoxCase{"SenderRefused", scriptWith({{"MAIL", {"553 5.7.1 Sender address rejected\r\n"}}}), asIs,
                "The test e-mail was not sent through %1.\n\n"
                "The server refused the sender <corvane@x.org>: 553 5.7.1 Sender address rejected"},
        BoxCase{
            "MessageRefused", scriptWith({{".", {"554 5.7.1 Rejected as spam\r\n"}}}), asIs,
            "The test e-mail was not sent through %1.\n\nThe server refused the message: 554 5.7.1 Rejected as spam"},
        BoxCase{"GreetingRefused", scriptWith({}, "554 5.3.2 Not accepting mail\r\n"), asIs,
                "The test e-mail was not sent through %1.\n\n"
                "The server refused the connection: 554 5.3.2 Not accepting mail"},
        BoxCase{"SilentServer", scriptWith({}, FakeSmtpServer::stall), asIs,
                "The test e-mail was not sent through %1.\n\nRead timed out."},
        BoxCase{"ServerHangsUp", scriptWith({{"MAIL", {FakeSmtpServer::close}}}), asIs,
                "The test e-mail was not sent through %1.\n\nConnection Closed Gracefully."},
        BoxCase{"ServerResets", scriptWith({{"MAIL", {FakeSmtpServer::reset}}}), asIs,
                "The test e-mail was not sent through %1.\n\nConnection reset by peer. (Socket Error # 10054)"},
        BoxCase{"OutsideAddress",
                {},
                [](TForm1 &f) { f.MailTo->setText(QStringLiteral("Ops <ops@x.org>@y")); },
                "The test e-mail was not sent through %1.\n\n@ Outside address"},
        // A server's words are shown as a web server's are: a control
        // character becomes U+FFFD, and the words end after 200 characters.
        BoxCase{"RefusalWithControlCharacters",
                scriptWith({},
                           "554 5.3.2 \x1b[2J\x07gone\x7f\xc2\x9b"
                           "6n\r\n"),
                asIs,
                "The test e-mail was not sent through %1.\n\n"
                "The server refused the connection: 554 5.3.2 \xef\xbf\xbd[2J\xef\xbf\xbdgone\xef\xbf\xbd\xef\xbf\xbd"
                "6n"},
        BoxCase{"LongRefusal", scriptWith({}, "554 " + std::string(400, 'x') + "\r\n"), asIs, longRefusalShown.c_str()},
        // A server that speaks no TLS can only take the login in the clear,
        // and the user hears of it, delivered or not.
        BoxCase{"LoginInTheClear", scriptWith({{"EHLO", {"250-fake.test\r\n250 AUTH LOGIN\r\n"}}}), withLogin,
                "%1 took the test e-mail for ops@x.org.\n\n"
                "The connection was not encrypted; the password was sent unencrypted."},
        BoxCase{"RefusedAfterLoginInTheClear",
                scriptWith({{"EHLO", {"250-fake.test\r\n250 AUTH LOGIN\r\n"}}, {"RCPT", {"550 No such user\r\n"}}}),
                withLogin,
                "The test e-mail was not sent through %1.\n\nThe server refused the recipient <ops@x.org>: 550 No such "
                "user\n\nThe connection was not encrypted; the password was sent unencrypted."}));

// Two failures that happen before any SMTP exchange. The first uses the port that closedPort
// gives, and the expected text says the connection there is refused.
TEST_F(MailOutcomeWindow, BoxNamesTheNetworkFailure)
{
    const QString refused = QStringLiteral("127.0.0.1:%1").arg(closedPort());
    EXPECT_EQ(testEmailBoxText(refused),
              QStringLiteral("The test e-mail was not sent through %1.\n\n"
                             "Connection refused. (Socket Error # 10061)")
                  .arg(refused));
    // Port 0 is turned down by the range check on the Server box, before any connection; the text
    // names the accepted range, 1 to 65535.
    EXPECT_EQ(testEmailBoxText(QStringLiteral("127.0.0.1:0")),
              "The test e-mail was not sent through 127.0.0.1:0.\n\n"
              "The port \"0\" in the Smtp server box is not a number from 1 to 65535.");
}

TEST_F(MailOutcomeWindow, Port587WithoutStartTlsEndsBeforeAnyLogin)
{
    // The row is skipped, with its reason, when whyNoPort reports that this address and port
    // cannot be used here.
    const std::string why = whyNoPort("127.0.0.58", 587);
    if (!why.empty())
        GTEST_SKIP() << why;
    FakeSmtpServer server(FakeSmtpServer::Script(), "127.0.0.58", 587);
    // A login is asked for, but the server offers no STARTTLS, so the send must end before the
    // credentials go out.
    withLogin(*form);
    EXPECT_EQ(testEmailBoxText(QStringLiteral("127.0.0.58:587")),
              "The test e-mail was not sent through 127.0.0.58:587.\n\n127.0.0.58:587 does not offer STARTTLS");
    // Waits for the client to close connection 0 so that the record of what the server received is
    // complete before it is compared.
    ASSERT_TRUE(server.waitForClientClose(0));
    // Only EHLO and QUIT arrive: no AUTH, MAIL or password, in the clear or otherwise.
    EXPECT_EQ(server.received(0), "EHLO " + localHostName().toStdString() + "\r\nQUIT\r\n");
}

// A real server with TLS: the box says the connection was encrypted, or
// why the certificate was not good enough. Each row has a loopback address
// of its own, so the fixed ports never collide; a row whose port cannot be
// bound here is skipped on its own.
struct TlsBoxCase
{
    const char *name;
    const char *address;
    std::uint16_t port;
    RealSmtpServer::Options::Tls tls;
    // When true, the issued certificate is self-signed rather than signed by the test CA.
    bool selfSigned;
    // Sets both the form's login and the credentials the server accepts.
    bool login; // "Authentication required", and the server asks for it
    const char *expected;
};

void PrintTo(const TlsBoxCase &c, std::ostream *os)
{
    *os << c.name;
}

class MailOutcomeTlsBoxTest : public MailOutcomeWindow, public testing::WithParamInterface<TlsBoxCase>
{
};

// The certificate names only the row's IP address and no DNS name, so the client's check has to
// match the certificate by address.
TEST_P(MailOutcomeTlsBoxTest, BoxTellsTheTlsOfTheConnection)
{
    const TlsBoxCase &c = GetParam();
    const std::string why = whyNoPort(c.address, c.port);
    if (!why.empty())
        GTEST_SKIP() << why;
    TlsTestCa ca;
    // The CA file is written into the test directory before the trust store is pointed at it.
    ASSERT_TRUE(ca.writeCaFile(dir.file(QStringLiteral("ca.pem"))));
    const ScopedTrustStore trust(dir.file(QStringLiteral("ca.pem")));
    TlsTestCa::Options issued;
    issued.dnsNames = {};
    issued.ipAddresses = {c.address};
    issued.selfSigned = c.selfSigned;
    RealSmtpServer::Options options;
    options.tls = c.tls;
    // Only TLS rows get a certificate; a Tls::none server runs without one.
    if (c.tls != RealSmtpServer::Options::Tls::none)
        options.certificate = ca.issue(issued);
    if (c.login) {
        options.user = QStringLiteral("user");
        options.password = QStringLiteral("s3cr3t");
        withLogin(*form);
    }
    RealSmtpServer server(QString::fromLatin1(c.address), c.port, options);
    QString failure;
    // If the server does not start, the assertion message carries its reason.
    ASSERT_TRUE(server.start(&failure)) << failure.toStdString();
    EXPECT_EQ(testEmailBoxText(QStringLiteral("%1:%2").arg(QString::fromLatin1(c.address)).arg(c.port)),
              QString::fromUtf8(c.expected));
    // The status band says what the box said about the login.
    EXPECT_EQ(form->lastMailText->fullText().endsWith(QStringLiteral("; the password was sent unencrypted")),
              QString::fromUtf8(c.expected).contains(QStringLiteral("the password was sent unencrypted")))
        << form->lastMailText->fullText().toStdString();
    // Only SelfSignedStartTlsOn25WithLogin expects "the password was not sent". For that row the
    // server must have received no AUTH command and stored no message.
    if (QString::fromUtf8(c.expected).contains(QStringLiteral("the password was not sent"))) {
        // The server itself never saw a login.
        EXPECT_EQ(server.authCommands(), QByteArrayList());
        EXPECT_TRUE(server.messages().isEmpty());
    }
}

using Tls = RealSmtpServer::Options::Tls;

INSTANTIATE_TEST_SUITE_P(
    Cases, MailOutcomeTlsBoxTest,
    testing::Values(
        TlsBoxCase{"ImplicitTlsOn465", "127.0.2.21", 465, Tls::fromFirstByte, false, false,
                   "127.0.2.21:465 took the test e-mail for ops@x.org.\n\nThe connection was encrypted with TLSv1.3."},
        TlsBoxCase{"StartTlsOn587", "127.0.2.22", 587, Tls::startTls, false, false,
                   "127.0.2.22:587 took the test e-mail for ops@x.org.\n\nThe connection was encrypted with TLSv1.3."},
        // Without a login nothing is at stake: the notice goes out encrypted.
        TlsBoxCase{"SelfSignedStartTlsOn25", "127.0.2.23", 25, Tls::startTls, true, false,
                   "127.0.2.23:25 took the test e-mail for ops@x.org.\n\nThe connection was encrypted with TLSv1.3, "
                   "but the server's certificate did not pass the check: The server's certificate is self-signed."},
        TlsBoxCase{"SelfSignedOn465", "127.0.2.24", 465, Tls::fromFirstByte, true, false,
                   "The test e-mail was not sent through 127.0.2.24:465.\n\nThe server's certificate is self-signed."},
        // A server that offers TLS and cannot prove who it is gets no password.
        TlsBoxCase{"SelfSignedStartTlsOn25WithLogin", "127.0.2.25", 25, Tls::startTls, true, true,
                   "The test e-mail was not sent through 127.0.2.25:25.\n\nthe certificate of 127.0.2.25 failed the "
                   "check (The server's certificate is self-signed); the password was not sent"},
        TlsBoxCase{"VerifiedStartTlsOn25WithLogin", "127.0.2.26", 25, Tls::startTls, false, true,
                   "127.0.2.26:25 took the test e-mail for ops@x.org.\n\nThe connection was encrypted with TLSv1.3."},
        // One that offers no TLS at all can only take it in the clear.
        TlsBoxCase{"NoTlsOn25WithLogin", "127.0.2.27", 25, Tls::none, false, true,
                   "127.0.2.27:25 took the test e-mail for ops@x.org.\n\n"
                   "The connection was not encrypted; the password was sent unencrypted."}));

// Failure notices never interrupt the user with a box.
TEST_F(MailOutcomeWindow, FailureNoticeShowsNoBox)
{
    // The recipient is refused, so this notice is certain to fail.
    FakeSmtpServer server(scriptWith({{"RCPT", {"550 No such user\r\n"}}}));
    form->Server->setText(QStringLiteral("127.0.0.1:%1").arg(server.port()));
    bool over = false;
    form->SendMail(QStringLiteral("Corvane has been unable to retrieve the image from the specified url."),
                   [&] { over = true; });
    // The callback passed to SendMail marks the end of the notice.
    ASSERT_TRUE(waitUntil([&] { return over; }, 20s));
    // One more turn of the event loop, so that a box queued while the notice ended would be up
    // before the check.
    QCoreApplication::processEvents();
    EXPECT_EQ(visibleOutcomeBox(), nullptr);
    ASSERT_TRUE(form->mailNotifier()->lastOutcome().has_value());
    // Confirms that a failure really happened, so the missing box is not just the result of
    // nothing being sent.
    EXPECT_FALSE(form->mailNotifier()->lastOutcome()->delivered);
}

// Closing while a notice is under way: the settings are saved, the window
// hides, the mail arrives, and only then does the program end.
TEST_F(MailOutcomeWindow, ExitWaitsForTheNoticeUnderWay)
{
    // The reply to DATA is held back by the pause, which keeps the notice under way at the moment
    // the form is closed.
    FakeSmtpServer slow(scriptWith({{"DATA", {std::string(FakeSmtpServer::pause) + "354 go ahead\r\n"}}}));
    form->Server->setText(QStringLiteral("127.0.0.1:%1").arg(slow.port()));
    form->show();
    std::optional<std::string> receivedAtEnd;
    // Records what the server had received at the moment closed is emitted. The value stays empty
    // until the program's end is signalled.
    QObject::connect(form.get(), &TForm1::closed, [&] { receivedAtEnd = slow.received(0); });
    form->SendMail(QStringLiteral("Corvane has been unable to retrieve the image from the specified url."));
    // Waiting for the connection makes sure the notice is under way before close() is called.
    ASSERT_TRUE(slow.waitForConnections(1));
    form->close();
    ASSERT_TRUE(waitUntil([&] { return !form->isVisible(); }));
    // The settings file exists while the notice is still under way, so it was saved before the
    // mail finished.
    EXPECT_TRUE(QFile::exists(form->settingsPath())) << "saved first";
    EXPECT_FALSE(receivedAtEnd.has_value()) << "ended with the notice under way";
    ASSERT_TRUE(waitUntil([&] { return receivedAtEnd.has_value(); }, 20s));
    // The SMTP end-of-data line, "\r\n.\r\n", must already have arrived by the time closed fires,
    // which shows the whole message went out first.
    EXPECT_NE(receivedAtEnd->find("\r\n.\r\n"), std::string::npos) << *receivedAtEnd;
    EXPECT_TRUE(form->mailNotifier()->lastOutcome()->delivered);
}

TEST_F(MailOutcomeWindow, SecondCloseEndsAtOnce)
{
    FakeSmtpServer silent(scriptWith({}, FakeSmtpServer::stall));
    SmtpLimits limits = relaxedLimits();
    // Unlike SetUp's limits, the greeting wait is not shortened here, so the first close alone
    // cannot end the program within the test.
    form->mailNotifier()->setLimits(limits); // an hour's wait for the greeting
    form->Server->setText(QStringLiteral("127.0.0.1:%1").arg(silent.port()));
    form->show();
    bool closed = false;
    QObject::connect(form.get(), &TForm1::closed, [&] { closed = true; });
    form->SendMail(QStringLiteral("Test"));
    ASSERT_TRUE(silent.waitForConnections(1));
    form->close();
    ASSERT_TRUE(waitUntil([&] { return !form->isVisible(); }));
    // A predicate that is never true turns waitUntil into a 200ms pause that keeps handling
    // events; its result is ignored.
    waitUntil([] { return false; }, 200ms);
    EXPECT_FALSE(closed);
    // The second close ends the program without waiting for the stalled notice.
    form->close();
    EXPECT_TRUE(waitUntil([&] { return closed; }, 1s));
}

// Standard error of this process into a file, for as long as it lives.
class StandardErrorCapture
{
public:
    // Flushes stderr first so that earlier output goes to the old target. It then keeps a
    // duplicate of descriptor 2 and points descriptor 2 at the file, which is truncated and
    // created with mode 0600.
    explicit StandardErrorCapture(const QString &path)
        : path_(path)
    {
        std::fflush(stderr);
        saved_ = ::dup(2);
        const int file = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(file, 2);
        ::close(file);
    }
    // Restores stderr if text() was never called.
    ~StandardErrorCapture() { restore(); }
    StandardErrorCapture(const StandardErrorCapture &) = delete;
    StandardErrorCapture &operator=(const StandardErrorCapture &) = delete;

    // Restores descriptor 2 before reading, which also flushes what was written, so the file is
    // complete. Output after this call is no longer captured. Returns an empty string if the file
    // cannot be opened.
    QString text()
    {
        restore();
        QFile file(path_);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

private:
    // Can be called any number of times: saved_ is set to -1 after the first restore, so later
    // calls return at once.
    void restore()
    {
        if (saved_ < 0)
            return;
        std::fflush(stderr);
        ::dup2(saved_, 2);
        ::close(saved_);
        saved_ = -1;
    }

    QString path_;
    // -1 means there is nothing to restore.
    int saved_ = -1;
};

// A notice that cannot be delivered in the mail's time at exit is given up
// on: the program ends, and standard error names every notice not sent.
TEST_F(MailOutcomeWindow, ExitGivesUpOnMailWhenItsTimeIsOver)
{
    // The server never greets, and the greeting limit is an hour, so only the 400ms exit budget
    // can end the wait.
    FakeSmtpServer silent(scriptWith({}, FakeSmtpServer::stall));
    form->mailNotifier()->setLimits(relaxedLimits()); // an hour's wait for the greeting
    form->setMailExitBudgetForTesting(400ms);
    const QString server = QStringLiteral("127.0.0.1:%1").arg(silent.port());
    form->Server->setText(server);
    form->show();
    bool closed = false;
    QObject::connect(form.get(), &TForm1::closed, [&] { closed = true; });
    bool noticeReported = false;
    form->SendMail(QStringLiteral("first"), [&] { noticeReported = true; });
    // The second notice gets its own subject so that the two stderr lines can be told apart. The
    // first keeps "Checking", from SetUp.
    form->Subject->setText(QStringLiteral("Second notice"));
    form->SendMail(QStringLiteral("second"), [&] { noticeReported = true; });
    // Only one connection is awaited, because the second notice waits behind the first.
    ASSERT_TRUE(silent.waitForConnections(1));

    // Capture starts only now, so the file holds only what is written from close() on.
    StandardErrorCapture errors(dir.file(QStringLiteral("stderr.txt")));
    form->close();
    ASSERT_TRUE(waitUntil([&] { return !form->isVisible(); }));
    // Right after the window hides, the program has not ended yet; it is still waiting out the
    // budget.
    EXPECT_FALSE(closed);
    ASSERT_TRUE(waitUntil([&] { return closed; }, 5s));
    const QString said = errors.text();
    EXPECT_TRUE(said.contains(
        QStringLiteral("Not delivered: \"Checking\" for ops@x.org through %1; Corvane ended").arg(server)))
        << said.toStdString();
    EXPECT_TRUE(said.contains(QStringLiteral("Not delivered: \"Second notice\" for ops@x.org through %1").arg(server)))
        << said.toStdString();
    // Neither notice's callback ran, whether as delivered or as failed.
    EXPECT_FALSE(noticeReported);
}

// A log-off waits for the notices under way no longer than the mail's time
// at exit either.
TEST_F(MailOutcomeWindow, SessionEndWaitsNoLongerThanTheMailTime)
{
    // The server stalls, so the 300ms exit budget is the only thing that can end the wait.
    FakeSmtpServer silent(scriptWith({}, FakeSmtpServer::stall));
    form->mailNotifier()->setLimits(relaxedLimits());
    form->setMailExitBudgetForTesting(300ms);
    form->Server->setText(QStringLiteral("127.0.0.1:%1").arg(silent.port()));
    form->show();
    bool closed = false;
    QObject::connect(form.get(), &TForm1::closed, [&] { closed = true; });
    form->SendMail(QStringLiteral("Test"));
    ASSERT_TRUE(silent.waitForConnections(1));

    StandardErrorCapture errors(dir.file(QStringLiteral("stderr.txt")));
    QElapsedTimer waited;
    waited.start();
    // The call returns only after the wait is over. The closed signal, the idle notifier and the
    // stderr line are therefore all checked right after it, with no further waiting.
    form->waitForMailBeforeSessionEnd();
    // 3000ms leaves room above the 300ms budget while still ruling out the hour-long greeting
    // limit.
    EXPECT_LT(waited.elapsed(), 3000);
    EXPECT_TRUE(closed);
    EXPECT_FALSE(form->mailNotifier()->busy());
    EXPECT_TRUE(errors.text().contains(QStringLiteral("Not delivered: \"Checking\"")));
}

TEST_F(MailOutcomeWindow, CloseWithNoMailEndsAtOnce)
{
    // No notice has been sent, so closed is expected well within the 5s.
    form->show();
    bool closed = false;
    QObject::connect(form.get(), &TForm1::closed, [&] { closed = true; });
    form->close();
    EXPECT_TRUE(waitUntil([&] { return closed; }, 5s));
}

} // namespace
