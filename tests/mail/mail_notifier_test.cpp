// Notices go one at a time, in the order asked for, and none is lost; the
// end of each comes back to the GUI thread.
#include "fake_smtp_server.h"
#include "mail/mail_notifier.h"
#include "net/network_thread.h"
#include "smtp_test_support.h"
#include "tests/support/event_wait.h"

#include <QThread>
#include <gtest/gtest.h>

#include <memory>

namespace {

using namespace std::chrono_literals;

TEST(MailNotifierTest, NoticesWaitTheirTurnAndNoneIsLost)
{
    NetworkThread network;
    MailNotifier notifier(network);
    SmtpLimits limits = relaxedLimits();
    limits.greeting = 300ms;
    notifier.setLimits(limits);

    FakeSmtpServer silent(FakeSmtpServer::Script{FakeSmtpServer::stall, {}});
    FakeSmtpServer working;

    std::vector<int> finished;
    std::vector<bool> onGuiThread;
    int connectionsWhenFirstEnded = -1;
    const auto done = [&](int n) {
        return [&, n](std::exception_ptr error) {
            finished.push_back(n);
            onGuiThread.push_back(QThread::currentThread() == notifier.thread());
            if (n == 1) {
                connectionsWhenFirstEnded = working.connectionCount();
                EXPECT_NE(error, nullptr);
            } else {
                EXPECT_EQ(error, nullptr) << errorText(error);
            }
        };
    };
    notifier.send(standardNotice(), silent.port(), done(1));
    MailNotice second = standardNotice();
    second.message.setSubject(QStringLiteral("second"));
    notifier.send(second, working.port(), done(2));
    MailNotice third = standardNotice();
    third.message.setSubject(QStringLiteral("third"));
    notifier.send(third, working.port(), done(3));
    EXPECT_TRUE(notifier.busy());

    ASSERT_TRUE(waitUntil([&] { return finished.size() == 3; }));
    EXPECT_EQ(finished, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(onGuiThread, (std::vector<bool>{true, true, true}));
    EXPECT_EQ(connectionsWhenFirstEnded, 0) << "the second notice started before the first was over";
    EXPECT_FALSE(notifier.busy());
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
    notifier.send(standardNotice(), server.port(), [&](std::exception_ptr) {
        ++finished;
        notifier.send(standardNotice(), server.port(), [&](std::exception_ptr) { ++finished; });
    });
    ASSERT_TRUE(waitUntil([&] { return finished == 2; }));
    EXPECT_EQ(server.connectionCount(), 2);
}

TEST(MailNotifierTest, WindowGoneWhileANoticeWaitsIsSafe)
{
    NetworkThread network;
    FakeSmtpServer silent(FakeSmtpServer::Script{FakeSmtpServer::stall, {}});
    bool called = false;
    {
        auto notifier = std::make_unique<MailNotifier>(network);
        notifier->send(standardNotice(), silent.port(), [&](std::exception_ptr) { called = true; });
        ASSERT_TRUE(silent.waitForConnections(1));
    }
    // Closing cancels the silent exchange; its end finds nobody to tell.
    network.shutdown();
    QCoreApplication::processEvents();
    EXPECT_FALSE(called);
}

} // namespace
