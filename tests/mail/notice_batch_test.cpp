// Notices that wait together go out together: a burst of failures of many
// monitors reaches a real SMTP server (Debian's aiosmtpd) as a mail or two,
// each listing its monitors in order, while a notice that names no monitor
// or goes another way keeps a mail of its own.
#include "mail/mail_notifier.h"
#include "mail/notice_batch.h"
#include "mail/notice_body.h"
#include "net/network_thread.h"
#include "real_smtp_server.h"
#include "smtp_test_support.h"
#include "tests/support/event_wait.h"

#include <QRegularExpression>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <numeric>
#include <ostream>
#include <vector>

namespace {

using corvane::kMaxNoticesPerMail;

const QDateTime askedAt(QDate(2026, 12, 9), QTime(8, 5, 1));
const QString hyphens(32, u'-');

QString failureText(int n)
{
    return QStringLiteral("Corvane has been unable to retrieve the image from the specified url.\r\n"
                          "(HTTP/1.1 503 Service Unavailable %1)")
        .arg(n);
}

// Monitor `n` of several, failing, to the server at `port`.
MailNotice monitorNotice(int n, std::uint16_t port)
{
    MailNotice notice = toPort(standardNotice(), port);
    const QString address = QStringLiteral("site%1.example.com/logo.gif").arg(n);
    notice.monitorLine = corvane::noticeMonitorLine(QStringLiteral("Site %1").arg(n), address);
    notice.message.setBodyLines(corvane::noticeBodyLines(failureText(n), askedAt, QLocale::c()));
    notice.monitorUrl = address;
    notice.headline = notice.message.subject();
    return notice;
}

// What Test E-mail asks for: a notice about no monitor.
MailNotice testMail(std::uint16_t port)
{
    MailNotice notice = toPort(standardNotice(), port);
    notice.message.setBodyLines(corvane::noticeBodyLines(QStringLiteral("Test Message"), askedAt, QLocale::c()));
    return notice;
}

// The body of a stored message, one string a line (the Maildir has LF).
QStringList storedBodyLines(const QByteArray &stored)
{
    const qsizetype start = stored.indexOf("\n\n");
    QStringList lines = QString::fromUtf8(stored.mid(start + 2)).split(u'\n');
    if (!lines.isEmpty() && lines.back().isEmpty())
        lines.removeLast();
    return lines;
}

// The numbers of the monitors a stored mail lists, in its order.
std::vector<int> monitorsListed(const QByteArray &stored)
{
    static const QRegularExpression line(
        QStringLiteral("^Monitor: Site (\\d+) \\(site\\1\\.example\\.com/logo\\.gif\\)$"));
    std::vector<int> listed;
    for (const QString &bodyLine : storedBodyLines(stored)) {
        const QRegularExpressionMatch match = line.match(bodyLine);
        if (match.hasMatch())
            listed.push_back(match.captured(1).toInt());
    }
    return listed;
}

// The lines a mail listing monitors `from` to `to` must hold, written out
// here rather than by the code under test.
QStringList expectedBody(int from, int to)
{
    QStringList lines;
    for (int n = from; n <= to; ++n) {
        if (n != from)
            lines.append(QString());
        lines << QStringLiteral("Monitor: Site %1 (site%1.example.com/logo.gif)").arg(n)
              << QStringLiteral("09-12-2026 08:05:01")
              << QStringLiteral("Corvane has been unable to retrieve the image from the specified url.")
              << QStringLiteral("(HTTP/1.1 503 Service Unavailable %1)").arg(n) << hyphens;
    }
    return lines;
}

// One aiosmtpd for the whole suite: starting it takes a while.
class NoticeBatchTest : public testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        server_ = new RealSmtpServer();
        QString why;
        if (!server_->start(&why)) {
            startFailure_ = why.toStdString();
            delete server_;
            server_ = nullptr;
        }
    }
    static void TearDownTestSuite()
    {
        delete server_;
        server_ = nullptr;
    }

    void SetUp() override
    {
        ASSERT_NE(server_, nullptr) << startFailure_;
        server_->releaseMessages();
        storedBefore_ = static_cast<int>(server_->messages().size());
        handedBefore_ = server_->messagesHanded();
        notifier_.setLimits(relaxedLimits());
        QObject::connect(&notifier_, &MailNotifier::noticeOver, [this] { ++mailsOver_; });
    }

    void TearDown() override
    {
        if (server_)
            server_->releaseMessages();
    }

    std::uint16_t port() const { return server_->port(); }

    // Holds the server's answer and sends `lead`, which is then under way
    // at the server while the test asks for more.
    void holdWith(MailNotice lead, MailNotifier::Done done = {})
    {
        server_->holdMessages();
        notifier_.send(std::move(lead), std::move(done));
        ASSERT_TRUE(server_->waitForHanded(handedBefore_ + 1));
    }

    // Releases the server and returns the messages stored since the test
    // began, once the notifier has nothing left to send.
    QList<QByteArray> releaseAndCollect()
    {
        server_->releaseMessages();
        EXPECT_TRUE(waitUntil([this] { return !notifier_.busy(); }, std::chrono::seconds(20)));
        return server_->messages().mid(storedBefore_);
    }

    static RealSmtpServer *server_;
    static std::string startFailure_;
    int storedBefore_ = 0;
    int handedBefore_ = 0;
    int mailsOver_ = 0;
    NetworkThread network_;
    MailNotifier notifier_{network_};
};

