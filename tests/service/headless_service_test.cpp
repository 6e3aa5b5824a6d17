// The program headless, from outside: started with no display, reloaded,
// ended, and its secrets taken from systemd's credentials.
#include "history/history_store.h"
#include "tests/mail/real_smtp_server.h"
#include "tests/service/headless_run.h"
#include "tests/support/https_recorder.h"
#include "tests/support/scripted_server.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <thread>

using namespace std::chrono_literals;

namespace {

// A web server that answers every check with a small file.
class UpServer
{
public:
    // Queues 200 scripts. Each reads one request, answers 200 with the two-byte body "ok" and
    // Connection: close, then closes. No check ever reuses a connection.
    UpServer()
    {
        for (int i = 0; i < 200; ++i)
            server_.addScript(
                {ScriptedServer::readRequest(),
                 ScriptedServer::send("HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok"),
                 ScriptedServer::close()});
    }
    // The monitors check this full URL, and the tests compare it against the url label in the
    // metrics.
    QString url() const { return server_.urlText(QStringLiteral("/logo.gif")); }

private:
    ScriptedServer server_;
};

// Nothing listens there: each check fails at once.
QString downUrl()
{
    return QStringLiteral("127.0.0.1:%1/").arg(freePort());
}

// Builds the settings file in CRLF lines. The first monitor's lines, without its id, go straight
// into the [Corvane] section after the program lines. Each later monitor's id is listed in
// Monitors= and gets its own [Monitor id] section. Example: Up, then down: [Corvane], program
// lines, Name=Up…, Monitors=down, [Monitor down], Name=Down….
QByteArray settingsText(const QList<QByteArrayList> &monitors, const QByteArray &program)
{
    // `program` is appended as given, so each of its lines must already end in CRLF, as
    // metricsLine's does.
    QByteArray text = "[Corvane]\r\n" + program;
    QByteArrayList further;
    for (qsizetype i = 0; i < monitors.size(); ++i) {
        // Later monitors only contribute their id here; their keys are written in their own
        // sections below.
        if (i > 0) {
            further << monitors[i].first();
            continue;
        }
        for (const QByteArray &line : monitors[i].mid(1))
            text += line + "\r\n";
    }
    // Written even with a single monitor, then as a bare "Monitors=".
    text += "Monitors=" + further.join(',') + "\r\n";
    for (const QByteArrayList &monitor : monitors.mid(1)) {
        text += "[Monitor " + monitor.first() + "]\r\n";
        for (const QByteArray &line : monitor.mid(1))
            text += line + "\r\n";
    }
    return text;
}

// The id is the first entry, the rest are key lines. Passing checking = false writes Checking=0, a
// stopped monitor that only --check-all checks.
QByteArrayList monitor(const QByteArray &id, const QByteArray &name, const QString &url, bool checking = true)
{
    return {id,
            "Name=" + name,
            "URL=" + url.toUtf8(),
            "Interval=10",
            "Stop=0",
            QByteArray("Checking=") + (checking ? "1" : "0")};
}

QByteArray metricsLine(unsigned short port)
{
    return "MetricsAddress=127.0.0.1:" + QByteArray::number(port) + "\r\n";
}

std::string scrape(unsigned short port)
{
    return bodyOf(getMetrics(port));
}

// The snapshot follows the checks within a fraction of a second.
std::string scrapeUntil(unsigned short port, const std::string &needle)
{
    std::string text;
    // Up to 30 scrapes 100 ms apart, about three seconds in all. The last scrape is returned even
    // when the needle never showed, so each caller checks the text itself.
    for (int i = 0; i < 30; ++i) {
        text = scrape(port);
        if (text.find(needle) != std::string::npos)
            break;
        std::this_thread::sleep_for(100ms);
    }
    return text;
}

} // namespace

