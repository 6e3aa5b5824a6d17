// The check cycle without a window: the monitor against a scripted web
// server on 127.0.0.1, the scratch file on disk, and what it reports.
#include "check/monitor.h"
#include "check/notice_time.h"
#include "check/scratch_path.h"
#include "mail/mail_notifier.h"
#include "net/network_thread.h"
#include "tests/mail/smtp_test_support.h"
#include "tests/support/event_wait.h"
#include "tests/support/fake_smtp_server.h"
#include "tests/support/scripted_server.h"
#include "tests/support/temp_dir.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>
#include <gtest/gtest.h>

#include <optional>
#include <vector>

using corvane::outcomeName;
using corvane::scratchPathFor;

using namespace std::chrono_literals;
using Server = ScriptedServer;

namespace {

// A complete 200 reply whose Content-Length of 4 matches the four body bytes, so the check can end
// on the body without waiting for the connection to close.
const std::string ok200 = "HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\nGIF8";
// Content-Length 0 lets the 404 reply end right after its header, so the check reports on the
// status line alone.
const std::string notFound = "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n";
// First line of every failure notice text; the tests expect the cause after it, behind a CRLF and
// in parentheses.
const QString sentence = QStringLiteral("Corvane has been unable to retrieve the image from the specified url.");

// One monitor with its settings file in a private folder; it records every
// notice and result it reports.
class MonitorRun
{
public:
    // The monitor is built on this run's own network thread; network is declared before monitor,
    // so it is constructed first and destroyed last.
    explicit MonitorRun(const QString &settingsPath)
        : monitor(network, settingsPath, QCoreApplication::applicationFilePath())
    {
        // Off by default, so each test turns "Stop on error" on only where it matters.
        setStopOnError(false);
        // Both connections use the monitor as context, so they end with it; notices and results
        // are kept in the order they arrive.
        QObject::connect(&monitor, &Monitor::notice, &monitor, [this](const Notice &n) { notices.push_back(n); });
        QObject::connect(&monitor, &Monitor::checkFinished, &monitor,
                         [this](const CheckResult &r) { results.push_back(r); });
    }

    // Reads the current alert settings and writes them back with one field changed, so every other
    // alert field keeps its value.
    void setStopOnError(bool on)
    {
        AlertSettings settings = monitor.alertSettings();
        settings.stopOnError = on;
        monitor.setAlertSettings(settings);
    }

    // Runs one check of urlText and waits for its end.
    bool checkOnce(const QString &urlText)
    {
        // Counting the results first lets the wait below see only this check's result, not one
        // from an earlier check.
        const std::size_t before = results.size();
        // False means the monitor did not start the check, as when one is already under way; then
        // nothing is waited for.
        if (!monitor.check(urlText))
            return false;
        // Uses waitUntil's default limit and returns false if no new result comes within it.
        return waitUntil([&] { return results.size() > before; });
    }

    NetworkThread network;
    Monitor monitor;
    std::vector<Notice> notices;
    std::vector<CheckResult> results;
};

// Each test gets a fresh folder; dir is declared before run, so the settings path exists for the
// monitor and outlives it.
class CheckCycle : public ::testing::Test
{
protected:
    // Waits for the check to end first, since the scratch file is deleted only then; otherwise the
    // folder check could fail on a file still in use.
    void TearDown() override
    {
        // No check leaves its scratch file behind.
        EXPECT_TRUE(waitUntil([&] { return !run.monitor.underWay(); }));
        // Lists every entry but "." and "..", so an empty list means nothing at all was left in
        // the test's folder.
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList());
    }

    TestDir dir;
    MonitorRun run{dir.file(QStringLiteral("corvane.ini"))};
};

TEST_F(CheckCycle, SuccessIsReportedWithoutANotice)
{
    // One connection: read the request, then send ok200.
    Server web({{Server::readRequest(), Server::send(ok200)}});
    const QString url = web.urlText(QStringLiteral("/logo.gif"));
    ASSERT_TRUE(run.checkOnce(url));
    EXPECT_EQ(web.connectionCount(), 1);
    // The first 19 characters are exactly "GET /logo.gif HTTP/", which checks the path without
    // pinning the HTTP version.
    EXPECT_EQ(web.received(0).substr(0, 19), "GET /logo.gif HTTP/");
    EXPECT_TRUE(run.notices.empty());
    ASSERT_EQ(run.results.size(), 1u);
    const CheckResult &result = run.results[0];
    EXPECT_TRUE(result.ok);
    EXPECT_EQ(result.url, url);
    // kind is an error code; false means no error was recorded.
    EXPECT_FALSE(result.kind);
    EXPECT_TRUE(result.message.isEmpty());
    EXPECT_FALSE(result.noticeSent);
    EXPECT_GE(result.latencyMs, 0);
    // A loose 5-second bound on the result's UTC time, allowing for slow machines.
    EXPECT_LE(qAbs(result.time.secsTo(QDateTime::currentDateTimeUtc())), 5);
    EXPECT_EQ(outcomeName(result), QStringLiteral("success"));
}

