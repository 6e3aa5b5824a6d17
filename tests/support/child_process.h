#pragma once
// Runs the current test once more in a child process of this test binary,
// for what a process can do only once or only at its end: its D-Bus
// connection is made once, a preloaded library stays, and how long it takes
// to exit is seen only from outside.
//
//   if (!inChildProcess({{"DBUS_SESSION_BUS_ADDRESS", "unix:path=/nowhere"}}))
//       return; // the parent: the child has run the body and passed
//   ... the body, run in the child ...
#include <QCoreApplication>
#include <QProcess>
#include <QString>

#include <gtest/gtest.h>

#include <initializer_list>
#include <utility>

struct ChildRun
{
    int exitCode = -1;
    QString output;
    bool finished = false;
};

// In the child, returns true. In the parent, runs the child with the extra
// environment, checks that it passed, fills `run` when given, and returns
// false.
inline bool inChildProcess(std::initializer_list<std::pair<QString, QString>> environment, ChildRun *run = nullptr,
                           int limitMs = 60000)
{
    if (!qEnvironmentVariableIsEmpty("CORVANE_TEST_CHILD"))
        return true;
    QProcess child;
    QProcessEnvironment childEnvironment = QProcessEnvironment::systemEnvironment();
    childEnvironment.insert(QStringLiteral("CORVANE_TEST_CHILD"), QStringLiteral("1"));
    for (const auto &[name, value] : environment)
        childEnvironment.insert(name, value);
    child.setProcessEnvironment(childEnvironment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    const auto *test = ::testing::UnitTest::GetInstance()->current_test_info();
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=%1.%2").arg(test->test_suite_name(), test->name())});
    ChildRun result;
    result.finished = child.waitForFinished(limitMs);
    if (!result.finished)
        child.kill();
    child.waitForFinished();
    result.exitCode = child.exitCode();
    result.output = QString::fromUtf8(child.readAll());
    EXPECT_TRUE(result.finished) << "the child did not end\n" << result.output.toStdString();
    EXPECT_EQ(result.exitCode, 0) << result.output.toStdString();
    EXPECT_TRUE(result.output.contains(QStringLiteral("[  PASSED  ] 1 test"))) << result.output.toStdString();
    if (run)
        *run = result;
    return false;
}
