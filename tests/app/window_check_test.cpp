// The window's part of the check cycle: "Test" and the timer hand the URL to
// the monitor, Start/Stop, and what the user sees of a failure (the flag, the
// balloon, the mail). The cycle itself is tested without a window, in
// tests/check/monitor_test.cpp.
#include "app/spin_edit.h"
#include "app/tform1.h"
#include "mail/mail_notifier.h"
#include "tests/app/window_monitors.h"
#include "tests/support/event_wait.h"
#include "tests/support/fake_smtp_server.h"
#include "tests/support/scripted_server.h"
#include "tests/support/temp_dir.h"
#include "tests/tray/fake_tray_shell.h"
#include "tray/tray_icon.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

using namespace std::chrono_literals;
using Server = ScriptedServer;
using windowtest::checking;
using windowtest::untilNextCheck;

namespace {

// Content-Length 4 matches the four-byte body, so the reply is complete without the server
// closing, and a check given it succeeds.
const std::string ok200 = "HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\nGIF8";
// A 404 with an empty body; a check given it fails.
const std::string notFound = "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n";
// First line of the failure text, checked in the balloon with the reason added after CR LF.
const QString sentence = QStringLiteral("Corvane has been unable to retrieve the image from the specified url.");

class WindowCheck : public ::testing::Test
{
protected:
    void SetUp() override
    {
        form = std::make_unique<TForm1>(dir.file(QStringLiteral("corvane.ini")));
        // The fake server listens on a port of its own, so the window is told that port apart from
        // the Server box.
        form->setSmtpPortForTesting(smtp.port());
        form->Server->setText(QStringLiteral("127.0.0.1"));
        form->MailTo->setText(QStringLiteral("ops@example.com"));
        form->MailFrom->setText(QStringLiteral("corvane@example.com"));
        form->cbEnable->setChecked(false);
        form->cbStop->setChecked(false);
        form->show();
    }

    // What lies beside the settings file, less the check history the
    // window keeps there.
    QStringList userFiles() const
    {
        QStringList names = QDir(dir.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries, QDir::Name);
        // The history database lies beside the settings file under a name containing
        // ".history.sqlite"; every other entry counts.
        names.removeIf([](const QString &name) { return name.contains(QLatin1String(".history.sqlite")); });
        return names;
    }

    void TearDown() override
    {
        // No check leaves its scratch file behind.
        EXPECT_TRUE(waitUntil([&] { return !form->checkUnderWay(); }));
        EXPECT_EQ(userFiles(), QStringList());
    }

    // Runs one check through the "Test" button and waits for its end.
    bool testOnce()
    {
        QSignalSpy finished(form.get(), &TForm1::checkFinished);
        form->Button1->click();
        // count() > 0 covers a check that finished inside click() itself, before wait() began
        // listening; otherwise it waits up to 10 s.
        return finished.count() > 0 || finished.wait(10000);
    }

    // What the SMTP server received as the message text, CR LF included.
    std::string mailed(int index = 0)
    {
        // Waiting for the client to close ensures the whole message is in; an empty result makes
        // every later find() fail.
        if (!smtp.waitForClientClose(index))
            return {};
        return smtp.received(index);
    }

