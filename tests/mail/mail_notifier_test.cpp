// Notices go one at a time, in the order asked for, and none is lost; the
// end of each comes back to the GUI thread.
#include "mail/mail_error.h"
#include "mail/mail_failure_kind.h"
#include "mail/mail_notifier.h"
#include "mail/notice_body.h"
#include "net/network_thread.h"
#include "smtp_test_support.h"
#include "tests/support/event_wait.h"
#include "tests/support/fake_smtp_server.h"
#include "tests/support/scripted_server.h"

#include <asio/error.hpp>

#include <QThread>
#include <gtest/gtest.h>

#include <memory>

namespace {

using namespace std::chrono_literals;
using corvane::FailureKind;
using corvane::MailFailureKind;

TEST(MailNotifierTest, NoticesWaitTheirTurnAndNoneIsLost)
{
    NetworkThread network;
    MailNotifier notifier(network);
    SmtpLimits limits = relaxedLimits();
    // A short greeting limit makes the first notice, sent to the silent server, fail after about
    // 300 ms instead of holding the test.
    limits.greeting = 300ms;
    notifier.setLimits(limits);

    // Its script stalls from the start, so no greeting ever arrives.
    FakeSmtpServer silent(FakeSmtpServer::Script{FakeSmtpServer::stall, {}});
    FakeSmtpServer working;

    std::vector<int> finished;
    std::vector<bool> onGuiThread;
    int connectionsWhenFirstEnded = -1;
    // Builds a completion that records its number and the thread it ran on; n is copied so that
    // each callback keeps its own.
    const auto done = [&](int n) {
        return [&, n](const MailOutcome &outcome) {
            finished.push_back(n);
            onGuiThread.push_back(QThread::currentThread() == notifier.thread());
            if (n == 1) {
                // The working server must still have no client when the first notice ends, which
                // shows the second waited its turn.
                connectionsWhenFirstEnded = working.connectionCount();
                EXPECT_FALSE(outcome.delivered);
            } else {
                EXPECT_TRUE(outcome.delivered) << outcome.why.toStdString();
            }
        };
    };
    notifier.send(toPort(standardNotice(), silent.port()), done(1));
    MailNotice second = standardNotice();
    second.message.setSubject(QStringLiteral("second"));
    notifier.send(toPort(second, working.port()), done(2));
    MailNotice third = standardNotice();
    third.message.setSubject(QStringLiteral("third"));
    notifier.send(toPort(third, working.port()), done(3));
    // Busy as soon as notices are queued, before any has ended.
    EXPECT_TRUE(notifier.busy());

    ASSERT_TRUE(waitUntil([&] { return finished.size() == 3; }));
    EXPECT_EQ(finished, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(onGuiThread, (std::vector<bool>{true, true, true}));
    EXPECT_EQ(connectionsWhenFirstEnded, 0) << "the second notice started before the first was over";
    EXPECT_FALSE(notifier.busy());
    // Each later notice used its own connection, and the received texts show they went in the
    // order sent.
    ASSERT_EQ(working.connectionCount(), 2);
    EXPECT_NE(working.received(0).find("Subject: second\r\n"), std::string::npos);
    EXPECT_NE(working.received(1).find("Subject: third\r\n"), std::string::npos);
}

TEST(MailNotifierTest, NoticeAskedForFromACompletionStillRuns)
{
    NetworkThread network;
    MailNotifier notifier(network);
    notifier.setLimits(relaxedLimits());
    FakeSmtpServer server;
    int finished = 0;
    // A notice sent from inside a completion is queued and run after the current one, not dropped.
    notifier.send(toPort(standardNotice(), server.port()), [&](const MailOutcome &) {
        ++finished;
        notifier.send(toPort(standardNotice(), server.port()), [&](const MailOutcome &) { ++finished; });
    });
    ASSERT_TRUE(waitUntil([&] { return finished == 2; }));
    // Two connections: the inner notice had an exchange of its own.
    EXPECT_EQ(server.connectionCount(), 2);
}

// The outcome of the last notice stays for the alerts' status: when, and
// delivered or why not, for each kind of ending.
TEST(MailNotifierTest, KeepsTheOutcomeOfTheLastNotice)
{
    NetworkThread network;
    MailNotifier notifier(network);
    notifier.setLimits(relaxedLimits());
    // A fixed clock makes outcome.time comparable.
    notifier.setClock(&fixedWriteTime);
    EXPECT_FALSE(notifier.lastOutcome().has_value());
    int over = 0;
    int idle = 0;
    // noticeOver counts ended notices and idle counts each time the queue empties; here each send
    // ends before the next starts.
    QObject::connect(&notifier, &MailNotifier::noticeOver, [&] { ++over; });
    QObject::connect(&notifier, &MailNotifier::idle, [&] { ++idle; });

    FakeSmtpServer refusing(
        FakeSmtpServer::Script{"220 fake.test ESMTP\r\n", {{"RCPT", {"550 5.1.1 <admin@x.org>: No such user\r\n"}}}});
    // No completion is given; the outcome is read from lastOutcome instead.
    notifier.send(toPort(standardNotice(), refusing.port()), {});
    ASSERT_TRUE(waitUntil([&] { return over == 1; }));
    MailOutcome outcome = *notifier.lastOutcome();
    EXPECT_FALSE(outcome.delivered);
    EXPECT_EQ(outcome.time, fixedWriteTime());
    EXPECT_EQ(outcome.server, QStringLiteral("127.0.0.1:%1").arg(refusing.port()));
    EXPECT_EQ(outcome.replyCode, 550);
    EXPECT_EQ(outcome.kind, FailureKind::Refused);
    // The text quotes the server's reply without its trailing CRLF.
    EXPECT_EQ(outcome.why, "The server refused the recipient <admin@x.org>: 550 5.1.1 <admin@x.org>: No such user");

    FakeSmtpServer working;
    MailNotice two = toPort(standardNotice(), working.port());
    two.message.setRecipients(QStringLiteral("a@x.org, \"B\" <b@x.org>"));
    notifier.send(two, {});
    ASSERT_TRUE(waitUntil([&] { return over == 2; }));
    outcome = *notifier.lastOutcome();
    EXPECT_TRUE(outcome.delivered) << outcome.why.toStdString();
    // The outcome lists bare addresses, with the display name dropped.
    EXPECT_EQ(outcome.recipients, QStringList({"a@x.org", "b@x.org"}));
    EXPECT_TRUE(outcome.tlsVersion.isEmpty());
    // A delivered notice records no TLS version for this exchange and leaves why empty.
    EXPECT_TRUE(outcome.why.isEmpty());

    notifier.send(toPort(standardNotice(), closedPort()), {});
    ASSERT_TRUE(waitUntil([&] { return over == 3; }));
    outcome = *notifier.lastOutcome();
    EXPECT_FALSE(outcome.delivered);
    EXPECT_EQ(outcome.why, "Connection refused. (Socket Error # 10061)");
    // A refused connection keeps the system error as its kind, compared with asio's
    // connection_refused.
    EXPECT_EQ(outcome.kind, std::error_code(asio::error::connection_refused));

    MailNotice badPort = standardNotice();
    // 70000 is past 65535, so the notice fails on its server text alone.
    badPort.server = QStringLiteral("mail.x.org:70000");
    notifier.send(badPort, {});
    ASSERT_TRUE(waitUntil([&] { return over == 4; }));
    outcome = *notifier.lastOutcome();
    // The server is reported as it was typed.
    EXPECT_EQ(outcome.server, "mail.x.org:70000");
    EXPECT_EQ(outcome.why, "The port \"70000\" in the Smtp server box is not a number from 1 to 65535.");
    EXPECT_EQ(outcome.kind, FailureKind::InvalidPort);

    MailNotice outside;
    try {
        // The address fails to parse, so there is no mail to send; sendFailed turns the caught
        // exception into an outcome.
        outside.message.setRecipients(QStringLiteral("<a@x.org>@y"));
    } catch (const MailError &) {
        notifier.sendFailed(QStringLiteral("mail.x.org"), std::current_exception(), {});
    }
    ASSERT_TRUE(waitUntil([&] { return over == 5; }));
    EXPECT_EQ(notifier.lastOutcome()->why, "@ Outside address");
    EXPECT_EQ(notifier.lastOutcome()->kind, MailFailureKind::OutsideAddress);
    // With no port given, 25 is added to the server name.
    EXPECT_EQ(notifier.lastOutcome()->server, "mail.x.org:25");
    // idle fired once per notice, since each ended before the next was sent.
    EXPECT_EQ(idle, 5);
}

// With one monitor a notice names none, and its mail is what it always was,
// to the byte.
TEST(MailNotifierTest, NoticeWithoutAMonitorLineGoesOutAsWritten)
{
    NetworkThread network;
    MailNotifier notifier(network);
    notifier.setLimits(relaxedLimits());
    notifier.setClock(&fixedWriteTime);
    FakeSmtpServer server;
    bool over = false;
    notifier.send(toPort(standardNotice(), server.port()), [&](const MailOutcome &) { over = true; });
    ASSERT_TRUE(waitUntil([&] { return over; }));
    const std::string received = server.received(0);
    // 6 skips "DATA\r\n"; the slice stops at QUIT, so it holds the whole message and its final dot
    // line.
    const std::string data = received.substr(received.find("DATA\r\n") + 6);
    EXPECT_EQ(data.substr(0, data.find("QUIT")),
              "From: monitor@x.org\r\n"
              "Subject: Server down\r\n"
              "To: admin@x.org\r\n"
              "Date: Wed, 9 Dec 2026 08:05:03 +0100\r\n"
              "X-Priority: 3\r\n"
              "X-Library: Indy 9.00.10\r\n"
              "\r\n"
              "09-12-2026 08:05:01\r\n"
              "Test Message\r\n"
              "--------------------------------\r\n"
              ".\r\n");
}

// A notice of a monitor while there are several: its line, its time line,
// text and hyphens.
MailNotice monitorNotice(int n)
{
    // Each n gives its own address, monitor line and headline, so the notices can be told apart
    // after being merged or abandoned.
    MailNotice notice = standardNotice();
    const QString address = QStringLiteral("site%1.example.com/logo.gif").arg(n);
    notice.monitorLine = corvane::noticeMonitorLine(QStringLiteral("Site %1").arg(n), address);
    notice.monitorUrl = address;
    notice.headline = QStringLiteral("Server down %1").arg(n);
    return notice;
}

// A mail that lists several notices ends each of them, in order and with
// the mail's outcome: a refused mail is a notice not delivered for each.
TEST(MailNotifierTest, EveryNoticeOfASharedMailHearsHowItEnded)
{
    NetworkThread network;
    MailNotifier notifier(network);
    SmtpLimits limits = relaxedLimits();
    limits.greeting = 300ms;
    // The silent server holds the first notice for about 300 ms, long enough for the three that
    // follow to queue behind it.
    notifier.setLimits(limits);
    FakeSmtpServer silent(FakeSmtpServer::Script{FakeSmtpServer::stall, {}});
    FakeSmtpServer refusing(
        FakeSmtpServer::Script{"220 fake.test ESMTP\r\n", {{"RCPT", {"550 5.1.1 <admin@x.org>: No such user\r\n"}}}});
    int over = 0;
    QObject::connect(&notifier, &MailNotifier::noticeOver, [&] { ++over; });

    std::vector<std::pair<int, bool>> ended;
    notifier.send(toPort(standardNotice(), silent.port()), {});
    for (int n = 1; n <= 3; ++n) {
        // n is copied into each completion, so ended records which notice heard the outcome.
        notifier.send(toPort(monitorNotice(n), refusing.port()), [&, n](const MailOutcome &outcome) {
            ended.emplace_back(n, outcome.delivered);
            EXPECT_EQ(outcome.replyCode, 550);
        });
    }
    ASSERT_TRUE(waitUntil([&] { return ended.size() == 3; }));
    // All three hear the same refusal, in the order they were sent.
    EXPECT_EQ(ended, (std::vector<std::pair<int, bool>>{{1, false}, {2, false}, {3, false}}));
    EXPECT_EQ(over, 2) << "one end for the mail under way and one for the mail the three shared";
    // The three queued notices went out as one mail over one connection.
    EXPECT_EQ(refusing.connectionCount(), 1);
}

TEST(MailNotifierTest, WindowGoneWhileANoticeWaitsIsSafe)
{
    NetworkThread network;
    FakeSmtpServer silent(FakeSmtpServer::Script{FakeSmtpServer::stall, {}});
    bool called = false;
    {
        auto notifier = std::make_unique<MailNotifier>(network);
        notifier->send(toPort(standardNotice(), silent.port()), [&](const MailOutcome &) { called = true; });
        // Waiting for the connection makes sure the exchange is under way before the notifier is
        // destroyed at the end of the block.
        ASSERT_TRUE(silent.waitForConnections(1));
    }
    // Closing cancels the silent exchange; its end finds nobody to tell.
    network.shutdown();
    // Events queued by the shutdown are delivered here, where a completion would run if one were
    // still owed.
    QCoreApplication::processEvents();
    EXPECT_FALSE(called);
}

} // namespace

// At the end of the program the notices still to go are given up on: each
// is returned to be named, none of them reports back, and an exchange that
// ends afterwards changes nothing.
TEST(MailNotifierAbandon, ReturnsEveryNoticeNotYetOverAndHearsNoMore)
{
    NetworkThread network;
    MailNotifier notifier(network);
    SmtpLimits limits = relaxedLimits();
    // The greeting limit lets the stalled exchange end on its own during the wait below.
    limits.greeting = 300ms;
    notifier.setLimits(limits);
    FakeSmtpServer silent(FakeSmtpServer::Script{FakeSmtpServer::stall, {}});

    int doneCalls = 0;
    int idle = 0;
    QObject::connect(&notifier, &MailNotifier::idle, [&] { ++idle; });
    MailNotice first = toPort(standardNotice(), silent.port());
    first.message.setSubject(QStringLiteral("first"));
    MailNotice second = first;
    second.message.setSubject(QStringLiteral("second"));
    notifier.send(first, [&](const MailOutcome &) { ++doneCalls; });
    notifier.send(second, [&](const MailOutcome &) { ++doneCalls; });
    // The first notice is connected and stalled; the second is still queued.
    ASSERT_TRUE(silent.waitForConnections(1));

    // abandon returns the running notice and the queued one, in the order sent.
    const std::vector<MailNotice> left = notifier.abandon();
    ASSERT_EQ(left.size(), 2u);
    EXPECT_EQ(left[0].message.subject(), "first");
    EXPECT_EQ(left[1].message.subject(), "second");
    EXPECT_FALSE(notifier.busy());
    // The name gives the quoted subject, the recipient and the server with its port.
    EXPECT_EQ(corvane::noticeName(left[0]),
              QStringLiteral("\"first\" for admin@x.org through 127.0.0.1:%1").arg(silent.port()));

    // The greeting's limit ends the first exchange meanwhile.
    waitUntil([] { return false; }, 600ms);
    EXPECT_EQ(doneCalls, 0);
    EXPECT_EQ(idle, 0);
    EXPECT_FALSE(notifier.lastOutcome().has_value());
    EXPECT_EQ(silent.connectionCount(), 1) << "the second notice never started";
}

// A mail that lists several notices is given up on notice by notice: each
// comes back as it was asked for, so that each is named and recorded.
TEST(MailNotifierAbandon, ReturnsEachNoticeOfASharedMail)
{
    NetworkThread network;
    MailNotifier notifier(network);
    notifier.setLimits(relaxedLimits());
    FakeSmtpServer silent(FakeSmtpServer::Script{FakeSmtpServer::stall, {}});
    FakeSmtpServer working;
    int doneCalls = 0;
    notifier.send(toPort(monitorNotice(1), silent.port()), [&](const MailOutcome &) { ++doneCalls; });
    // The first notice holds the silent server, so the three later ones queue behind it.
    ASSERT_TRUE(silent.waitForConnections(1));
    for (int n = 2; n <= 4; ++n)
        notifier.send(toPort(monitorNotice(n), working.port()), [&](const MailOutcome &) { ++doneCalls; });

    // Four notices come back, one for each send, not a single merged mail.
    const std::vector<MailNotice> left = notifier.abandon();
    ASSERT_EQ(left.size(), 4u);
    for (std::size_t i = 0; i < left.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(left[i].monitorUrl, QStringLiteral("site%1.example.com/logo.gif").arg(i + 1));
        EXPECT_EQ(left[i].headline, QStringLiteral("Server down %1").arg(i + 1));
        EXPECT_EQ(left[i].message.bodyLines(), standardNotice().message.bodyLines()) << "its own lines, as asked for";
    }
    EXPECT_FALSE(notifier.busy());
    // Shutting down and delivering events gives any leftover exchange the chance to report; none
    // does, and the working server is never contacted.
    network.shutdown();
    QCoreApplication::processEvents();
    EXPECT_EQ(doneCalls, 0);
    EXPECT_EQ(working.connectionCount(), 0);
}
