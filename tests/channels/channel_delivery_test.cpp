// Channels on the wire: a local HTTPS recorder (the test CA, trusted through
// SSL_CERT_FILE) stands in for each service and records what arrives. The
// queue's retries, its bound and a hanging service are shown with the waits
// shortened; mail (a real aiosmtpd) and a second channel go on while one
// channel hangs.
#include "channels/channel_dispatcher.h"
#include "channels/channel_queue.h"
#include "channels/channel_texts.h"
#include "channels/message_template.h"
#include "mail/mail_notifier.h"
#include "net/network_thread.h"
#include "tests/mail/real_smtp_server.h"
#include "tests/mail/smtp_test_support.h"
#include "tests/support/event_wait.h"
#include "tests/support/https_recorder.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tls_test_ca.h"

#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>

#include <memory>
#include <optional>

namespace {

using namespace std::chrono_literals;
using Answer = HttpsRecorder::Answer;

// Text built to test escaping and truncation: quotes, a closing script tag, a template placeholder
// and control characters, then padded with 'y' to 10000 characters, longer than every kind's limit
// in the wire cases.
ChannelNotice hostileNotice()
{
    ChannelNotice notice;
    notice.kind = ChannelNoticeKind::Failure;
    notice.title = QStringLiteral("Corvane Error");
    notice.text = QStringLiteral("\"quoted\" </script> {{name}} \x01\x1b[2J ");
    while (notice.text.size() < 10000)
        notice.text += u'y';
    notice.monitorName = QStringLiteral("Shop");
    notice.monitorUrl = QStringLiteral("shop.example");
    notice.time = QDateTime::currentDateTimeUtc();
    return notice;
}

ChannelNotice plainNotice(int n)
{
    // Keeps the other fields but sets a short numbered text, so requests can be told apart by
    // message and no limit cuts it.
    ChannelNotice notice = hostileNotice();
    notice.text = QStringLiteral("notice %1").arg(n);
    return notice;
}

QJsonObject jsonOf(const HttpsRecorder::Request &request)
{
    // A body that is not a JSON object gives an empty object, so later value() lookups come out
    // empty rather than failing.
    return QJsonDocument::fromJson(QByteArray::fromStdString(request.body)).object();
}

// Waits that tests can sit out: milliseconds where the program has seconds.
ChannelPolicy quickPolicy()
{
    ChannelPolicy policy;
    // Three delays allow up to four attempts, 1 + 3, as GivesUpAfterThreeRetries counts; their sum
    // is 300 ms.
    policy.retryDelays = {50ms, 100ms, 150ms};
    policy.limits.request = 5s;
    return policy;
}

class ChannelDelivery : public ::testing::Test
{
protected:
    ChannelDelivery()
    {
        // The trust store can point at ca.pem only once the file is written, hence the optional
        // emplaced here after the write rather than a member initialiser.
        ca_.writeCaFile(dir_.file(QStringLiteral("ca.pem")));
        trust_.emplace(dir_.file(QStringLiteral("ca.pem")));
    }

    // Fills the fields of every kind at once so one helper serves all kinds; the name, "Channel "
    // plus id, appears in the test notice's answer text.
    ChannelSettings channelTo(const HttpsRecorder &recorder, ChannelKind kind = ChannelKind::Ntfy,
                              const QString &id = QStringLiteral("c1"))
    {
        ChannelSettings channel;
        channel.id = id;
        channel.kind = kind;
        channel.name = QStringLiteral("Channel ") + id;
        channel.url = recorder.url();
        channel.topic = QStringLiteral("alerts");
        channel.chatId = QStringLiteral("42");
        channel.room = QStringLiteral("!r:example.org");
        channel.user = QStringLiteral("user-key");
        return channel;
    }

    // Each queue gets the given policy and the secret s3cret-token, which the wire cases expect in
    // a header or, for Telegram, in the path.
    std::unique_ptr<ChannelQueue> queueTo(const ChannelSettings &channel, const ChannelPolicy &policy = quickPolicy())
    {
        auto queue = std::make_unique<ChannelQueue>(network_, channel);
        queue->setPolicy(policy);
        queue->setSecret(QStringLiteral("s3cret-token"));
        return queue;
    }