    TestDir dir;
    FakeSmtpServer smtp;
    std::unique_ptr<TForm1> form;
};

TEST_F(WindowCheck, StartArmsOnePeriodAheadAndTakesTheFlagDown)
{
    Server web({{Server::readRequest(), Server::send(ok200)}});
    form->Panel2->show();
    form->SpinEdit1->setValue(10);
    form->btnStart->click();
    EXPECT_EQ(form->btnStart->text(), QStringLiteral("Stop"));
    EXPECT_FALSE(form->Panel2->isVisible());
    EXPECT_TRUE(checking(*form));
    // The box's 10 seconds becomes a 10000 ms period, and the next check lies most of a period
    // ahead.
    EXPECT_EQ(windowtest::runner(*form).period(), 10000ms);
    EXPECT_GT(untilNextCheck(*form), 9000ms);
    QTest::qWait(50);
    EXPECT_EQ(web.connectionCount(), 0) << "the first check waits a whole period";

    // A tick runs the check, with the URL as the box has it then.
    form->Edit1->setText(web.urlText(QStringLiteral("/a.gif")));
    QSignalSpy finished(form.get(), &TForm1::checkFinished);
    // Runs the pending tick now instead of waiting out the period; the check reads Edit1 as set
    // above.
    windowtest::fireNextCheck(*form);
    ASSERT_TRUE(finished.wait(5000));
    EXPECT_EQ(web.connectionCount(), 1);

    form->btnStart->click();
    EXPECT_EQ(form->btnStart->text(), QStringLiteral("Start"));
    EXPECT_FALSE(checking(*form));
}

// The monitor's state decides what the button does; its caption only
// shows that state.
TEST_F(WindowCheck, TheMonitorNotTheCaptionDecides)
{
    // A caption that differs from "Start" only in case; the click still starts checking, and the
    // caption is rewritten to Stop.
    form->btnStart->setText(QStringLiteral("start"));
    form->btnStart->click();
    EXPECT_EQ(form->btnStart->text(), QStringLiteral("Stop"));
    EXPECT_TRUE(checking(*form));
    form->btnStart->click();
    EXPECT_EQ(form->btnStart->text(), QStringLiteral("Start"));
    EXPECT_FALSE(checking(*form));
}

TEST_F(WindowCheck, ChangedIntervalWaitsForTheNextStart)
{
    form->SpinEdit1->setValue(600);
    form->btnStart->click();
    // Changed while running: the period keeps the 600000 ms taken at Start, and only Stop then
    // Start picks up 700 s.
    form->SpinEdit1->setValue(700);
    EXPECT_EQ(windowtest::runner(*form).period(), 600000ms);
    form->btnStart->click();
    form->btnStart->click();
    EXPECT_EQ(windowtest::runner(*form).period(), 700000ms);
}

TEST_F(WindowCheck, TestWhileOffRunsOneCheckAndShowsNothing)
{
    Server web({{Server::readRequest(), Server::send(ok200)}});
    form->Edit1->setText(web.urlText(QStringLiteral("/logo.gif")));
    ASSERT_TRUE(testOnce());
    EXPECT_EQ(web.connectionCount(), 1);
    // The first 19 bytes are the request line up to the version: the path goes out as typed.
    EXPECT_EQ(web.received(0).substr(0, 19), "GET /logo.gif HTTP/");
    EXPECT_FALSE(form->Panel2->isVisible());
    EXPECT_EQ(form->btnStart->text(), QStringLiteral("Start"));
    EXPECT_FALSE(checking(*form));
}

TEST_F(WindowCheck, TestWhileOnLeavesTheScheduleAlone)
{
    Server web({{Server::readRequest(), Server::send(ok200)}});
    form->Edit1->setText(web.urlText(QStringLiteral("/x.gif")));
    form->SpinEdit1->setValue(600);
    form->btnStart->click();
    QTest::qWait(300);
    const auto before = untilNextCheck(*form);
    ASSERT_TRUE(before);
    ASSERT_TRUE(testOnce());
    EXPECT_TRUE(checking(*form));
    // A Test that restarted the timer would push the next check further away than before.
    EXPECT_LE(untilNextCheck(*form), before);
    EXPECT_EQ(windowtest::runner(*form).period(), 600000ms);
}

TEST_F(WindowCheck, FailedTestWithStopOnErrorStartsCheckingAndTakesTheFlagDown)
{
    Server web({{Server::readRequest(), Server::send(notFound)}});
    form->Edit1->setText(web.urlText(QStringLiteral("/missing.gif")));
    form->cbStop->setChecked(true);
    ASSERT_TRUE(testOnce());
    // While off, a failed Test with Stop on error ticked switches checking on and lowers the flag.
    EXPECT_EQ(form->btnStart->text(), QStringLiteral("Stop"));
    EXPECT_TRUE(checking(*form));
    EXPECT_FALSE(form->Panel2->isVisible());
}

TEST_F(WindowCheck, FailureWhileOnWithStopOnErrorStopsChecking)
{
    Server web({{Server::readRequest(), Server::send(notFound)}});
    form->Edit1->setText(web.urlText(QStringLiteral("/missing.gif")));
    form->cbStop->setChecked(true);
    form->btnStart->click();
    ASSERT_TRUE(testOnce());
    EXPECT_EQ(form->btnStart->text(), QStringLiteral("Start"));
    EXPECT_FALSE(checking(*form));
    EXPECT_TRUE(form->Panel2->isVisible());
}

// "Stop on error" counts as it stands when the notice comes, not as it
// stood when the check began: the box is changed while the server is slow
// to fail.
struct StopChangedRow
{
    const char *label;
    // Stop on error as set before Start.
    bool atStart;
    // Stop on error as set after the server has the request and before it answers.
    bool whenTheNoticeComes;
};

void PrintTo(const StopChangedRow &row, std::ostream *os)
{
    *os << row.label;
}

class StopOnErrorChangedDuringACheck : public WindowCheck, public ::testing::WithParamInterface<StopChangedRow>
{
};

TEST_P(StopOnErrorChangedDuringACheck, CountsAsItStandsWhenTheNoticeComes)
{
    const StopChangedRow &row = GetParam();
    // The 400 ms stall keeps the check open long enough to change the box between the connection
    // and the answer.
    Server web({{Server::readRequest(), Server::stall(400ms), Server::send(notFound)}});
    form->Edit1->setText(web.urlText(QStringLiteral("/slow.gif")));
    form->cbStop->setChecked(row.atStart);
    form->btnStart->click();
    QSignalSpy finished(form.get(), &TForm1::checkFinished);
    form->Button1->click();
    ASSERT_TRUE(web.waitForConnections(1));
    form->cbStop->setChecked(row.whenTheNoticeComes);
    ASSERT_TRUE(finished.wait(5000));
    EXPECT_TRUE(form->Panel2->isVisible());
    // Ticked when the 404 arrives, checking stops and the caption goes back to Start; unticked, it
    // keeps checking.
    EXPECT_EQ(form->btnStart->text(), row.whenTheNoticeComes ? QStringLiteral("Start") : QStringLiteral("Stop"));
    EXPECT_EQ(checking(*form), !row.whenTheNoticeComes);
    // Ends the schedule the unticked row leaves running.
    windowtest::runner(*form).stop();
}

INSTANTIATE_TEST_SUITE_P(Rows, StopOnErrorChangedDuringACheck,
                         ::testing::Values(StopChangedRow{"UntickedWhileFailing", true, false},
                                           StopChangedRow{"TickedWhileFailing", false, true}),
                         [](const ::testing::TestParamInfo<StopChangedRow> &named) {
                             // Names each instance by the row's label instead of an index.
                             return std::string(named.param.label);
                         });

TEST_F(WindowCheck, RefusedConnectionRaisesTheFlagAndMailsTheThreeLineText)
{
    // closedPort() yields a loopback port with nothing listening, so the connection is refused.
    form->Edit1->setText(QStringLiteral("127.0.0.1:%1/cam.jpg").arg(closedPort()));
    form->cbEnable->setChecked(true);
    ASSERT_TRUE(testOnce());
    EXPECT_TRUE(form->Panel2->isVisible());
    // The mail holds the sentence, then the socket error in parentheses across two lines, each
    // line ending in CR LF.
    const std::string message = mailed();
    EXPECT_NE(message.find("\r\nCorvane has been unable to retrieve the image from the specified url.\r\n"
                           "(Socket Error # 10061\r\nConnection refused.)\r\n"),
              std::string::npos)
        << message;
    EXPECT_TRUE(form->Button2->isEnabled());
}

TEST_F(WindowCheck, InTheTrayAFailureShowsABalloonInsteadOfTheFlag)
{
    auto log = std::make_shared<FakeTrayLog>();
    // The fake shell logs every balloon instead of showing one, so the title, text, icon and 60 s
    // timeout can be checked.
    form->TrayIcon->setShell(std::make_unique<FakeTrayShell>(log));
    form->TrayIcon->setIconVisible(true);
    // No Content-Length: close() ends the reply after the status line has been sent.
    Server web({{Server::readRequest(), Server::send("HTTP/1.1 500 Internal Server Error\r\n\r\n"), Server::close()}});
    form->Edit1->setText(web.urlText(QStringLiteral("/x.png")));
    form->cbEnable->setChecked(true);
    ASSERT_TRUE(testOnce());
    ASSERT_EQ(log->balloons.size(), 1);
    EXPECT_EQ(log->balloons[0].title, QStringLiteral("Corvane Error"));
    EXPECT_EQ(log->balloons[0].text, sentence + QStringLiteral("\r\n(HTTP/1.1 500 Internal Server Error)"));
    EXPECT_EQ(log->balloons[0].icon, QSystemTrayIcon::Information);
    EXPECT_EQ(log->balloons[0].timeoutMs, 60000);
    EXPECT_FALSE(form->Panel2->isVisible());
    EXPECT_NE(mailed().find("(HTTP/1.1 500 Internal Server Error)"), std::string::npos);
}

TEST_F(WindowCheck, BalloonTheShellRefusesStillRaisesTheFlag)
{
    auto shell = std::make_unique<FakeTrayShell>();
    FakeTrayShell *fake = shell.get();
    form->TrayIcon->setShell(std::move(shell));
    form->TrayIcon->setIconVisible(true);
    // Set after the shell is installed but before the check, so the balloon attempt is logged yet
    // refused.
    fake->accepts = false;
    Server web({{Server::readRequest(), Server::send(notFound)}});
    form->Edit1->setText(web.urlText(QStringLiteral("/x.png")));
    ASSERT_TRUE(testOnce());
    EXPECT_EQ(fake->log().balloons.size(), 1);
    // With the balloon refused, the flag is raised as if there were no tray.
    EXPECT_TRUE(form->Panel2->isVisible());
}

// Every file is written first, then each URL is checked twice, with a success and a 404, before
// any file is compared.
TEST_F(WindowCheck, UserFilesBesideTheSettingsFileSurviveEveryCheck)
{
    // Files of the user's that the scratch file's name once fell on: the
    // same name and extension, another letter case of the settings file, and
    // a folder named by an extension that holds a "/".
    const struct
    {
        const char *file;
        const char *urlPath;
    } cases[] = {
        {"corvane.txt", "/notes.txt"},
        {"corvane.INI", "/x.INI"},
        {"corvane.d/victim", "/?x=.d/victim"},
        {"corvane.3/image", "/10.1.2.3/image"},
    };
    for (const auto &c : cases) {
        const QString file = dir.file(QString::fromLatin1(c.file));
        ASSERT_TRUE(QDir().mkpath(QFileInfo(file).path()));
        QFile mine(file);
        ASSERT_TRUE(mine.open(QIODevice::WriteOnly));
        mine.write("the user's own");
    }
    for (const auto &c : cases) {
        // Both answers are run, since a success and a failure must each leave the user's files
        // untouched.
        for (const std::string &answer : {ok200, notFound}) {
            Server web({{Server::readRequest(), Server::send(answer)}});
            form->Edit1->setText(web.urlText(QString::fromLatin1(c.urlPath)));
            ASSERT_TRUE(testOnce()) << c.urlPath;
            EXPECT_EQ(web.connectionCount(), 1) << c.urlPath;
        }
    }
    for (const auto &c : cases) {
        QFile mine(dir.file(QString::fromLatin1(c.file)));
        ASSERT_TRUE(mine.open(QIODevice::ReadOnly)) << c.file;
        EXPECT_EQ(mine.readAll(), "the user's own") << c.file;
    }
    // QDir::Name sorts case-sensitively here, '3' < 'I' < 'd' < 't', so the four entries come in
    // this order and no scratch file is among them.
    EXPECT_EQ(userFiles(), (QStringList{"corvane.3", "corvane.INI", "corvane.d", "corvane.txt"}));
    for (const char *folder : {"corvane.3", "corvane.d"})
        QDir(dir.file(QString::fromLatin1(folder))).removeRecursively();
    for (const char *file : {"corvane.INI", "corvane.txt"})
        QFile::remove(dir.file(QString::fromLatin1(file)));
}

TEST_F(WindowCheck, ProgramFileSurvivesAUrlWithoutExtension)
{
    // Settings beside the program, as in real use: the plain rule would make
    // the program file itself the scratch file.
    const QString program = QCoreApplication::applicationFilePath();
    const qint64 size = QFileInfo(program).size();
    // Its settings file is the running test program's path plus ".ini", beside the program.
    TForm1 besideProgram(program + QStringLiteral(".ini"));
    // One kept-alive connection serves both checks.
    Server web({{Server::readRequest(), Server::send(ok200), Server::readRequest(), Server::send(notFound)}});
    besideProgram.cbEnable->setChecked(false);
    besideProgram.cbStop->setChecked(false);
    for (int i = 0; i < 2; ++i) {
        // No path, so no extension to derive a scratch name from.
        besideProgram.Edit1->setText(web.urlText()); // "127.0.0.1:port"
        QSignalSpy finished(&besideProgram, &TForm1::checkFinished);
        besideProgram.Button1->click();
        ASSERT_TRUE(finished.wait(5000));
    }
    // Same size and no ".probe" file: the program was neither written over nor given a scratch
    // file beside it.
    EXPECT_EQ(QFileInfo(program).size(), size);
    EXPECT_FALSE(QFile::exists(program + QStringLiteral(".probe")));
}

TEST_F(WindowCheck, TicksAndClicksDuringACheckAreDropped)
{
    // The first connection stalls 400 ms then fails; the second, succeeding connection would show
    // up if any dropped action ran a check.
    Server web({{Server::readRequest(), Server::stall(400ms), Server::send(notFound)},
                {Server::readRequest(), Server::send(ok200)}});
    form->Edit1->setText(web.urlText(QStringLiteral("/slow.gif")));
    form->cbEnable->setChecked(true);
    QSignalSpy finished(form.get(), &TForm1::checkFinished);
    form->Button1->click();
    ASSERT_TRUE(web.waitForConnections(1));
    // A second Test, a Start, a forced tick and a Stop all arrive while the first check is still
    // open.
    form->Button1->click();
    form->btnStart->click();
    windowtest::fireNextCheck(*form);
    QTest::qWait(50);
    form->btnStart->click();
    ASSERT_TRUE(finished.wait(5000));
    EXPECT_EQ(finished.count(), 1);
    EXPECT_EQ(web.connectionCount(), 1);
    // One mail connection for the one failure; if none arrives in time the conditional yields 0
    // and the expectation fails.
    EXPECT_EQ(smtp.waitForConnections(1) ? smtp.connectionCount() : 0, 1);
}

TEST_F(WindowCheck, TestEmailButtonComesBackWhenItsNoticeIsOver)
{
    form->Button2->click();
    // The button stays disabled from the click until the test notice is over.
    EXPECT_FALSE(form->Button2->isEnabled());
    ASSERT_TRUE(waitUntil([&] { return form->Button2->isEnabled(); }));
    const std::string message = mailed();
    // The body carries "Test Message" over a dashed line, and the recipient comes from MailTo.
    EXPECT_NE(message.find("\r\nTest Message\r\n--------------------------------\r\n"), std::string::npos) << message;
    EXPECT_NE(message.find("RCPT TO:<ops@example.com>\r\n"), std::string::npos);
}

TEST(WindowCheckMail, ChecksGoOnWhileTheNoticeWaitsOnASilentMailServer)
{
    TestDir dir;
    // This server never answers, so the failure notice stays pending.
    FakeSmtpServer silent(FakeSmtpServer::Script{FakeSmtpServer::stall, {}});
    TForm1 form(dir.file(QStringLiteral("corvane.ini")));
    form.setSmtpPortForTesting(silent.port());
    form.Server->setText(QStringLiteral("127.0.0.1"));
    form.MailTo->setText(QStringLiteral("ops@example.com"));
    form.cbEnable->setChecked(true);
    form.cbStop->setChecked(false);
    // One kept-alive connection answers the first check with 404 and the second with 200.
    Server web({{Server::readRequest(), Server::send(notFound), Server::readRequest(), Server::send(ok200)}});
    form.Edit1->setText(web.urlText(QStringLiteral("/x.gif")));
    for (int i = 0; i < 2; ++i) {
        QSignalSpy finished(&form, &TForm1::checkFinished);
        form.Button1->click();
        ASSERT_TRUE(finished.wait(5000)) << "check " << i;
    }
    EXPECT_TRUE(silent.waitForConnections(1));
    // Searching from offset 1 skips the first request at the start of the bytes, so a hit is the
    // second check's request on the same connection.
    EXPECT_EQ(web.received(0).find("GET /x.gif", 1) != std::string::npos, true) << "both checks reached the server";
    // The notifier is still busy with the first notice, which did not hold up the second check.
    EXPECT_TRUE(form.mailNotifier()->busy());
}

} // namespace
