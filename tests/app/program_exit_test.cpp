// How the program ends, seen from outside: told to end by a signal it saves
// once and ends, with a non-zero status and the reason on standard error
// when the save fails; a notice still on its way gets 15 seconds at most;
// and once its settings are saved it is gone within two seconds, whatever
// its network thread is doing.
#include "app/tform1.h"
#include "history/history.h"
#include "history/history_store.h"
#include "tests/support/child_process.h"
#include "tests/support/fake_smtp_server.h"
#include "tests/support/scripted_server.h"
#include "tests/support/temp_dir.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QProcessEnvironment>
#include <QPushButton>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <optional>

namespace {

// Milliseconds on the system's monotonic clock, the same in every process.
qint64 monotonicMs()
{
    QElapsedTimer clock;
    clock.start();
    return clock.msecsSinceReference();
}

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<no file>");
}

// Whether the process has its own handler for the signal yet: before that,
// the signal would simply kill it.
bool catches(qint64 pid, int signalNumber)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return false;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("SigCgt:"))
            return (line.mid(7).trimmed().toULongLong(nullptr, 16) >> (signalNumber - 1)) & 1u;
    }
    return false;
}

// The program itself, copied into a folder of the test's, so its settings
// file lies there.
class RealProgram : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(QFile::copy(QStringLiteral(CORVANE_PROGRAM), program));
        ASSERT_TRUE(QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    }

    void TearDown() override { QFile::setPermissions(settings, QFile::ReadOwner | QFile::WriteOwner); }

    TestDir dir;
    const QString program = dir.file(QStringLiteral("corvane"));
    const QString settings = dir.file(QStringLiteral("corvane.ini"));
};

struct SignalCase
{
    const char *name;
    int signalNumber;
    bool readOnly;
};

void PrintTo(const SignalCase &c, std::ostream *os)
{
    *os << c.name;
}

class TerminationSignalTest : public RealProgram, public testing::WithParamInterface<SignalCase>
{
};

TEST_P(TerminationSignalTest, SavesOnceAndEnds)
{
    const SignalCase &c = GetParam();
    const QByteArray before = "[Corvane]\nURL=from the file\n";
    QFile file(settings);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(before);
    file.close();
    if (c.readOnly) {
        ASSERT_TRUE(QFile::setPermissions(settings, QFile::ReadOwner));
    }

    QProcess corvane;
    corvane.start(program, {});
    ASSERT_TRUE(corvane.waitForStarted());
    QDeadlineTimer ready(10000);
    while (!catches(corvane.processId(), c.signalNumber) && !ready.hasExpired())
        QTest::qWait(10);
    ASSERT_TRUE(catches(corvane.processId(), c.signalNumber));
    ::kill(pid_t(corvane.processId()), c.signalNumber);
    ASSERT_TRUE(corvane.waitForFinished(15000));

    EXPECT_EQ(corvane.exitStatus(), QProcess::NormalExit);
    const QString errors = QString::fromLocal8Bit(corvane.readAllStandardError());
    if (c.readOnly) {
        EXPECT_EQ(corvane.exitCode(), 1);
        EXPECT_TRUE(errors.contains(QStringLiteral("Unable to write to %1.").arg(settings))) << errors.toStdString();
        EXPECT_EQ(readAll(settings), before);
    } else {
        EXPECT_EQ(corvane.exitCode(), 0) << errors.toStdString();
        EXPECT_TRUE(readAll(settings).startsWith("[Corvane]\nURL=from the file\nTo=\n"));
    }
}

INSTANTIATE_TEST_SUITE_P(Signals, TerminationSignalTest,
                         testing::Values(SignalCase{"Sigterm", SIGTERM, false}, SignalCase{"Sigint", SIGINT, false},
                                         SignalCase{"Sighup", SIGHUP, false},
                                         SignalCase{"SigtermReadOnlySettings", SIGTERM, true},
                                         SignalCase{"SigintReadOnlySettings", SIGINT, true}));