TEST_F(CheckCycle, FailureAsksForTheNoticeWithItsText)
{
    Server web({{Server::readRequest(), Server::send(notFound)}});
    ASSERT_TRUE(run.checkOnce(web.urlText(QStringLiteral("/missing.gif"))));
    ASSERT_EQ(run.notices.size(), 1u);
    EXPECT_EQ(run.notices[0].kind, NoticeKind::Failure);
    // The sentence, a CRLF, then the server's status line in parentheses.
    EXPECT_EQ(run.notices[0].text, sentence + QStringLiteral("\r\n(HTTP/1.1 404 Not Found)"));
    EXPECT_FALSE(run.notices[0].stopChecking);
    ASSERT_EQ(run.results.size(), 1u);
    EXPECT_FALSE(run.results[0].ok);
    EXPECT_TRUE(run.results[0].kind);
    EXPECT_EQ(run.results[0].message, QStringLiteral("HTTP/1.1 404 Not Found"));
    EXPECT_TRUE(run.results[0].noticeSent);
}

TEST_F(CheckCycle, StopOnErrorTravelsWithTheNotice)
{
    Server web({{Server::readRequest(), Server::send(notFound)}});
    run.setStopOnError(true);
    ASSERT_TRUE(run.checkOnce(web.urlText(QStringLiteral("/missing.gif"))));
    ASSERT_EQ(run.notices.size(), 1u);
    EXPECT_TRUE(run.notices[0].stopChecking);
}

TEST_F(CheckCycle, RefusedConnectionGivesTheThreeLineText)
{
    // closedPort gives a port nothing listens on, so the connection is refused at once.
    ASSERT_TRUE(run.checkOnce(QStringLiteral("127.0.0.1:%1/cam.jpg").arg(closedPort())));
    ASSERT_EQ(run.notices.size(), 1u);
    // Three lines: the sentence, the socket error line, and its description.
    EXPECT_EQ(run.notices[0].text, sentence + QStringLiteral("\r\n(Socket Error # 10061\r\nConnection refused.)"));
}

TEST_F(CheckCycle, ScratchFileIsFreshWhileTheDownloadRunsAndGoneAfter)
{
    // The scratch file lives in the program's private folder, named after the
    // settings file and the URL's extension.
    const QString scratch = scratchPathFor(QStringLiteral("/pic.gif"), dir.file(QStringLiteral("corvane.ini")));
    // The folder must exist before a leftover file can be planted in it.
    ASSERT_TRUE(QDir().mkpath(QFileInfo(scratch).path()));
    {
        // Stands in for a file left behind by a run that was killed; the check has to start from
        // it truncated.
        QFile leftover(scratch);
        ASSERT_TRUE(leftover.open(QIODevice::WriteOnly));
        leftover.write("left over by a killed run");
    }
    // The 300 ms stall keeps the download open long enough to look at the scratch file mid-check.
    Server web({{Server::readRequest(), Server::stall(300ms), Server::send("HTTP/1.1 204 No Content\r\n\r\n")}});
    ASSERT_TRUE(run.monitor.check(web.urlText(QStringLiteral("/pic.gif"))));
    ASSERT_TRUE(web.waitForConnections(1));
    // Once the request has arrived, the check has reached its download step, so the scratch file
    // must already be there.
    ASSERT_TRUE(waitUntil([&] { return !web.received(0).empty(); }));
    EXPECT_TRUE(QFile::exists(scratch));
    // Size 0 shows the leftover bytes were truncated before any body arrived.
    EXPECT_EQ(QFileInfo(scratch).size(), 0);
    ASSERT_TRUE(waitUntil([&] { return !run.results.empty(); }));
    EXPECT_FALSE(QFile::exists(scratch));
    EXPECT_TRUE(run.notices.empty());
}

TEST_F(CheckCycle, ScratchFileIsStillOpenWhileTheNoticeGoesOut)
{
    Server web({{Server::readRequest(), Server::send(notFound)}});
    const QString scratch = scratchPathFor(QStringLiteral("/pic.gif"), dir.file(QStringLiteral("corvane.ini")));
    bool existedAtNotice = false;
    // Runs after MonitorRun's own notice handler and records whether the file exists at the moment
    // the notice is emitted.
    QObject::connect(&run.monitor, &Monitor::notice, &run.monitor,
                     [&](const Notice &) { existedAtNotice = QFile::exists(scratch); });
    ASSERT_TRUE(run.checkOnce(web.urlText(QStringLiteral("/pic.gif"))));
    EXPECT_TRUE(existedAtNotice);
    EXPECT_FALSE(QFile::exists(scratch));
}

