// How the program ends, seen from outside: told to end by a signal it saves
// once and ends, with a non-zero status and the reason on standard error
// when the save fails.
#include "tests/support/temp_dir.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QTest>
#include <gtest/gtest.h>

#include <csignal>

namespace {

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

} // namespace