// The <6> and <3> prefixes are syslog priorities, info and error. Three monitors: the first in the
// main section with no id, "down" at an address nothing answers, and "later" stopped.
TEST(Headless, ChecksWithNoDisplayAndNeverWritesTheSettings)
{
    TestDir dir;
    UpServer up;
    const unsigned short port = freePort();
    const QString path = dir.file(QStringLiteral("corvane.ini"));
    const QByteArray settings = settingsText(
        {monitor("", "Up", up.url()), monitor("down", "Down", downUrl()), monitor("later", "Later", up.url(), false)},
        metricsLine(port) + "MetricsLabels=location=test\r\n");
    writeFile(path, settings);
    HeadlessRun run(path);
    ASSERT_TRUE(run.waitForLog(QStringLiteral("<6>Up \\(.*\\): up\\."))) << qPrintable(run.log());
    ASSERT_TRUE(run.waitForLog(QStringLiteral("<3>Down \\(.*\\): down"))) << qPrintable(run.log());
    // Waiting for Down's series, then Up's, makes sure both were checked before the metrics are
    // read. Later must have no series at all, since it is never checked.
    scrapeUntil(port, "probe_success{monitor=\"Down\"");
    const std::string metrics = scrapeUntil(port, "probe_success{monitor=\"Up\"");
    // The monitor kept in the main section is labelled with an empty id.
    EXPECT_NE(metrics.find("probe_success{monitor=\"Up\",id=\"\""), std::string::npos) << metrics;
    EXPECT_NE(metrics.find("probe_success{monitor=\"Down\",id=\"down\""), std::string::npos);
    EXPECT_EQ(metrics.find("probe_success{monitor=\"Later\""), std::string::npos);
    EXPECT_NE(metrics.find("location=\"test\""), std::string::npos);
    // SIGTERM ends the run with exit code 0. Afterwards the settings bytes are unchanged. With
    // STATE_DIRECTORY removed by HeadlessRun, the history lands beside the settings file.
    run.signal(SIGTERM);
    EXPECT_EQ(run.waitForExit(5s), 0) << qPrintable(run.log());
    EXPECT_EQ(readFile(path), settings);
    EXPECT_TRUE(QFile::exists(dir.file(QStringLiteral("corvane.history.sqlite"))));
}

TEST(Headless, CheckAllRunsTheStoppedMonitorsToo)
{
    TestDir dir;
    UpServer up;
    const unsigned short port = freePort();
    const QString path = dir.file(QStringLiteral("corvane.ini"));
    writeFile(path, settingsText({monitor("", "Off", up.url(), false)}, metricsLine(port)));
    // --check-all makes the stopped monitor checked; SIGINT then ends the run like SIGTERM does.
    HeadlessRun run(path, {QStringLiteral("--check-all")});
    ASSERT_TRUE(run.waitForLog(QStringLiteral("<6>Off \\(.*\\): up\\."))) << qPrintable(run.log());
    run.signal(SIGINT);
    EXPECT_EQ(run.waitForExit(5s), 0);
}

TEST(Headless, TheHistoryGoesToTheStateDirectory)
{
    TestDir dir;
    TestDir state;
    UpServer up;
    const QString path = dir.file(QStringLiteral("corvane.ini"));
    writeFile(path, settingsText({monitor("", "Up", up.url())}, {}));
    QProcessEnvironment environment;
    environment.insert(QStringLiteral("STATE_DIRECTORY"), state.path());
    // HeadlessRun removes STATE_DIRECTORY first and inserts the extra variables after, so this
    // value is the one the program sees.
    HeadlessRun run(path, {}, environment);
    ASSERT_TRUE(run.waitForLog(QStringLiteral("<6>Up \\(.*\\): up\\.")));
    run.signal(SIGTERM);
    EXPECT_EQ(run.waitForExit(5s), 0);
    EXPECT_TRUE(QFile::exists(state.file(QStringLiteral("corvane.history.sqlite"))));
    EXPECT_FALSE(QFile::exists(dir.file(QStringLiteral("corvane.history.sqlite"))));
}