TEST_F(CheckCycle, SettingsFileSurvivesAnIniUrl)
{
    const QString settings = dir.file(QStringLiteral("corvane.ini"));
    {
        QFile file(settings);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // Content the checks must leave untouched even though both URLs end in ".ini".
        file.write("[Corvane]\nURL=kept\n");
    }
    // One kept-alive connection serves both checks.
    Server web({{Server::readRequest(), Server::send(ok200), Server::readRequest(), Server::send(notFound)}});
    // The first check succeeds and the second fails, so both the success path and the failure path
    // are tried against the settings file.
    for (const char *path : {"/x.ini", "/y.ini"})
        ASSERT_TRUE(run.checkOnce(web.urlText(QString::fromLatin1(path))));
    QFile file(settings);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), "[Corvane]\nURL=kept\n");
    // Removed so that TearDown finds the folder empty.
    file.remove();
}

TEST(CheckCycleBesideTheProgram, ProgramFileSurvivesAUrlWithoutExtension)
{
    // Settings beside the program, as in real use: the plain rule would make
    // the program file itself the scratch file.
    const QString program = QCoreApplication::applicationFilePath();
    // The program's size before the checks, compared after them to show it was not overwritten.
    const qint64 size = QFileInfo(program).size();
    // No fixture here, so no TearDown folder check; this run's settings file sits beside the
    // program.
    MonitorRun besideProgram(program + QStringLiteral(".ini"));
    // One kept-alive connection serves both checks.
    Server web({{Server::readRequest(), Server::send(ok200), Server::readRequest(), Server::send(notFound)}});
    // A URL with no path has no extension to name the scratch file after.
    for (int i = 0; i < 2; ++i)
        ASSERT_TRUE(besideProgram.checkOnce(web.urlText())); // "127.0.0.1:port"
    EXPECT_EQ(QFileInfo(program).size(), size);
    // Nor may the check leave a program+".probe" file behind.
    EXPECT_FALSE(QFile::exists(program + QStringLiteral(".probe")));
}

TEST_F(CheckCycle, ChecksAskedForDuringACheckAreDropped)
{
    // The first connection stalls 400 ms and then fails; the second would succeed, but only if a
    // dropped check had opened it.
    Server web({{Server::readRequest(), Server::stall(400ms), Server::send(notFound)},
                {Server::readRequest(), Server::send(ok200)}});
    const QString url = web.urlText(QStringLiteral("/slow.gif"));
    // With "Stop on error" every failure is a notice, not only an outage's first.
    run.setStopOnError(true);
    ASSERT_TRUE(run.monitor.check(url));
    ASSERT_TRUE(web.waitForConnections(1));
    // While the first check is under way, check returns false and opens no connection, as the
    // count of 1 below confirms.
    EXPECT_FALSE(run.monitor.check(url));
    EXPECT_FALSE(run.monitor.check(url));
    ASSERT_TRUE(waitUntil([&] { return !run.results.empty(); }));
    // A 50 ms grace, so any late result from a dropped check would have time to show.
    QTest::qWait(50);
    EXPECT_EQ(run.results.size(), 1u);
    EXPECT_EQ(run.notices.size(), 1u);
    EXPECT_EQ(web.connectionCount(), 1);
    // Dropped while its notice is being handed on, too.
    bool droppedDuringNotice = false;
    QObject::connect(&run.monitor, &Monitor::notice, &run.monitor,
                     [&](const Notice &) { droppedDuringNotice = !run.monitor.check(url); });
    // A refused URL fails at once; its notice handler asks for another check, which must be
    // dropped because this check is still under way while its notice is handed on.
    ASSERT_TRUE(run.checkOnce(QStringLiteral("127.0.0.1:%1/x.gif").arg(closedPort())));
    EXPECT_TRUE(droppedDuringNotice);
}