    // A queue is over when it is no longer busy, neither sending nor waiting to retry.
    static bool over(const ChannelQueue &queue) { return !queue.busy(); }

    TlsTestCa ca_;
    TestDir dir_;
    std::optional<ScopedTrustStore> trust_;
    // Members are destroyed in reverse order, so the network thread goes first, before the trust
    // store and the CA.
    NetworkThread network_;
};

// ---- Each kind, as its service receives it ---------------------------------

struct WireCase
{
    const char *label;
    ChannelKind kind;
    const char *method;
    // A prefix of the request target; the rest may vary, as Matrix's path goes on past it and
    // differs from one notice to the next.
    const char *target;
    const char *field; // where the message lands
    // The most characters the landed field may hold once the 10000-character text is cut.
    qsizetype limit;
    const char *secretHeader; // the header that carries the secret, if one does
    const char *secretValue;
    // How the notice text must appear inside the field, for example HTML-escaped for Telegram.
    TemplateEscape escape = TemplateEscape::None;
};

class KindOnTheWire : public ChannelDelivery, public ::testing::WithParamInterface<WireCase>
{
};

TEST_P(KindOnTheWire, ArrivesAsTheServiceExpects)
{
    const WireCase &c = GetParam();
    HttpsRecorder recorder(ca_.issue());
    auto queue = queueTo(channelTo(recorder, c.kind));
    queue->push(hostileNotice());
    ASSERT_TRUE(waitUntil([&] { return over(*queue); }));
    ASSERT_TRUE(queue->lastOutcome());
    EXPECT_TRUE(queue->lastOutcome()->delivered) << queue->lastOutcome()->text.toStdString();
    ASSERT_EQ(recorder.requestCount(), 1);
    const HttpsRecorder::Request request = recorder.request(0);
    EXPECT_EQ(request.method, c.method);
    EXPECT_EQ(request.target.substr(0, std::string(c.target).size()), c.target) << request.target;
    EXPECT_EQ(request.header("Content-Type"), "application/json");
    EXPECT_EQ(request.header("Host"), "127.0.0.1:" + std::to_string(recorder.port()));
    // An empty secretHeader means this kind sends no secret in a header, so none is checked.
    if (*c.secretHeader != '\0') {
        EXPECT_EQ(request.header(c.secretHeader), c.secretValue);
    }
    const QString landed = jsonOf(request).value(QString::fromUtf8(c.field)).toString();
    // The hostile start of the text must appear exactly in its escaped form for the kind, so none
    // of it was dropped or left unescaped.
    EXPECT_TRUE(
        landed.contains(corvane::escapeFor(c.escape, QStringLiteral("\"quoted\" </script> {{name}} \x01\x1b[2J"))))
        << request.body;
    EXPECT_LE(landed.size(), c.limit);
}

// Each row is named by its label. Matrix's room !r:example.org appears percent-encoded in its
// path, and Telegram's secret is part of its path.
INSTANTIATE_TEST_SUITE_P(
    Kinds, KindOnTheWire,
    ::testing::Values(
        WireCase{"ntfy", ChannelKind::Ntfy, "POST", "/", "message", 4096, "Authorization", "Bearer s3cret-token"},
        WireCase{"gotify", ChannelKind::Gotify, "POST", "/message", "message", corvane::kOtherMessage, "X-Gotify-Key",
                 "s3cret-token"},
        WireCase{"discord", ChannelKind::Discord, "POST", "/", "content", corvane::kDiscordContent, "", ""},
        WireCase{"telegram", ChannelKind::Telegram, "POST", "/bots3cret-token/sendMessage", "text",
                 corvane::kTelegramText, "", "", TemplateEscape::Html},
        WireCase{"matrix", ChannelKind::Matrix, "PUT",
                 "/_matrix/client/v3/rooms/%21r%3Aexample.org/send/m.room.message/", "body", corvane::kOtherMessage,
                 "Authorization", "Bearer s3cret-token"},
        WireCase{"pushover", ChannelKind::Pushover, "POST", "/1/messages.json", "message", corvane::kPushoverMessage,
                 "", ""},
        WireCase{"webhook", ChannelKind::Webhook, "POST", "/", "message", corvane::kOtherMessage, "", ""}),
    [](const auto &row) { return std::string(row.param.label); });

// Slack's and Teams' messages sit deeper; their JSON is checked by the
// request tests. Slack's heading must still be there.
TEST_F(ChannelDelivery, SlackAndTeamsArriveWhole)
{
    // Both queues post to one recorder, so the order of the two requests is not fixed and each is
    // checked the same way.
    HttpsRecorder recorder(ca_.issue());
    auto slack = queueTo(channelTo(recorder, ChannelKind::Slack));
    auto teams = queueTo(channelTo(recorder, ChannelKind::Teams, QStringLiteral("c2")));
    slack->push(hostileNotice());
    teams->push(hostileNotice());
    ASSERT_TRUE(waitUntil([&] { return over(*slack) && over(*teams); }));
    ASSERT_EQ(recorder.requestCount(), 2);
    for (int i = 0; i < 2; ++i) {
        const QJsonObject json = jsonOf(recorder.request(i));
        EXPECT_TRUE(json.contains(QStringLiteral("attachments"))) << recorder.request(i).body;
    }
}

TEST_F(ChannelDelivery, MatrixRetryKeepsItsTransactionId)
{
    // Only the first answer is set, a 500; the three requests are notice 1, its retry and notice
    // 2. The retry must reuse its path and the transaction id in it, while the next notice gets a
    // new one.
    HttpsRecorder recorder(ca_.issue(), {Answer{500, {}, "{}", false}});
    auto queue = queueTo(channelTo(recorder, ChannelKind::Matrix));
    queue->push(plainNotice(1));
    queue->push(plainNotice(2));
    ASSERT_TRUE(waitUntil([&] { return over(*queue); }));
    ASSERT_EQ(recorder.requestCount(), 3);
    EXPECT_EQ(recorder.request(0).target, recorder.request(1).target);
    EXPECT_NE(recorder.request(1).target, recorder.request(2).target);
}

// ---- Retries -----------------------------------------------------------------

TEST_F(ChannelDelivery, ServerErrorThenSuccess)
{
    HttpsRecorder recorder(ca_.issue(), {Answer{500, {}, "oops", false}, Answer{}});
    auto queue = queueTo(channelTo(recorder));
    queue->push(plainNotice(1));
    ASSERT_TRUE(waitUntil([&] { return over(*queue); }));
    ASSERT_EQ(recorder.requestCount(), 2);
    // The retry comes no sooner than the first retry delay, 50 ms, and resends the same body.
    EXPECT_GE(recorder.request(1).at - recorder.request(0).at, 50ms);
    EXPECT_EQ(recorder.request(0).body, recorder.request(1).body);
    ASSERT_TRUE(queue->lastOutcome());
    EXPECT_TRUE(queue->lastOutcome()->delivered);
    EXPECT_EQ(queue->lastOutcome()->text.toStdString(), "Delivered (HTTP 200)");
}

TEST_F(ChannelDelivery, TooManyRequestsWaitsForRetryAfter)
{
    // A Retry-After of 1 s outweighs the 50 ms first delay, so the second request comes at least 1
    // s after the first.
    HttpsRecorder recorder(ca_.issue(), {Answer{429, "Retry-After: 1\r\n", "slow down", false}, Answer{}});
    auto queue = queueTo(channelTo(recorder));
    QSignalSpy outcomes(queue.get(), &ChannelQueue::outcomeChanged);
    queue->push(plainNotice(1));
    ASSERT_TRUE(waitUntil([&] { return outcomes.size() >= 1; }));
    // The first outcome reports the refusal and the wait but is not final.
    EXPECT_FALSE(queue->lastOutcome()->final);
    EXPECT_EQ(queue->lastOutcome()->text.toStdString(), "Refused: HTTP 429 Recorded; trying again in 1 s");
    ASSERT_TRUE(waitUntil([&] { return over(*queue); }));
    ASSERT_EQ(recorder.requestCount(), 2);
    EXPECT_GE(recorder.request(1).at - recorder.request(0).at, 1s);
    EXPECT_TRUE(queue->lastOutcome()->delivered);
}

TEST_F(ChannelDelivery, RetryAfterIsBounded)
{
    // A Retry-After of 86400 s is cut to maxRetryAfter, 200 ms, so the retry comes well inside the
    // 5 s wait.
    HttpsRecorder recorder(ca_.issue(), {Answer{429, "Retry-After: 86400\r\n", "", false}, Answer{}});
    ChannelPolicy policy = quickPolicy();
    policy.maxRetryAfter = 200ms;
    auto queue = queueTo(channelTo(recorder), policy);
    queue->push(plainNotice(1));
    ASSERT_TRUE(waitUntil([&] { return over(*queue); }, 5s));
    ASSERT_EQ(recorder.requestCount(), 2);
    EXPECT_TRUE(queue->lastOutcome()->delivered);
}

TEST_F(ChannelDelivery, SilentServerTimesOutAndIsTriedAgain)
{
    HttpsRecorder recorder(ca_.issue(), {Answer{200, {}, {}, true}, Answer{}});
    ChannelPolicy policy = quickPolicy();
    // A hanging answer is cut off at 300 ms and treated as a failure worth retrying.
    policy.limits.request = 300ms;
    auto queue = queueTo(channelTo(recorder), policy);
    QSignalSpy outcomes(queue.get(), &ChannelQueue::outcomeChanged);
    queue->push(plainNotice(1));
    ASSERT_TRUE(waitUntil([&] { return outcomes.size() >= 1; }));
    EXPECT_EQ(queue->lastOutcome()->text.toStdString(), "No answer within 0.3 seconds.; trying again in 1 s");
    ASSERT_TRUE(waitUntil([&] { return over(*queue); }));
    EXPECT_EQ(recorder.requestCount(), 2);
    EXPECT_TRUE(queue->lastOutcome()->delivered);
}

TEST_F(ChannelDelivery, TheRealLimitsAreTheDocumentedOnes)
{
    // A default-built policy holds the values the program runs with.
    const ChannelPolicy policy;
    EXPECT_EQ(policy.limits.request, 15s);
    EXPECT_EQ(policy.capacity, 100U);
    EXPECT_EQ(policy.retryDelays, (std::vector<std::chrono::milliseconds>{5s, 30s, 2min}));
    EXPECT_EQ(policy.maxRetryAfter, 10min);
}

TEST_F(ChannelDelivery, NotFoundIsNotTriedAgain)
{
    // A 404 is treated as final: no retry, and a failed, final outcome.
    HttpsRecorder recorder(ca_.issue(), {Answer{404, {}, "no such topic", false}, Answer{}});
    auto queue = queueTo(channelTo(recorder));
    queue->push(plainNotice(1));
    ASSERT_TRUE(waitUntil([&] { return over(*queue); }));
    // Well past every shortened retry delay.
    QTest::qWait(400);
    // 400 ms exceeds 300 ms, the sum of all three shortened delays, so one request means no retry
    // was ever made.
    EXPECT_EQ(recorder.requestCount(), 1);
    ASSERT_TRUE(queue->lastOutcome());
    EXPECT_FALSE(queue->lastOutcome()->delivered);
    EXPECT_TRUE(queue->lastOutcome()->final);
    EXPECT_EQ(queue->lastOutcome()->text.toStdString(), "Not delivered: Refused: HTTP 404 Recorded");
}

TEST_F(ChannelDelivery, GivesUpAfterThreeRetries)
{
    // Four 503s use up the first try and all three retries, so the fifth answer is never asked
    // for.
    HttpsRecorder recorder(ca_.issue(),
                           {Answer{503, {}, {}, false}, Answer{503, {}, {}, false}, Answer{503, {}, {}, false},
                            Answer{503, {}, {}, false}, Answer{}});
    auto queue = queueTo(channelTo(recorder));
    queue->push(plainNotice(1));
    ASSERT_TRUE(waitUntil([&] { return over(*queue); }));
    EXPECT_EQ(recorder.requestCount(), 4);
    EXPECT_EQ(queue->lastOutcome()->text.toStdString(), "Not delivered: Refused: HTTP 503 Recorded");
}

TEST_F(ChannelDelivery, AFullQueueKeepsTheNewestAndSaysHowManyWentMissing)
{
    // The first request hangs until its limit, so everything else waits.
    HttpsRecorder recorder(ca_.issue(), {Answer{200, {}, {}, true}});
    ChannelPolicy policy = quickPolicy();
    // With the first request hanging for 1 s, all 150 pushes land while notice 0 is still under
    // way.
    policy.limits.request = 1s;
    auto queue = queueTo(channelTo(recorder, ChannelKind::Webhook), policy);
    for (int i = 0; i < 150; ++i)
        queue->push(plainNotice(i));
    // Notice 0 counts toward the 100; of the 149 behind it only the newest 99, notices 51 to 149,
    // fit, so notices 1 to 50 are dropped.
    EXPECT_EQ(queue->size(), 100U);
    EXPECT_EQ(queue->dropped(), 50);
    ASSERT_TRUE(waitUntil([&] { return over(*queue); }, 60s));
    // 101 requests: notice 0's hanging first try, its retry, and the 99 kept notices.
    ASSERT_EQ(recorder.requestCount(), 101);
    // The one under way, retried; then the newest 99, the first of them
    // telling of the 50 dropped.
    EXPECT_EQ(jsonOf(recorder.request(1)).value(QStringLiteral("message")).toString(), QStringLiteral("notice 0"));
    EXPECT_EQ(jsonOf(recorder.request(2)).value(QStringLiteral("message")).toString(),
              corvane::ChannelTexts::droppedBefore(50) + QStringLiteral("\nnotice 51"));
    EXPECT_EQ(jsonOf(recorder.request(100)).value(QStringLiteral("message")).toString(), QStringLiteral("notice 149"));
}

TEST_F(ChannelDelivery, AtExitAWaitingRetryGoesAtOnce)
{
    HttpsRecorder recorder(ca_.issue(), {Answer{500, {}, {}, false}, Answer{}});
    ChannelPolicy policy = quickPolicy();
    // A one-hour retry delay means only hurry() can get the retry sent within the test's wait.
    policy.retryDelays = {1h};
    auto queue = queueTo(channelTo(recorder), policy);
    queue->push(plainNotice(1));
    // Waiting for the first outcome makes sure the retry is already scheduled when hurry() is
    // called.
    ASSERT_TRUE(waitUntil([&] { return recorder.requestCount() == 1 && queue->lastOutcome(); }));
    queue->hurry();
    ASSERT_TRUE(waitUntil([&] { return over(*queue); }));
    EXPECT_EQ(recorder.requestCount(), 2);
    EXPECT_TRUE(queue->lastOutcome()->delivered);
}

TEST_F(ChannelDelivery, AnUntrustedServerIsRefused)
{
    // A CA outside the trust store: the TLS handshake fails, so the recorder never sees a request,
    // and with no retry delays the first failure is final.
    TlsTestCa stranger("Somebody Else");
    HttpsRecorder recorder(stranger.issue());
    ChannelPolicy policy = quickPolicy();
    policy.retryDelays = {};
    auto queue = queueTo(channelTo(recorder), policy);
    queue->push(plainNotice(1));
    ASSERT_TRUE(waitUntil([&] { return over(*queue); }));
    EXPECT_EQ(recorder.requestCount(), 0);
    EXPECT_FALSE(queue->lastOutcome()->delivered);
}

// ---- One channel's trouble is its own ----------------------------------------

TEST_F(ChannelDelivery, AHangingChannelDelaysNeitherAnotherNorMail)
{
    HttpsRecorder hanging(ca_.issue(), {Answer{200, {}, {}, true}});
    HttpsRecorder working(ca_.issue());
    RealSmtpServer smtp;
    QString why;
    ASSERT_TRUE(smtp.start(&why)) << why.toStdString();

    ChannelDispatcher dispatcher(network_);
    dispatcher.setChannels({channelTo(hanging, ChannelKind::Webhook, QStringLiteral("slow")),
                            channelTo(working, ChannelKind::Webhook, QStringLiteral("fast"))});
    MailNotifier mail(network_);
    mail.setLimits(relaxedLimits());
    const auto start = std::chrono::steady_clock::now();
    // Both channels are enabled, so "all" queues the notice on two.
    EXPECT_EQ(dispatcher.dispatch(plainNotice(1), QStringLiteral("all")), 2);
    MailNotice notice = standardNotice();
    notice.server = QStringLiteral("127.0.0.1:%1").arg(smtp.port());
    bool mailOver = false;
    mail.send(notice, [&](const MailOutcome &) { mailOver = true; });

    // Mail and the working channel must both finish within 10 s while the other channel still
    // hangs.
    ASSERT_TRUE(waitUntil([&] { return mailOver && !dispatcher.queue(QStringLiteral("fast"))->busy(); }, 10s));
    EXPECT_EQ(working.requestCount(), 1);
    EXPECT_TRUE(dispatcher.queue(QStringLiteral("fast"))->lastOutcome()->delivered);
    EXPECT_TRUE(smtp.waitForMessages(1));
    // The hanging channel's limit is 15 s; the others were over long before.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
    // The hanging channel is still busy; abandon() lets the test end without sitting out its
    // limit.
    EXPECT_TRUE(dispatcher.queue(QStringLiteral("slow"))->busy());
    dispatcher.abandon();
}

TEST_F(ChannelDelivery, NotifyChoosesTheChannels)
{
    HttpsRecorder a(ca_.issue());
    HttpsRecorder b(ca_.issue());
    ChannelDispatcher dispatcher(network_);
    ChannelSettings off = channelTo(b, ChannelKind::Webhook, QStringLiteral("off"));
    off.enabled = false;
    dispatcher.setChannels({channelTo(a, ChannelKind::Webhook, QStringLiteral("a")), off});
    // An empty selection reaches no channel.
    EXPECT_EQ(dispatcher.dispatch(plainNotice(1), QString()), 0);
    EXPECT_EQ(dispatcher.dispatch(plainNotice(1), QStringLiteral("all")), 1);
    // Names match without regard to case or surrounding spaces; the disabled "off" and the unknown
    // "nope" are skipped, so only "a" gets it.
    EXPECT_EQ(dispatcher.dispatch(plainNotice(2), QStringLiteral(" A , off, nope")), 1);
    ASSERT_TRUE(waitUntil([&] { return !dispatcher.busy(); }));
    // Channel a got both dispatched notices; the disabled one got none, even when named.
    EXPECT_EQ(a.requestCount(), 2);
    EXPECT_EQ(b.requestCount(), 0);
}

// ---- Secrets -------------------------------------------------------------------

TEST_F(ChannelDelivery, AnEchoedSecretIsMaskedInTheTestsAnswer)
{
    // The 401 body echoes the secret twice, once inside a path shaped like Telegram's.
    HttpsRecorder recorder(
        ca_.issue(), {Answer{401, {}, "{\"error\":\"bad token s3cret-token\",\"url\":\"/bots3cret-token/x\"}", false}});
    ChannelDispatcher dispatcher(network_);
    std::optional<ChannelTestResult> result;
    QObject context;
    dispatcher.sendTest(channelTo(recorder, ChannelKind::Telegram), QStringLiteral("s3cret-token"), &context,
                        [&](const ChannelTestResult &r) { result = r; });
    ASSERT_TRUE(waitUntil([&] { return result.has_value(); }));
    EXPECT_FALSE(result->delivered);
    // Every occurrence of the secret in the answer text is masked as dots, while the rest of the
    // service's message stays readable.
    EXPECT_FALSE(result->text.contains(QStringLiteral("s3cret"))) << result->text.toStdString();
    EXPECT_TRUE(result->text.contains(QStringLiteral("bad token ••••••"))) << result->text.toStdString();
    // The text starts with the channel's name from channelTo, "Channel c1", then the refusal.
    EXPECT_TRUE(result->text.startsWith(QStringLiteral("Test notice to \"Channel c1\": Refused: HTTP 401 Recorded")));
    // The request itself carried it.
    EXPECT_EQ(recorder.request(0).target, "/bots3cret-token/sendMessage");
}

} // namespace