TEST(Headless, SighupAddsRemovesAndChangesMonitors)
{
    TestDir dir;
    UpServer up;
    const unsigned short port = freePort();
    const QString path = dir.file(QStringLiteral("corvane.ini"));
    const QString down = downUrl();
    writeFile(
        path,
        settingsText({monitor("", "First", up.url()), monitor("keep", "Keep", down), monitor("gone", "Gone", up.url())},
                     metricsLine(port)));
    HeadlessRun run(path);
    // Keep must be seen down before the file is rewritten, so that its pre-reload state is down.
    // Gone must have been checked so that it has a series to lose.
    ASSERT_TRUE(run.waitForLog(QStringLiteral("<3>Keep \\(.*\\): down"))) << qPrintable(run.log());
    ASSERT_TRUE(run.waitForLog(QStringLiteral("<6>Gone \\(.*\\): up")));
    const std::string before = scrapeUntil(port, "probe_success{monitor=\"Gone\"");
    EXPECT_NE(before.find("corvane_checks_total{monitor=\"Keep\",id=\"keep\""), std::string::npos);

    // "keep" gets a new name and address, "gone" goes, "new" comes.
    writeFile(path,
              settingsText(
                  {monitor("", "First", up.url()), monitor("keep", "Kept", up.url()), monitor("new", "New", up.url())},
                  metricsLine(port)));
    run.signal(SIGHUP);
    // The reload is expected to count "new" as added, "gone" as removed and "keep" as changed.
    // First is unchanged and counted nowhere.
    ASSERT_TRUE(run.waitForLog(QStringLiteral("<6>Settings read again: 1 monitors added, 1 removed, 1 changed\\.")))
        << qPrintable(run.log());
    ASSERT_TRUE(run.waitForLog(QStringLiteral("<6>New \\(.*\\): up")));
    // The kept monitor's alert state survived: it was down, so its next
    // good check is a change of state.
    ASSERT_TRUE(run.waitForLog(QStringLiteral("<6>Kept \\(.*\\): up")));
    // Waiting for the series with the new name, the new URL and value 1 proves Kept was checked at
    // its new address.
    const std::string after
        = scrapeUntil(port, "probe_success{monitor=\"Kept\",id=\"keep\",url=\"" + up.url().toStdString() + "\"} 1");
    EXPECT_EQ(after.find("monitor=\"Gone\""), std::string::npos) << after;
    EXPECT_NE(after.find("monitor=\"New\",id=\"new\""), std::string::npos);
    // Its counts run on from before the reload.
    EXPECT_NE(after.find("corvane_checks_total{monitor=\"Kept\",id=\"keep\",url=\"" + up.url().toStdString()
                         + "\",result=\"failure\"} "),
              std::string::npos);
    // With the check above: the failure series under the new name and URL exists and is not 0. The
    // failures counted for Keep before the reload carried over.
    EXPECT_EQ(after.find("corvane_checks_total{monitor=\"Kept\",id=\"keep\",url=\"" + up.url().toStdString()
                         + "\",result=\"failure\"} 0"),
              std::string::npos);
    run.signal(SIGTERM);
    EXPECT_EQ(run.waitForExit(5s), 0);
}

TEST(Headless, SigtermDeliversTheQueuedNoticeFirst)
{
    RealSmtpServer smtp;
    QString why;
    // A test that cannot start its mail server is skipped, with the reason in `why`.
    if (!smtp.start(&why))
        GTEST_SKIP() << qPrintable(why);
    smtp.holdMessages();
    TestDir dir;
    const QString path = dir.file(QStringLiteral("corvane.ini"));
    writeFile(path,
              settingsText({monitor("", "Down", downUrl())},
                           "To=admin@example.org\r\nFrom=corvane@example.org\r\nSMTP=127.0.0.1:"
                               + QByteArray::number(smtp.port()) + "\r\n"));
    HeadlessRun run(path);
    ASSERT_TRUE(run.waitForLog(QStringLiteral("<3>Down \\(.*\\): notice:"))) << qPrintable(run.log());
    // The notice has reached the server before SIGTERM, and the server holds the message.
    ASSERT_TRUE(smtp.waitForHanded(1));
    run.signal(SIGTERM);
    // Held by the mail under way, not ended.
    EXPECT_EQ(run.waitForExit(1500ms), -1);
    smtp.releaseMessages();
    // Once the message is let through, the run ends within two seconds with exit code 0, and
    // exactly one message arrived.
    EXPECT_EQ(run.waitForExit(2s), 0) << qPrintable(run.log());
    EXPECT_TRUE(run.log().contains(QStringLiteral("<6>Down (")));
    EXPECT_TRUE(run.log().contains(QStringLiteral("mail notice delivered through"))) << qPrintable(run.log());
    EXPECT_EQ(smtp.messages().size(), 1);
}