RealSmtpServer *NoticeBatchTest::server_ = nullptr;
std::string NoticeBatchTest::startFailure_;

// Twenty monitors fail one after the other while the first one's mail is at
// the server: that one, then one mail listing the other nineteen in order.
TEST_F(NoticeBatchTest, BurstWhileTheFirstMailIsUnderWayGivesTwoMails)
{
    std::vector<int> ended;
    const auto done = [&ended](int n) {
        return [&ended, n](const MailOutcome &outcome) {
            EXPECT_TRUE(outcome.delivered) << outcome.why.toStdString();
            ended.push_back(n);
        };
    };
    holdWith(monitorNotice(1, port()), done(1));
    // As checks end: one event-loop turn apart, not in one call.
    int asked = 1;
    std::function<void()> askNext = [&] {
        ++asked;
        notifier_.send(monitorNotice(asked, port()), done(asked));
        if (asked < 20)
            QMetaObject::invokeMethod(&notifier_, askNext, Qt::QueuedConnection);
    };
    QMetaObject::invokeMethod(&notifier_, askNext, Qt::QueuedConnection);
    ASSERT_TRUE(waitUntil([&] { return asked == 20; }));
    EXPECT_TRUE(ended.empty());

    const QList<QByteArray> mails = releaseAndCollect();
    ASSERT_EQ(mails.size(), 2);
    EXPECT_EQ(storedBodyLines(mails[0]), expectedBody(1, 1));
    EXPECT_EQ(storedBodyLines(mails[1]), expectedBody(2, 20));
    EXPECT_TRUE(mails[1].contains("\nSubject: Server down\n"));
    EXPECT_TRUE(mails[1].contains("\nX-RcptTo: admin@x.org\n"));
    std::vector<int> all(20);
    std::iota(all.begin(), all.end(), 1);
    EXPECT_EQ(ended, all) << "every notice ends, in the order asked for";
    EXPECT_EQ(mailsOver_, 2);
}

// When a mail that none may share (the test mail) is under way, all twenty
// wait, and one mail lists them all.
TEST_F(NoticeBatchTest, BurstThatAllWaitsGivesOneMailListingAll)
{
    holdWith(testMail(port()));
    for (int n = 1; n <= 20; ++n)
        notifier_.send(monitorNotice(n, port()), {});
    const QList<QByteArray> mails = releaseAndCollect();
    ASSERT_EQ(mails.size(), 2);
    EXPECT_EQ(storedBodyLines(mails[0]),
              QStringList({QStringLiteral("09-12-2026 08:05:01"), QStringLiteral("Test Message"), hyphens}));
    EXPECT_EQ(storedBodyLines(mails[1]), expectedBody(1, 20));
}

// Which notices share a mail, among those that wait behind a held one. Each
// case's notices are monitors 1, 2, ... in order, each changed as the case
// says; `mails` lists the monitors of each mail that follows the held one.
struct ShareCase
{
    const char *name;
    int notices;
    std::function<void(int n, MailNotice &notice)> change;
    std::vector<std::vector<int>> mails;
};

void PrintTo(const ShareCase &c, std::ostream *os)
{
    *os << c.name;
}

class NoticeShareTest : public NoticeBatchTest, public testing::WithParamInterface<ShareCase>
{
};

