// One monitor per settings file: the lock, the local socket between a second
// start and the running program, and a lock left behind by a crash.
#include "app/bring_to_front.h"
#include "app/single_instance.h"
#include "app/tform1.h"
#include "tests/support/event_wait.h"
#include "tests/support/fake_smtp_server.h"
#include "tests/support/temp_dir.h"
#include "tests/tray/fake_tray_shell.h"
#include "tray/tray_icon.h"

#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLineEdit>
#include <QLocalSocket>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <future>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

class SingleInstanceTest : public ::testing::Test
{
protected:
    QString settings(const QString &name = "corvane.ini") const { return dir.file(name); }
    QString runtime() const { return dir.file("run"); }
    void SetUp() override { ASSERT_TRUE(QDir().mkpath(runtime())); }

    // A second start, on a thread of its own: it waits for the first
    // program's answer, which this thread's event loop gives.
    SingleInstance::Answer secondStartAnswer(const QString &settingsPath)
    {
        auto answer = std::async(std::launch::async, [&] {
            SingleInstance second(settingsPath, runtime());
            if (second.claim())
                return SingleInstance::Answer::None; // it would have run a second monitor
            return second.activateRunning(5000);
        });
        EXPECT_TRUE(waitUntil([&] { return answer.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
        return answer.get();
    }
    bool secondStartActivates(const QString &settingsPath)
    {
        return secondStartAnswer(settingsPath) == SingleInstance::Answer::Activated;
    }

    TestDir dir;
};

TEST_F(SingleInstanceTest, ASecondStartWithTheSameFileAsksTheFirstAndStops)
{
    SingleInstance first(settings(), runtime());
    ASSERT_TRUE(first.claim());
    QSignalSpy asked(&first, &SingleInstance::activationRequested);
    EXPECT_TRUE(secondStartActivates(settings()));
    EXPECT_EQ(asked.count(), 1);
    // And again: the first one keeps listening.
    EXPECT_TRUE(secondStartActivates(settings()));
    EXPECT_EQ(asked.count(), 2);
}

TEST_F(SingleInstanceTest, TheSameFileByAnotherPathIsTheSameMonitor)
{
    ASSERT_TRUE(QDir().mkpath(dir.file("a")));
    ASSERT_TRUE(QFile::link(dir.file("a"), dir.file("link")));
    SingleInstance first(dir.file("a/corvane.ini"), runtime());
    ASSERT_TRUE(first.claim());
    SingleInstance viaLink(dir.file("link/corvane.ini"), runtime());
    EXPECT_FALSE(viaLink.claim());
    SingleInstance viaDots(dir.file("a/../a/corvane.ini"), runtime());
    EXPECT_FALSE(viaDots.claim());
}

TEST_F(SingleInstanceTest, AnotherSettingsFileIsAnotherMonitor)
{
    SingleInstance first(settings("one.ini"), runtime());
    SingleInstance second(settings("two.ini"), runtime());
    EXPECT_TRUE(first.claim());
    EXPECT_TRUE(second.claim());
}

TEST_F(SingleInstanceTest, TheLockOfAProgramThatCrashedIsTakenOver)
{
    // A program that holds the lock and dies without letting it go: its
    // lock file and its socket file stay behind.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        SingleInstance crashing(settings(), runtime());
        ::_exit(crashing.claim() ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    SingleInstance probe(settings(), runtime());
    ASSERT_TRUE(QFileInfo::exists(probe.lockPath()));

    SingleInstance next(settings(), runtime());
    ASSERT_TRUE(next.claim());
    QSignalSpy asked(&next, &SingleInstance::activationRequested);
    EXPECT_TRUE(secondStartActivates(settings()));
    EXPECT_EQ(asked.count(), 1);
}

TEST_F(SingleInstanceTest, NothingAnswersWhenTheHolderDoesNotListen)
{
    SingleInstance first(settings(), runtime());
    ASSERT_TRUE(first.claim());
    QFile::remove(first.socketPath());
    SingleInstance second(settings(), runtime());
    ASSERT_FALSE(second.claim());
    QElapsedTimer clock;
    clock.start();
    EXPECT_EQ(second.activateRunning(300), SingleInstance::Answer::None);
    EXPECT_LT(clock.elapsed(), 3000);
}

// Whatever else connects to the socket gets no window and no answer.
TEST_F(SingleInstanceTest, APeerThatSaysSomethingElseIsDropped)
{
    SingleInstance first(settings(), runtime());
    ASSERT_TRUE(first.claim());
    QSignalSpy asked(&first, &SingleInstance::activationRequested);
    for (const QByteArray &said : {QByteArray("hello\n"), QByteArray(4096, 'x'), QByteArray("activate")}) {
        QLocalSocket peer;
        peer.connectToServer(first.socketPath());
        ASSERT_TRUE(waitUntil([&] { return peer.state() == QLocalSocket::ConnectedState; }));
        peer.write(said);
        if (said.endsWith('\n') || said.size() > 100)
            EXPECT_TRUE(waitUntil([&] { return peer.state() == QLocalSocket::UnconnectedState; }));
        else
            QTest::qWait(100);
        EXPECT_EQ(peer.readAll(), QByteArray());
    }
    EXPECT_EQ(asked.count(), 0);
}

// A program that is closing (its last notices still going out) brings back
// no window; the second start waits and takes its place once it has ended.
TEST_F(SingleInstanceTest, AClosingProgramSaysSoAndTheSecondStartTakesItsPlace)
{
    auto first = std::make_unique<SingleInstance>(settings(), runtime());
    ASSERT_TRUE(first->claim());
    bool closing = true;
    first->setClosingQuery([&] { return closing; });
    QSignalSpy asked(first.get(), &SingleInstance::activationRequested);
    EXPECT_EQ(secondStartAnswer(settings()), SingleInstance::Answer::Closing);
    EXPECT_EQ(asked.count(), 0);

    SingleInstance second(settings(), runtime());
    ASSERT_FALSE(second.claim());
    QTimer::singleShot(300, [&] { first.reset(); });
    EXPECT_TRUE(second.waitForClaim(5000));
    // Now the second one answers for the settings file.
    QSignalSpy askedSecond(&second, &SingleInstance::activationRequested);
    EXPECT_TRUE(secondStartActivates(settings()));
    EXPECT_EQ(askedSecond.count(), 1);
}

// The window as the program wires it: closed while a notice still waits on
// a silent mail server, it is out of sight and no longer checks, so a
// second start hears that it is closing instead of getting it back.
TEST_F(SingleInstanceTest, AWindowClosedWithANoticeUnderWayCountsAsClosing)
{
    FakeSmtpServer silent(FakeSmtpServer::Script{FakeSmtpServer::stall, {}});
    TForm1 form(settings());
    SingleInstance first(settings(), runtime());
    ASSERT_TRUE(first.claim());
    first.setClosingQuery([&form] { return form.closingDown(); });
    form.setSmtpPortForTesting(silent.port());
    form.Server->setText(QStringLiteral("127.0.0.1"));
    form.MailTo->setText(QStringLiteral("ops@example.com"));
    form.show();
    EXPECT_EQ(secondStartAnswer(settings()), SingleInstance::Answer::Activated);

    form.SendMail(QStringLiteral("Test Message"));
    ASSERT_TRUE(silent.waitForConnections(1));
    form.close();
    ASSERT_TRUE(waitUntil([&] { return form.closingDown(); }));
    EXPECT_FALSE(form.isVisible());
    EXPECT_EQ(secondStartAnswer(settings()), SingleInstance::Answer::Closing);
    EXPECT_FALSE(form.isVisible());
}

TEST_F(SingleInstanceTest, WaitingForAProgramThatDoesNotEndGivesUp)
{
    SingleInstance first(settings(), runtime());
    ASSERT_TRUE(first.claim());
    SingleInstance second(settings(), runtime());
    QElapsedTimer clock;
    clock.start();
    EXPECT_FALSE(second.waitForClaim(300));
    EXPECT_LT(clock.elapsed(), 3000);
}

// Lock and socket live in a folder of the program's own that nobody else
// may enter; nothing there but a socket of ours is ever removed, and a file
// planted in its place or at the old socket path is left as it was.
TEST_F(SingleInstanceTest, TheOwnFolderIsPrivate)
{
    SingleInstance first(settings(), runtime());
    ASSERT_TRUE(first.claim());
    EXPECT_EQ(QFileInfo(first.socketPath()).absolutePath(), first.folder());
    EXPECT_EQ(QFileInfo(first.lockPath()).absolutePath(), first.folder());
    EXPECT_EQ(QFileInfo(first.folder()).absolutePath(), runtime());
    struct stat info = {};
    ASSERT_EQ(::lstat(QFile::encodeName(first.folder()).constData(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    EXPECT_EQ(info.st_mode & 0777, 0700u);
}

TEST_F(SingleInstanceTest, AFolderOfOursLeftOpenIsClosedAgain)
{
    const QString folder = runtime() + "/corvane";
    ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0755), 0);
    SingleInstance first(settings(), runtime());
    ASSERT_TRUE(first.claim());
    struct stat info = {};
    ASSERT_EQ(::lstat(QFile::encodeName(folder).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
}

TEST_F(SingleInstanceTest, AFileAtTheSocketPathIsLeftAlone)
{
    const QByteArray planted = "not a socket\n";
    SingleInstance probe(settings(), runtime());
    const QString oldPath = runtime() + u'/' + QFileInfo(probe.socketPath()).fileName();
    ASSERT_TRUE(QDir().mkpath(probe.folder()));
    for (const QString &path : {probe.socketPath(), oldPath}) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(planted);
    }
    {
        SingleInstance first(settings(), runtime());
        EXPECT_TRUE(first.claim()); // the monitor runs, unreachable for a second start
    }
    for (const QString &path : {probe.socketPath(), oldPath}) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
        EXPECT_EQ(file.readAll(), planted) << path.toStdString();
    }
}

TEST_F(SingleInstanceTest, ALinkInPlaceOfTheFolderIsNeverFollowed)
{
    const QString elsewhere = dir.file("elsewhere");
    ASSERT_TRUE(QDir().mkpath(elsewhere));
    ASSERT_TRUE(QFile::link(elsewhere, runtime() + "/corvane"));
    SingleInstance first(settings(), runtime());
    EXPECT_TRUE(first.claim()); // runs, but unguarded
    EXPECT_EQ(QDir(elsewhere).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System), QStringList());
}

// What the running program does when asked: its window comes to the front,
// out of the tray if it sits there.
TEST(BringToFront, RestoresTheWindowFromTheTrayOrTheTaskbar)
{
    TestDir dir;
    TForm1 form(dir.file("corvane.ini"));
    auto shell = std::make_unique<FakeTrayShell>();
    FakeTrayLog &log = shell->log();
    form.TrayIcon->setShell(std::move(shell));
    form.cbMinimize->setChecked(true);
    form.show();
    form.setWindowState(Qt::WindowMinimized);
    ASSERT_TRUE(waitUntil([&] { return form.TrayIcon->IconVisible() && !form.isVisible(); }));

    bringToFront(form);
    EXPECT_TRUE(form.isVisible());
    EXPECT_FALSE(form.windowState() & Qt::WindowMinimized);
    EXPECT_FALSE(form.TrayIcon->IconVisible());
    EXPECT_FALSE(log.iconUp);

    form.cbMinimize->setChecked(false);
    form.setWindowState(Qt::WindowMinimized);
    bringToFront(form);
    EXPECT_TRUE(form.isVisible());
    EXPECT_FALSE(form.windowState() & Qt::WindowMinimized);
}

} // namespace