TEST(Headless, TheMailPasswordComesFromTheCredentialsDirectory)
{
    RealSmtpServer::Options options;
    options.user = QStringLiteral("corvane");
    options.password = QStringLiteral("s3cret pass");
    // The server demands this user and a password with a space in it.
    RealSmtpServer smtp(QStringLiteral("127.0.0.1"), 0, options);
    QString why;
    if (!smtp.start(&why))
        GTEST_SKIP() << qPrintable(why);
    TestDir dir;
    TestDir credentials;
    const QString secretFile = credentials.file(QStringLiteral("smtp-password"));
    // The secret file ends in a newline that the server's password lacks. Mode 0400 is a mode the
    // program accepts, unlike the 0644 and 0440 cases below.
    writeFile(secretFile, "s3cret pass\n");
    ::chmod(QFile::encodeName(secretFile).constData(), 0400);
    const QString path = dir.file(QStringLiteral("corvane.ini"));
    writeFile(path,
              settingsText({monitor("", "Down", downUrl())},
                           "To=admin@example.org\r\nFrom=corvane@example.org\r\nSMTP=127.0.0.1:"
                               + QByteArray::number(smtp.port()) + "\r\nAuth=1\r\nUserName=corvane\r\n"));
    QProcessEnvironment environment;
    environment.insert(QStringLiteral("CREDENTIALS_DIRECTORY"), credentials.path());
    HeadlessRun run(path, {}, environment);
    ASSERT_TRUE(run.waitForLog(QStringLiteral("mail notice delivered through"))) << qPrintable(run.log());
    ASSERT_TRUE(smtp.waitForMessages(1));
    // Neither the password nor any part of it may appear in the log.
    EXPECT_FALSE(run.log().contains(QStringLiteral("s3cret")));
    run.signal(SIGTERM);
    EXPECT_EQ(run.waitForExit(5s), 0);
}

// A channel's token comes from systemd's credentials as the mail password
// does, and the failure notice reaches the channel with it.
TEST(Headless, NoticesReachTheChannelsWithTheirTokenFromTheCredentials)
{
    HttpsRecorder phone(std::nullopt);
    TestDir dir;
    TestDir credentials;
    const QString secretFile = credentials.file(QStringLiteral("channel-phone"));
    // The token file ends in a newline. The header below must carry the token without it.
    writeFile(secretFile, "tk_channel_7f3a\n");
    ::chmod(QFile::encodeName(secretFile).constData(), 0400);
    const QString path = dir.file(QStringLiteral("corvane.ini"));
    QByteArray text = settingsText({monitor("", "Down", downUrl())}, "Enable=0\r\nChannels=phone\r\n");
    // The channel is a section of its own, named by the id given in Channels=. Its Topic is
    // expected back in the request's JSON body.
    text += "[Channel phone]\r\nKind=ntfy\r\nName=Phone\r\nURL=" + phone.url().toUtf8() + "\r\nTopic=ops\r\n";
    writeFile(path, text);
    QProcessEnvironment environment;
    environment.insert(QStringLiteral("CREDENTIALS_DIRECTORY"), credentials.path());
    HeadlessRun run(path, {}, environment);
    ASSERT_TRUE(phone.waitForRequests(1, 20s)) << qPrintable(run.log());
    const HttpsRecorder::Request request = phone.request(0);
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.header("Authorization"), "Bearer tk_channel_7f3a");
    EXPECT_NE(request.body.find("\"topic\":\"ops\""), std::string::npos) << request.body;
    EXPECT_NE(request.body.find("Corvane Error"), std::string::npos) << request.body;
    ASSERT_TRUE(run.waitForLog(QStringLiteral("<6>.*Phone"))) << qPrintable(run.log());
    // The token never reaches the log, and the settings file stays as written.
    EXPECT_FALSE(run.log().contains(QStringLiteral("tk_channel")));
    run.signal(SIGTERM);
    EXPECT_EQ(run.waitForExit(5s), 0);
    EXPECT_EQ(readFile(path), text);
}