// A notice handed to a mail server that never answers does not hold up the
// checks that follow: each check ends once its notice is queued.
TEST_F(CheckCycle, ChecksGoOnWhileANoticeIsStalledOnASilentMailServer)
{
    // Accepts the connection and then never greets, so the mail stays in progress.
    FakeSmtpServer silent(FakeSmtpServer::Script{FakeSmtpServer::stall, {}});
    MailNotifier mail(run.network);
    mail.setLimits(relaxedLimits()); // the greeting would be waited for an hour
    int mailsOver = 0;
    // Each notice queues one mail to the silent server; the callback counts mails that have ended.
    QObject::connect(&run.monitor, &Monitor::notice, &run.monitor, [&](const Notice &) {
        MailNotice notice = standardNotice();
        notice.server = QStringLiteral("127.0.0.1:%1").arg(silent.port());
        mail.send(std::move(notice), [&](const MailOutcome &) { ++mailsOver; });
    });
    Server web({{Server::readRequest(), Server::send(notFound), Server::readRequest(), Server::send(ok200),
                 Server::readRequest(), Server::send(notFound)}});
    const QString url = web.urlText(QStringLiteral("/x.gif"));
    ASSERT_TRUE(run.checkOnce(url));
    // The first mail has reached the silent server and hangs there.
    ASSERT_TRUE(silent.waitForConnections(1));
    EXPECT_TRUE(mail.busy());
    // The second check succeeds and the third fails again; since a success lies between them, that
    // failure starts a new outage and gets its own notice.
    ASSERT_TRUE(run.checkOnce(url));
    ASSERT_TRUE(run.checkOnce(url));
    EXPECT_EQ(run.results.size(), 3u);
    EXPECT_TRUE(run.results[1].ok);
    EXPECT_EQ(run.notices.size(), 2u);
    // No mail has ended, because the silent server still holds the first.
    EXPECT_EQ(mailsOver, 0);
    EXPECT_TRUE(mail.busy()) << "the second notice waits its turn";
    // The program's end cancels the mail still waiting.
    run.network.shutdown(100ms);
}

// The alert policy in the running monitor: a failure is confirmed before its
// notice, a confirming check is asked for sooner, and the recovery notice
// says since when and how long. The clock is pinned and moved by hand.
TEST_F(CheckCycle, ConfirmedFailureThenRecoveryWithTheirTexts)
{
    // Captured by reference, so each later assignment to now moves the monitor's wall clock.
    QDateTime now(QDate(2026, 12, 17), QTime(4, 0), Qt::UTC);
    // Moved in step with now below, so wall time and elapsed time agree.
    BootClock::time_point real{std::chrono::hours(100)};
    run.monitor.setClock([&] { return now; });
    run.monitor.setBootClock([&] { return real; });
    AlertSettings settings;
    // A notice needs two failures in a row, so the first failure only asks for a confirming check.
    settings.failuresBeforeNotice = 2;
    settings.noticeOnRecovery = true;
    settings.stopOnError = false;
    settings.interval = 600s;
    run.monitor.setAlertSettings(settings);
    Server web({{Server::readRequest(), Server::send(notFound), Server::readRequest(), Server::send(notFound),
                 Server::readRequest(), Server::send(ok200)}});
    const QString url = web.urlText(QStringLiteral("/x.gif"));

    ASSERT_TRUE(run.checkOnce(url));
    EXPECT_TRUE(run.notices.empty()) << "one failure is not yet a notice";
    // After one failure the confirming check is due in 20 s instead of the 600 s interval.
    EXPECT_EQ(run.monitor.recheckAfter(), 20s);
    EXPECT_EQ(run.monitor.failuresInRow(), 1);
    EXPECT_FALSE(run.results.back().noticeSent);

    now = now.addSecs(20);
    real += 20s;
    ASSERT_TRUE(run.checkOnce(url));
    ASSERT_EQ(run.notices.size(), 1u);
    EXPECT_EQ(run.notices[0].kind, NoticeKind::Failure);
    // Once the failure is noticed, no sooner recheck is asked for.
    EXPECT_EQ(run.monitor.recheckAfter(), 0s);
    EXPECT_TRUE(run.results.back().noticeSent);

    // 3900 s later the server answers ok200, ending the outage.
    now = now.addSecs(3900);
    real += 3900s;
    ASSERT_TRUE(run.checkOnce(url));
    ASSERT_EQ(run.notices.size(), 2u);
    const Notice &back = run.notices[1];
    EXPECT_EQ(back.kind, NoticeKind::Recovery);
    // downSince is the first failure's time, not the time of the confirming check.
    EXPECT_EQ(back.downSince, QDateTime(QDate(2026, 12, 17), QTime(4, 0), Qt::UTC));
    // 20 s to the confirming check plus 3900 s to the recovery gives 3920 s, counted from the
    // first failure.
    EXPECT_EQ(back.downForMs, 3920 * 1000);
    const QString since = corvane::noticeTime(back.downSince);
    // 3920 s is 65 min 20 s, written as "1 h 5 min": whole hours and minutes, with the seconds
    // dropped.
    EXPECT_EQ(back.text,
              QStringLiteral("Corvane can retrieve the image from the specified url again.\r\n"
                             "(It could not since %1, for 1 h 5 min.)")
                  .arg(since));
    EXPECT_EQ(run.monitor.failuresInRow(), 0);
    ASSERT_TRUE(run.monitor.uptime());
    EXPECT_EQ(run.monitor.uptime()->checks, 3);
    // Three checks, of which only the last succeeded, give a share of 1/3.
    EXPECT_NEAR(run.monitor.uptime()->share, 1.0 / 3, 1e-9);
}

} // namespace
