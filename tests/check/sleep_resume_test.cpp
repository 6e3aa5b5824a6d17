// The monitors with the real sleep watcher, heard from dbusmock's logind on
// a private system bus, in a child process of its own: a sleep pauses the
// timers, a failure just after the wake gives no notice, and the check
// after the grace does.
#include "check/monitor_set.h"
#include "check/watched_computer.h"
#include "net/network_thread.h"
#include "system/sleep_watcher.h"
#include "tests/check/scheduler_clock.h"
#include "tests/support/child_process.h"
#include "tests/support/event_wait.h"
#include "tests/support/scripted_server.h"
#include "tests/support/temp_dir.h"
#include "tests/system/private_system_bus.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <gtest/gtest.h>

#include <vector>

using corvane::NotCheckedReason;
using namespace std::chrono_literals;

TEST(SleepAndResume, LogindSleepHoldsTheNoticeUntilTheCheckAfterTheGrace)
{
    if (!PrivateSystemBus::mockAvailable())
        GTEST_SKIP() << "python3-dbusmock is missing (scripts/setup.sh installs it)";
    if (!inChildProcess({}))
        return;
    PrivateSystemBus bus;
    ASSERT_TRUE(bus.start());
    ASSERT_TRUE(bus.startMock(QStringLiteral("logind"), QStringLiteral("org.freedesktop.login1")));

    SleepWatcher watcher;
    watcher.setResumeGrace(500ms);
    watcher.setBusRetryInterval(200ms);
    watcher.start();
    // Signals are sent only after the watcher has heard logind, so none of them are lost.
    ASSERT_TRUE(waitUntil([&] { return watcher.hasSleepInformation(); }));
    QSignalSpy resumed(&watcher, &SleepWatcher::checksMayResume);
    WatchedComputer computer(&watcher, nullptr);

    TestDir dir;
    NetworkThread network;
    MonitorSet set(network, dir.file(QStringLiteral("corvane.ini")), QCoreApplication::applicationFilePath());
    // From here the set's timers move only when the test advances this clock. The watcher's grace
    // still runs on real time.
    SchedulerClock clock(set.scheduler());
    set.setThisComputer(&computer);
    std::vector<CheckResult> results;
    std::vector<Notice> notices;
    QObject::connect(&set, &MonitorSet::checkFinished, &set,
                     [&](const QString &, const CheckResult &r) { results.push_back(r); });
    QObject::connect(&set, &MonitorSet::notice, &set, [&](const QString &, const Notice &n) { notices.push_back(n); });
    MonitorSettings settings;
    settings.id = QStringLiteral("web");
    // Every check of this monitor fails, because the port refuses connections.
    settings.url = QStringLiteral("127.0.0.1:%1/").arg(closedPort());
    settings.interval = 60s;
    settings.stopOnError = false;
    MonitorRunner *runner = set.add(settings);
    ASSERT_TRUE(runner);
    set.startAll();

    ASSERT_TRUE(bus.emitPrepareForSleep(true));
    // While the computer sleeps, no check is scheduled.
    ASSERT_TRUE(waitUntil([&] { return !runner->nextCheckDue(); })) << "the timers pause";

    ASSERT_TRUE(bus.emitPrepareForSleep(false));
    ASSERT_TRUE(waitUntil([&] { return watcher.state() == SleepWatcher::State::WakingUp; }));
    // A check forced while the watcher is in WakingUp is recorded as JustWoke and gives no notice.
    ASSERT_TRUE(runner->checkNow());
    ASSERT_TRUE(waitUntil([&] { return results.size() == 1; }));
    EXPECT_EQ(results[0].notChecked, NotCheckedReason::JustWoke);
    EXPECT_TRUE(notices.empty()) << "no notice during the grace";

    ASSERT_TRUE(waitUntil([&] { return resumed.count() == 1; }));
    ASSERT_TRUE(runner->nextCheckDue());
    // After the grace ends, the next check is due within resumeSpread of now. Advancing by
    // resumeSpread runs it, and the failed check then raises exactly one Failure notice.
    EXPECT_LE(*runner->nextCheckDue(), clock.now() + MonitorSet::resumeSpread);
    clock.advance(MonitorSet::resumeSpread);
    ASSERT_TRUE(waitUntil([&] { return results.size() == 2 && set.checksUnderWay() == 0; }));
    EXPECT_FALSE(results[1].notChecked);
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].kind, NoticeKind::Failure);
}