// A notice a channel refuses for good, and one still waiting at the end,
// are kept in the record beside undelivered mail, by the channel's name.
TEST(Headless, UndeliveredChannelNoticesAreRecorded)
{
    // "refused" answers 404 at once; "slow" keeps its first notice waiting
    // until the service ends.
    HttpsRecorder refused(std::nullopt, {HttpsRecorder::Answer{404, {}, "no such topic", false}});
    // Both channels are webhooks, listed together in Channels=.
    HttpsRecorder slow(std::nullopt, {HttpsRecorder::Answer{200, {}, {}, true}});
    TestDir dir;
    const QString path = dir.file(QStringLiteral("corvane.ini"));
    QByteArray text = settingsText({monitor("", "Down", downUrl())}, "Enable=0\r\nChannels=refused,slow\r\n");
    text += "[Channel refused]\r\nKind=webhook\r\nName=Team chat\r\nURL=" + refused.url().toUtf8() + "\r\n";
    text += "[Channel slow]\r\nKind=webhook\r\nName=Pager\r\nURL=" + slow.url().toUtf8() + "\r\n";
    writeFile(path, text);
    {
        // The block ends the run and destroys HeadlessRun before the history file is opened.
        HeadlessRun run(path);
        ASSERT_TRUE(refused.waitForRequests(1, 20s)) << qPrintable(run.log());
        ASSERT_TRUE(slow.waitForRequests(1, 20s)) << qPrintable(run.log());
        ASSERT_TRUE(run.waitForLog(QStringLiteral("<3>.*Team chat"))) << qPrintable(run.log());
        run.signal(SIGTERM);
        // The first SIGTERM starts the ending while the slow notice still waits; the log shows
        // that before the second signal is sent.
        ASSERT_TRUE(run.waitForLog(QStringLiteral("<6>Ending"))) << qPrintable(run.log());
        run.signal(SIGTERM); // the second gives up on what still waits
        EXPECT_EQ(run.waitForExit(5s), 0) << qPrintable(run.log());
    }
    // With no STATE_DIRECTORY, the history is beside the settings file.
    HistoryStore store(dir.file(QStringLiteral("corvane.history.sqlite")));
    std::vector<NoticeRecord> notices;
    // Zero to the largest qint64 covers every recorded notice.
    ASSERT_TRUE(store.forEachNoticeBetween(0, std::numeric_limits<qint64>::max(),
                                           [&](const NoticeRecord &notice) { notices.push_back(notice); }));
    // Two records: one for the notice refused with 404, one for the notice abandoned at the end.
    ASSERT_EQ(notices.size(), 2u);
    QStringList channels;
    for (const NoticeRecord &notice : notices) {
        channels << notice.channel;
        EXPECT_EQ(notice.outcome, NoticeOutcome::notDelivered());
        EXPECT_TRUE(notice.text.startsWith(QStringLiteral("Corvane has been unable"))) << qPrintable(notice.text);
        EXPECT_TRUE(notice.url.startsWith(QStringLiteral("127.0.0.1:"))) << qPrintable(notice.url);
    }
    channels.sort();
    // Each channel is recorded by its Name= value in the form channel "Name", not by its section
    // id.
    EXPECT_EQ(channels, QStringList({QStringLiteral("channel \"Pager\""), QStringLiteral("channel \"Team chat\"")}));
}

// One missing-secret case: whether the file exists, the mode it gets, and a text the log must
// contain.
struct SecretFileCase
{
    const char *name;
    bool present;
    mode_t mode;
    const char *logged;
};

class MissingSecret : public ::testing::TestWithParam<SecretFileCase>
{
};