TEST_P(NoticeShareTest, SharesOnlyWhenEveryNoticeGoesTheSameWay)
{
    const ShareCase &c = GetParam();
    holdWith(testMail(port()));
    for (int n = 1; n <= c.notices; ++n) {
        MailNotice notice = monitorNotice(n, port());
        if (c.change)
            c.change(n, notice);
        notifier_.send(std::move(notice), {});
    }
    const QList<QByteArray> mails = releaseAndCollect();
    std::vector<std::vector<int>> listed;
    for (qsizetype i = 1; i < mails.size(); ++i)
        listed.push_back(monitorsListed(mails[i]));
    EXPECT_EQ(listed, c.mails);
    EXPECT_EQ(mailsOver_, static_cast<int>(c.mails.size()) + 1);
}

std::vector<int> range(int from, int to)
{
    std::vector<int> numbers;
    for (int n = from; n <= to; ++n)
        numbers.push_back(n);
    return numbers;
}

const auto noMonitorLine = [](int, MailNotice &notice) { notice.monitorLine.clear(); };

INSTANTIATE_TEST_SUITE_P(
    Cases, NoticeShareTest,
    testing::Values(
        ShareCase{"SameWay", 3, {}, {{1, 2, 3}}},
        // A monitor that fails and recovers while it waits: both, in order.
        ShareCase{"SameMonitorTwice",
                  3,
                  [](int n, MailNotice &notice) { notice.monitorLine = monitorNotice(n == 3 ? 1 : n, 0).monitorLine; },
                  {{1, 2, 1}}},
        ShareCase{"OtherRecipients",
                  3,
                  [](int n, MailNotice &notice) {
                      if (n >= 2)
                          notice.message.setRecipients(QStringLiteral("ops@x.org"));
                  },
                  {{1}, {2, 3}}},
        ShareCase{"OtherSubject",
                  2,
                  [](int n, MailNotice &notice) { notice.message.setSubject(QStringLiteral("Down %1").arg(n)); },
                  {{1}, {2}}},
        ShareCase{"OtherSender",
                  2,
                  [](int n, MailNotice &notice) {
                      notice.message.setSenderAddress(QStringLiteral("monitor%1@x.org").arg(n));
                  },
                  {{1}, {2}}},
        // The same server, written another way in the box: another setting.
        ShareCase{"OtherServerBox",
                  2,
                  [](int n, MailNotice &notice) {
                      if (n == 2)
                          notice.server.replace(QStringLiteral("127.0.0.1"), QStringLiteral("LOCALHOST"));
                  },
                  {{1}, {2}}},
        ShareCase{"OtherLogin",
                  2,
                  [](int n, MailNotice &notice) {
                      notice.authentication = true;
                      notice.userName = QStringLiteral("user%1").arg(n);
                  },
                  {{1}, {2}}},
        // A name and password left in the boxes are not used without a login.
        ShareCase{"LoginNotAskedFor",
                  2,
                  [](int n, MailNotice &notice) { notice.userName = QStringLiteral("user%1").arg(n); },
                  {{1, 2}}},
        // With one monitor no notice names one: each has its mail, as ever.
        ShareCase{"OneMonitor", 3, noMonitorLine, {{}, {}, {}}},
        // A test mail between two failures: the second starts a mail of its
        // own, since only the mail that waits last takes more.
        ShareCase{"TestMailBetween",
                  3,
                  [](int n, MailNotice &notice) {
                      if (n == 2)
                          notice.monitorLine.clear();
                  },
                  {{1}, {}, {3}}},
        ShareCase{"Cap",
                  static_cast<int>(kMaxNoticesPerMail) + 1,
                  {},
                  {range(1, static_cast<int>(kMaxNoticesPerMail)), {static_cast<int>(kMaxNoticesPerMail) + 1}}}),
    [](const testing::TestParamInfo<ShareCase> &row) { return std::string(row.param.name); });

// With one monitor the notices that waited arrive as they always did: each
// its own mail, the time line, the text and the hyphens.
TEST_F(NoticeBatchTest, OneMonitorMailIsUnchanged)
{
    holdWith(testMail(port()));
    for (int n = 1; n <= 2; ++n) {
        MailNotice notice = monitorNotice(n, port());
        notice.monitorLine.clear();
        notifier_.send(std::move(notice), {});
    }
    const QList<QByteArray> mails = releaseAndCollect();
    ASSERT_EQ(mails.size(), 3);
    for (int n = 1; n <= 2; ++n) {
        EXPECT_EQ(storedBodyLines(mails[n]),
                  QStringList({QStringLiteral("09-12-2026 08:05:01"),
                               QStringLiteral("Corvane has been unable to retrieve the image from the specified url."),
                               QStringLiteral("(HTTP/1.1 503 Service Unavailable %1)").arg(n), hyphens}));
    }
}

} // namespace
