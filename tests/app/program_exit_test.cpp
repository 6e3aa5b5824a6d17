// How the program ends, seen from outside: told to end by a signal it saves
// once and ends, with a non-zero status and the reason on standard error
// when the save fails; and once its settings are saved it is gone within two
// seconds, whatever its network thread is doing.
#include "app/tform1.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>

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

TEST_F(RealProgram, TerminationSignalSavesOnceAndEnds)
{
    const struct
    {
        const char *label;
        int signalNumber;
        bool readOnly;
    } cases[] = {
        {"SIGTERM", SIGTERM, false},
        {"SIGINT", SIGINT, false},
        {"SIGHUP", SIGHUP, false},
        {"SIGTERM, read-only settings", SIGTERM, true},
        {"SIGINT, read-only settings", SIGINT, true},
    };
    const QByteArray before = "[Corvane]\nURL=from the file\n";
    for (const auto &c : cases) {
        QFile::setPermissions(settings, QFile::ReadOwner | QFile::WriteOwner);
        QFile file(settings);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(before);
        file.close();
        if (c.readOnly) {
            ASSERT_TRUE(QFile::setPermissions(settings, QFile::ReadOwner));
        }

        QProcess corvane;
        corvane.start(program, {});
        ASSERT_TRUE(corvane.waitForStarted()) << c.label;
        QDeadlineTimer ready(10000);
        while (!catches(corvane.processId(), c.signalNumber) && !ready.hasExpired())
            QTest::qWait(10);
        ASSERT_TRUE(catches(corvane.processId(), c.signalNumber)) << c.label;
        ::kill(pid_t(corvane.processId()), c.signalNumber);
        ASSERT_TRUE(corvane.waitForFinished(15000)) << c.label;

        EXPECT_EQ(corvane.exitStatus(), QProcess::NormalExit) << c.label;
        const QString errors = QString::fromLocal8Bit(corvane.readAllStandardError());
        if (c.readOnly) {
            EXPECT_EQ(corvane.exitCode(), 1) << c.label;
            EXPECT_TRUE(errors.contains(QStringLiteral("Unable to write to %1.").arg(settings)))
                << c.label << ": " << errors.toStdString();
            EXPECT_EQ(readAll(settings), before) << c.label;
        } else {
            EXPECT_EQ(corvane.exitCode(), 0) << c.label << ": " << errors.toStdString();
            EXPECT_TRUE(readAll(settings).startsWith("[Corvane]\nURL=from the file\nTo=\n")) << c.label;
        }
    }
}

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