TEST_P(MissingSecret, FailsTheNoticeCleanlyWithOneLine)
{
    RealSmtpServer::Options options;
    options.user = QStringLiteral("corvane");
    options.password = QStringLiteral("s3cret");
    RealSmtpServer smtp(QStringLiteral("127.0.0.1"), 0, options);
    QString why;
    if (!smtp.start(&why))
        GTEST_SKIP() << qPrintable(why);
    TestDir dir;
    TestDir credentials;
    // When present, the file holds the right password without a newline, so only its absence or
    // its mode can make the notice fail.
    if (GetParam().present) {
        const QString secretFile = credentials.file(QStringLiteral("smtp-password"));
        writeFile(secretFile, "s3cret");
        ::chmod(QFile::encodeName(secretFile).constData(), GetParam().mode);
    }
    const QString path = dir.file(QStringLiteral("corvane.ini"));
    writeFile(path,
              settingsText({monitor("", "Down", downUrl())},
                           "To=admin@example.org\r\nFrom=corvane@example.org\r\nSMTP=127.0.0.1:"
                               + QByteArray::number(smtp.port()) + "\r\nAuth=1\r\nUserName=corvane\r\n"));
    QProcessEnvironment environment;
    environment.insert(QStringLiteral("CREDENTIALS_DIRECTORY"), credentials.path());
    HeadlessRun run(path, {}, environment);
    ASSERT_TRUE(run.waitForLog(QStringLiteral("<3>Down \\(.*\\): mail notice not delivered: .*")))
        << qPrintable(run.log());
    EXPECT_TRUE(run.log().contains(QLatin1String(GetParam().logged))) << qPrintable(run.log());
    // At this point the log holds exactly one failure line for the notice, no repeats.
    EXPECT_EQ(run.log().count(QStringLiteral("mail notice not delivered")), 1);
    EXPECT_FALSE(run.log().contains(QStringLiteral("s3cret")));
    // The server must never have been handed a message.
    EXPECT_EQ(smtp.messagesHanded(), 0);
    run.signal(SIGTERM);
    EXPECT_EQ(run.waitForExit(5s), 0);
}

// An absent file is logged by the credential's name. Group-readable 0440 is refused like
// world-readable 0644.
INSTANTIATE_TEST_SUITE_P(Files, MissingSecret,
                         ::testing::Values(SecretFileCase{"absent", false, 0, "credential \"smtp-password\""},
                                           SecretFileCase{"world_readable", true, 0644, "may be read by others"},
                                           SecretFileCase{"group_readable", true, 0440, "may be read by others"}),
                         [](const auto &row) { return std::string(row.param.name); });

TEST(Headless, AReloadOfAFileThatIsGoneKeepsTheMonitorsRunning)
{
    TestDir dir;
    UpServer up;
    const unsigned short port = freePort();
    const QString path = dir.file(QStringLiteral("corvane.ini"));
    writeFile(path, settingsText({monitor("", "Up", up.url())}, metricsLine(port)));
    HeadlessRun run(path);
    ASSERT_TRUE(run.waitForLog(QStringLiteral("<6>Up \\(.*\\): up\\.")));
    // The settings file is deleted before the reload, so SIGHUP finds nothing to read.
    ASSERT_TRUE(QFile::remove(path));
    run.signal(SIGHUP);
    ASSERT_TRUE(run.waitForLog(QStringLiteral("<3>The settings file .* cannot be read: the monitors run on")))
        << qPrintable(run.log());
    // The state series for Up must still read 1 after the failed reload, so the monitor kept
    // running.
    EXPECT_NE(
        scrapeUntil(port, "corvane_monitor_state{monitor=\"Up\",id=\"\",url=\"" + up.url().toStdString() + "\"} 1")
            .find("corvane_monitor_state{monitor=\"Up\",id=\"\",url=\"" + up.url().toStdString() + "\"} 1"),
        std::string::npos);
    run.signal(SIGTERM);
    EXPECT_EQ(run.waitForExit(5s), 0);
    // The program neither recreates nor writes the missing settings file.
    EXPECT_FALSE(QFile::exists(path)) << "never written";
}