// Runs xdotool; its output, or nothing when it failed or took too long.
std::optional<QByteArray> xdotool(const QStringList &arguments)
{
    QProcess tool;
    tool.start(QStringLiteral("xdotool"), arguments);
    if (!tool.waitForFinished(10000) || tool.exitStatus() != QProcess::NormalExit || tool.exitCode() != 0) {
        tool.kill();
        tool.waitForFinished(1000);
        return std::nullopt;
    }
    return tool.readAllStandardOutput();
}

struct StalledMailCase
{
    const char *name;
    bool secondSignal; // a second SIGTERM a moment after the first
    qint64 endsWithinMs;
};

void PrintTo(const StalledMailCase &c, std::ostream *os)
{
    *os << c.name;
}

class StalledMailAtExitTest : public RealProgram, public testing::WithParamInterface<StalledMailCase>
{
};

// A failure notice is on its way to a mail server that answers STARTTLS and
// then never does its side of the handshake (a minute's limit of its own).
// Told to end, the program gives the mail its 15 seconds, names the notice
// it could not deliver on stderr and in the history, and ends; a second
// signal ends it at once, and names the notice all the same.
TEST_P(StalledMailAtExitTest, EndsWithinTheMailTimeAndNamesTheNotice)
{
    const StalledMailCase &c = GetParam();
    if (qEnvironmentVariableIsEmpty("DISPLAY") || QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
        GTEST_SKIP() << "needs an X server and xdotool to press the program's Test button: run under "
                        "scripts/with-test-env.sh";

    FakeSmtpServer::Script script;
    script.replies
        = {{"EHLO", {"250-fake.test\r\n250-STARTTLS\r\n250 AUTH LOGIN\r\n"}}, {"STARTTLS", {"220 Go ahead\r\n"}}};
    script.afterStartTls = FakeSmtpServer::stall;
    FakeSmtpServer mail(script);
    const std::uint16_t monitored = closedPort();
    QFile file(settings);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(QStringLiteral("[Corvane]\nURL=127.0.0.1:%1/probe.gif\nTo=ops@x.org\nSMTP=127.0.0.1:%2\n"
                              "From=corvane@x.org\nSubject=Server down\nEnable=1\n")
                   .arg(monitored)
                   .arg(mail.port())
                   .toUtf8());
    file.close();

    QProcess corvane;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    corvane.setProcessEnvironment(environment);
    corvane.start(program, {});
    ASSERT_TRUE(corvane.waitForStarted());
    QDeadlineTimer ready(10000);
    while (!catches(corvane.processId(), SIGTERM) && !ready.hasExpired())
        QTest::qWait(10);
    ASSERT_TRUE(catches(corvane.processId(), SIGTERM));

    // "Test" runs one check now; it fails at once, and its notice goes out.
    const auto found = xdotool(
        {"search", "--sync", "--onlyvisible", "--pid", QString::number(corvane.processId()), "--name", "^Corvane v"});
    ASSERT_TRUE(found.has_value()) << "the window never showed";
    const QString window = QString::fromLatin1(found->split('\n').front());
    const int buttonCentreX = 358 + 75 / 2;
    const int buttonCentreY = 284 + 25 / 2;
    ASSERT_TRUE(xdotool({"mousemove", "--window", window, QString::number(buttonCentreX),
                         QString::number(buttonCentreY), "click", "1"}));
    QDeadlineTimer stalled(15000);
    while (mail.received(0).find("STARTTLS\r\n") == std::string::npos && !stalled.hasExpired())
        QTest::qWait(20);
    ASSERT_NE(mail.received(0).find("STARTTLS\r\n"), std::string::npos) << "no notice reached the mail server";

    QElapsedTimer sinceSignal;
    sinceSignal.start();
    ::kill(pid_t(corvane.processId()), SIGTERM);
    if (c.secondSignal) {
        QTest::qWait(500);
        ::kill(pid_t(corvane.processId()), SIGTERM);
    }
    ASSERT_TRUE(corvane.waitForFinished(30000));
    const qint64 took = sinceSignal.elapsed();
    std::printf("The program ended %lld ms after the first signal.\n", static_cast<long long>(took));
    EXPECT_LT(took, c.endsWithinMs);
    EXPECT_EQ(corvane.exitStatus(), QProcess::NormalExit);

    const QString errors = QString::fromLocal8Bit(corvane.readAllStandardError());
    if (!c.secondSignal) {
        EXPECT_GE(took, 14000) << "gave up before the mail's time was over";
    }
    EXPECT_TRUE(errors.contains(
        QStringLiteral("Not delivered: \"Server down\" for ops@x.org through 127.0.0.1:%1").arg(mail.port())))
        << errors.toStdString();
    EXPECT_TRUE(readAll(settings).contains("SMTP=127.0.0.1:")) << "saved before it waited";

    // The record says it too, for whoever looks at the History later.
    HistoryStore record(History::pathForSettings(settings));
    std::vector<NoticeRecord> notices;
    ASSERT_TRUE(record.forEachNoticeBetween(0, std::numeric_limits<qint64>::max(), [&](const NoticeRecord &notice) {
        notices.push_back(notice);
    })) << record.faultDetail().toStdString();
    ASSERT_EQ(notices.size(), 1u) << errors.toStdString();
    EXPECT_EQ(notices[0].channel, NoticeChannel::mail());
    EXPECT_EQ(notices[0].outcome, NoticeOutcome::notDelivered());
    EXPECT_EQ(notices[0].text, QStringLiteral("Server down"));
    EXPECT_EQ(notices[0].url, QStringLiteral("127.0.0.1:%1/probe.gif").arg(monitored));
    EXPECT_LE(notices[0].timeMs, QDateTime::currentMSecsSinceEpoch());
    EXPECT_GT(notices[0].timeMs, QDateTime::currentMSecsSinceEpoch() - 60'000);
}

INSTANTIATE_TEST_SUITE_P(Cases, StalledMailAtExitTest,
                         testing::Values(StalledMailCase{"OneSignal", false, 17000},
                                         StalledMailCase{"SecondSignalEndsAtOnce", true, 3000}));

// A check waits on a name server that never answers when the window is
// closed. The settings are saved at once; the process must not then wait
// for the lookup, which cannot be cancelled.
TEST(ProgramExit, EndsWithinTwoSecondsOfTheSaveWhileALookupHangs)
{
    TestDir dir;
    const QString marker = dir.file(QStringLiteral("lookup-started"));
    ChildRun run;
    if (!inChildProcess({{QStringLiteral("LD_PRELOAD"), QStringLiteral(STALLED_LOOKUP_LIBRARY)},
                         {QStringLiteral("CORVANE_STALL_MARKER"), marker},
                         {QStringLiteral("ASAN_OPTIONS"), QStringLiteral("verify_asan_link_order=0:detect_leaks=0")}},
                        &run)) {
        const qint64 end = monotonicMs();
        const qsizetype at = run.output.indexOf(QStringLiteral("SAVED AT "));
        ASSERT_GE(at, 0) << run.output.toStdString();
        const qint64 saved = run.output.mid(at + 9).section(QLatin1Char('\n'), 0, 0).toLongLong();
        // The real limit, measured from outside the process.
        EXPECT_LT(end - saved, 2000) << run.output.toStdString();
        std::printf("The process ended %lld ms after its save.\n", static_cast<long long>(end - saved));
        return;
    }

    // The child.
    TestDir childDir;
    auto *form = new TForm1(childDir.file(QStringLiteral("corvane.ini")));
    form->show();
    form->Edit1->setText(QStringLiteral("name-server.invalid/probe.gif"));
    form->Button1->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFile::exists(qEnvironmentVariable("CORVANE_STALL_MARKER")); }, 10000));
    QSignalSpy closed(form, &TForm1::closed);
    form->close();
    ASSERT_TRUE(closed.count() > 0 || closed.wait(5000));
    std::printf("SAVED AT %lld\n", static_cast<long long>(monotonicMs()));
    std::fflush(stdout);
    delete form;
}

} // namespace
