// The record under a wall clock that jumps, moved under the program by
// libfaketime while its steady clocks stay real: a restart with the clock
// 400 days ahead deletes nothing, and checks stamped far ahead leave the
// figures of the real month in place once the clock is back.
#include "history/history.h"
#include "history_test_support.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"

#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

namespace {

const QString fakeTimeLibrary = QStringLiteral("/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1");

bool writeStamp(const QString &path, const char *offset)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(offset) > 0;
}

bool isChild()
{
    return !qEnvironmentVariableIsEmpty("CORVANE_TEST_CHILD");
}

// Runs the rest of the test in a child whose wall clock follows the stamp
// file; false in the parent.
bool inFakeTimeChild(const QString &stampFile, const QString &record)
{
    return inChildProcess(
        {{QStringLiteral("LD_PRELOAD"), fakeTimeLibrary},
         {QStringLiteral("FAKETIME_TIMESTAMP_FILE"), stampFile},
         {QStringLiteral("FAKETIME_DONT_FAKE_MONOTONIC"), QStringLiteral("1")},
         {QStringLiteral("FAKETIME_NO_CACHE"), QStringLiteral("1")},
         {QStringLiteral("CORVANE_TEST_RECORD"), record},
         {QStringLiteral("ASAN_OPTIONS"), QStringLiteral("alloc_dealloc_mismatch=0:verify_asan_link_order=0")}});
}

#define REQUIRE_FAKETIME()                                                                                             \
    if (!isChild() && !QFileInfo::exists(fakeTimeLibrary))                                                             \
    GTEST_SKIP() << "libfaketime is missing (scripts/setup.sh installs faketime)"

TEST(HistoryClockJump, ARestartWithTheClockFarAheadDeletesNothing)
{
    REQUIRE_FAKETIME();
    TestDir dir;
    const QString stampFile = dir.file(QStringLiteral("faketime"));
    const QString record = dir.file(QStringLiteral("corvane.history.sqlite"));
    if (!isChild()) {
        ASSERT_TRUE(writeStamp(stampFile, "+400d"));
        // 44 checks of the last 44 hours, by the real clock.
        History writer(record);
        const qint64 nowMs = QDateTime::currentMSecsSinceEpoch();
        for (int i = 0; i < 44; ++i)
            writer.append(checkAt(nowMs - i * 3'600'000LL, true));
        writer.waitForIdle();
    }
    if (!inFakeTimeChild(stampFile, record))
        return;

    const QString path = qEnvironmentVariable("CORVANE_TEST_RECORD");
    ASSERT_GT(QDateTime::currentDateTimeUtc().date().year(), QDate::currentDate().addDays(-400).year());
    History history(path);
    history.setRetentionDays(30);
    history.waitForIdle(); // the load prunes once
    history.pruneNow();
    history.waitForIdle();
    EXPECT_EQ(history.wholeRecord().checks, 44);
    OtherConnection look(path);
    EXPECT_EQ(look.value("SELECT count(*) FROM checks"), "44");
}

TEST(HistoryClockJump, ChecksStampedFarAheadLeaveTheRealDayCounted)
{
    REQUIRE_FAKETIME();
    TestDir dir;
    const QString stampFile = dir.file(QStringLiteral("faketime"));
    if (!isChild()) {
        ASSERT_TRUE(writeStamp(stampFile, "+0"));
    }
    if (!inFakeTimeChild(stampFile, dir.file(QStringLiteral("corvane.history.sqlite"))))
        return;

    const QString stamp = qEnvironmentVariable("FAKETIME_TIMESTAMP_FILE");
    History history(qEnvironmentVariable("CORVANE_TEST_RECORD"));
    history.waitForIdle();
    const auto checkNow
        = [&](bool ok) { history.append(checkAt(QDateTime::currentMSecsSinceEpoch(), ok, QStringLiteral("refused"))); };
    for (int i = 0; i < 6; ++i)
        checkNow(true);
    ASSERT_TRUE(writeStamp(stamp, "+400d"));
    checkNow(false);
    ASSERT_TRUE(writeStamp(stamp, "+0"));
    for (int i = 0; i < 3; ++i)
        checkNow(true);
    history.waitForIdle();
    // The one check stamped ahead still counts ("stamped later"), and none
    // of the real ones is lost.
    const RecordUptime day = history.uptimeOver(History::spanMs(History::Period::Day));
    EXPECT_EQ(day.checks, 10);
    EXPECT_EQ(day.ok, 9);
    EXPECT_EQ(history.summary(QString()).strip().size(), 10u);
}

} // namespace
