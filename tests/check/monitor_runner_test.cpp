// One monitor's timers and checking state without a window: when the checks
// fall, the confirming re-checks, "Stop on error", and ticks that come while
// a check is still going. The clock is pinned, so minutes pass at once;
// the checks themselves go to real sockets on 127.0.0.1.
#include "check/check_gate.h"
#include "check/first_check_offset.h"
#include "check/monitor_runner.h"
#include "check/scratch_path.h"
#include "net/network_thread.h"
#include "tests/check/scheduler_clock.h"
#include "tests/support/event_wait.h"
#include "tests/support/scripted_server.h"
#include "tests/support/temp_dir.h"

#include <QFile>

#include <QCoreApplication>
#include <gtest/gtest.h>

#include <vector>

using corvane::firstCheckOffset;
using corvane::scratchPathFor;
using namespace std::chrono_literals;
using std::chrono::milliseconds;

namespace {

const std::string ok200 = "HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\nGIF8";

MonitorSettings settingsFor(const QString &url, milliseconds interval)
{
    MonitorSettings settings;
    settings.id = QStringLiteral("web");
    settings.url = url;
    settings.interval = interval;
    settings.stopOnError = false;
    return settings;
}

QString refusedUrl()
{
    return QStringLiteral("127.0.0.1:%1/cam.jpg").arg(closedPort());
}

class Runner : public ::testing::Test
{
protected:
    // Made by each test, with the settings it needs.
    MonitorRunner &make(const MonitorSettings &settings,
                        MonitorRunner::FirstCheck first = MonitorRunner::FirstCheck::AtInterval,
                        milliseconds readLimit = 300ms)
    {
        HttpProbeClient::Limits limits;
        limits.read = readLimit;
        limits.check = readLimit + 2s;
        runner = std::make_unique<MonitorRunner>(settings, network, scheduler, gate,
                                                 dir.file(QStringLiteral("corvane.ini")),
                                                 QCoreApplication::applicationFilePath(), limits);
        runner->setFirstCheck(first);
        runner->setWallClock(clock.wallClock());
        QObject::connect(runner.get(), &MonitorRunner::checkFinished, runner.get(),
                         [this](const QString &id, const CheckResult &result) {
                             EXPECT_EQ(id, QStringLiteral("web"));
                             results.push_back(result);
                             // When the check started, in ms of the pinned clock.
                             startedAt.push_back(clock.elapsedAt(result.time));
                         });
        QObject::connect(runner.get(), &MonitorRunner::notice, runner.get(), [this](const QString &, const Notice &n) {
            notices.push_back(n);
            checkingAtNotice.push_back(runner->checking());
        });
        QObject::connect(runner.get(), &MonitorRunner::checkingChanged, runner.get(),
                         [this](const QString &, bool on) { states.push_back(on); });
        return *runner;
    }

    // Moves the clock to `at` (since the start), letting every check that
    // starts on the way run to its end before the clock moves on.
    void runUntil(milliseconds at)
    {
        const auto idle = [&] { return !runner->checkWaiting() && !runner->checkUnderWay(); };
        ASSERT_TRUE(waitUntil(idle));
        const SchedulerClock::TimePoint target = clock.now() + (at - clock.elapsed());
        for (auto due = scheduler.nextDue(); due && *due <= target; due = scheduler.nextDue()) {
            clock.advanceTo(*due);
            ASSERT_TRUE(waitUntil(idle));
        }
        clock.advanceTo(target);
        ASSERT_TRUE(waitUntil(idle));
    }

    void TearDown() override
    {
        if (runner) {
            EXPECT_TRUE(waitUntil([&] { return !runner->checkUnderWay(); }));
        }
    }

    TestDir dir;
    NetworkThread network;
    CheckScheduler scheduler;
    SchedulerClock clock{scheduler};
    CheckGate gate;
    std::unique_ptr<MonitorRunner> runner;
    std::vector<CheckResult> results;
    std::vector<qint64> startedAt;
    std::vector<Notice> notices;
    std::vector<bool> checkingAtNotice;
    std::vector<bool> states;
};

TEST_F(Runner, StartChecksOneIntervalLaterAndThenEveryInterval)
{
    ScriptedServer web({{ScriptedServer::readRequest(), ScriptedServer::send(ok200), ScriptedServer::readRequest(),
                         ScriptedServer::send(ok200), ScriptedServer::readRequest(), ScriptedServer::send(ok200)}});
    MonitorRunner &r = make(settingsFor(web.urlText(QStringLiteral("/logo.gif")), 10s));
    r.start();
    EXPECT_TRUE(r.checking());
    EXPECT_EQ(states, std::vector<bool>{true});
    runUntil(9999ms);
    EXPECT_TRUE(results.empty()) << "the first check comes one full interval after the start, not at once";
    runUntil(30s);
    EXPECT_EQ(startedAt, (std::vector<qint64>{10000, 20000, 30000}));
    for (const CheckResult &result : results)
        EXPECT_TRUE(result.ok);
}

TEST_F(Runner, TestWhileOnChecksAtOnceAndLeavesTheScheduleAlone)
{
    MonitorRunner &r = make(settingsFor(refusedUrl(), 10s));
    r.start();
    runUntil(4s);
    ASSERT_TRUE(r.checkNow());
    runUntil(20s);
    EXPECT_EQ(startedAt, (std::vector<qint64>{4000, 10000, 20000}));
}

TEST_F(Runner, TestWhileOffChecksOnceAndLeavesCheckingOff)
{
    MonitorRunner &r = make(settingsFor(refusedUrl(), 10s));
    ASSERT_TRUE(r.checkNow());
    runUntil(60s);
    EXPECT_EQ(startedAt, std::vector<qint64>{0});
    EXPECT_FALSE(r.checking());
    EXPECT_TRUE(states.empty());
}

TEST_F(Runner, AChangedIntervalWaitsForTheNextStart)
{
    MonitorSettings settings = settingsFor(refusedUrl(), 10s);
    MonitorRunner &r = make(settings);
    r.start();
    settings.interval = 30s;
    r.setSettings(settings);
    runUntil(20s);
    EXPECT_EQ(r.period(), 10s);
    r.stop();
    r.start();
    runUntil(80s);
    EXPECT_EQ(startedAt, (std::vector<qint64>{10000, 20000, 50000, 80000}));
}

TEST_F(Runner, StopDisarmsBothTimers)
{
    MonitorSettings settings = settingsFor(refusedUrl(), 60s);
    settings.alerts.failuresBeforeNotice = 3;
    MonitorRunner &r = make(settings);
    r.start();
    runUntil(60s); // failed once: a re-check is armed for 80 s
    ASSERT_EQ(r.nextCheckDue(), clock.now() + 20s);
    r.stop();
    EXPECT_EQ(r.nextCheckDue(), std::nullopt);
    EXPECT_EQ(scheduler.armedCount(), 0u);
    runUntil(300s);
    EXPECT_EQ(startedAt, std::vector<qint64>{60000});
    EXPECT_EQ(states, (std::vector<bool>{true, false}));
}

struct RecheckCase
{
    const char *name;
    milliseconds interval;
    int failuresBeforeNotice;
    std::vector<qint64> startedAt; // ms after the start, up to 200 s
};

class Recheck : public Runner, public ::testing::WithParamInterface<RecheckCase>
{
};

TEST_P(Recheck, ConfirmingChecksComeSoonerAndThePeriodRunsFromTheLast)
{
    MonitorSettings settings = settingsFor(refusedUrl(), GetParam().interval);
    settings.alerts.failuresBeforeNotice = GetParam().failuresBeforeNotice;
    make(settings).start();
    runUntil(200s);
    EXPECT_EQ(startedAt, GetParam().startedAt);
}

INSTANTIATE_TEST_SUITE_P(Runner, Recheck,
                         ::testing::Values(
                             // Notice at the first failure: the ordinary schedule.
                             RecheckCase{"NoticeAtOnce", 60s, 1, {60000, 120000, 180000}},
                             // Two re-checks 20 s apart confirm it; the period runs from the last.
                             RecheckCase{"ThreeToConfirm", 60s, 3, {60000, 80000, 100000, 160000}},
                             // A re-check no sooner than the period is no re-check.
                             RecheckCase{"IntervalShorterThanTheRecheck",
                                         15s,
                                         3,
                                         {15000, 30000, 45000, 60000, 75000, 90000, 105000, 120000, 135000, 150000,
                                          165000, 180000, 195000}}),
                         [](const auto &row) { return std::string(row.param.name); });

TEST_F(Runner, StopOnErrorStopsAfterTheNoticeIsOnItsWay)
{
    MonitorSettings settings = settingsFor(refusedUrl(), 10s);
    settings.stopOnError = true;
    MonitorRunner &r = make(settings);
    r.start();
    runUntil(100s);
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_TRUE(notices[0].stopChecking);
    // The notice went out while checking was still on; the stop came after.
    EXPECT_EQ(checkingAtNotice, std::vector<bool>{true});
    EXPECT_EQ(states, (std::vector<bool>{true, false}));
    EXPECT_EQ(startedAt, std::vector<qint64>{10000});
}

TEST_F(Runner, AFailedTestWhileOffWithStopOnErrorStartsChecking)
{
    MonitorSettings settings = settingsFor(refusedUrl(), 10s);
    settings.stopOnError = true;
    MonitorRunner &r = make(settings);
    ASSERT_TRUE(r.checkNow());
    runUntil(5s);
    EXPECT_TRUE(r.checking());
    EXPECT_EQ(states, std::vector<bool>{true});
    // Started by the toggle, so its first tick is an interval after it.
    EXPECT_EQ(r.nextCheckDue(), clock.now() + 5s);
}

TEST_F(Runner, TicksWhileACheckIsUnderWayAreDropped)
{
    // The server takes the request and says nothing: the check lasts until
    // its read limit, while the pinned clock runs through two ticks.
    ScriptedServer silent({{ScriptedServer::readRequest(), ScriptedServer::stall()}});
    MonitorRunner &r
        = make(settingsFor(silent.urlText(QStringLiteral("/a.gif")), 10s), MonitorRunner::FirstCheck::AtInterval, 3s);
    r.start();
    clock.advanceToElapsed(10s);
    ASSERT_TRUE(silent.waitForConnections(1));
    EXPECT_TRUE(r.checkUnderWay());
    clock.advanceToElapsed(30s);
    EXPECT_FALSE(r.checkNow());
    ASSERT_TRUE(waitUntil([&] { return !results.empty(); }));
    EXPECT_EQ(results.size(), 1u);
    EXPECT_EQ(silent.connectionCount(), 1);
    // The schedule went on meanwhile: the next tick keeps its phase.
    EXPECT_EQ(r.nextCheckDue(), clock.now() + 10s);
}

TEST_F(Runner, StaggeredStartPutsTheFirstCheckAtTheIdsOffset)
{
    MonitorRunner &r = make(settingsFor(refusedUrl(), 60s), MonitorRunner::FirstCheck::Staggered);
    r.start();
    const milliseconds offset = firstCheckOffset(QStringLiteral("web"), 60s);
    EXPECT_EQ(r.nextCheckDue(), clock.now() + offset);
    runUntil(offset + 60s);
    EXPECT_EQ(startedAt, (std::vector<qint64>{offset.count(), offset.count() + 60000}));
}

TEST_F(Runner, DestroyedMidCheckItsDownloadStillEndsAndDeletesTheScratchFile)
{
    ScriptedServer silent;
    const QString url = silent.urlText(QStringLiteral("/cam.jpg"));
    MonitorRunner &r = make(settingsFor(url, 10s), MonitorRunner::FirstCheck::AtInterval, 2s);
    ASSERT_TRUE(r.checkNow());
    ASSERT_TRUE(silent.waitForConnections(1));
    const QString scratch = scratchPathFor(url, dir.file(QStringLiteral("corvane.ini")));
    ASSERT_TRUE(QFile::exists(scratch));
    // The network thread still writes to the file: it must outlive us.
    runner.reset();
    EXPECT_EQ(gate.underWay(), 0);
    ASSERT_TRUE(waitUntil([&] { return !QFile::exists(scratch); }));
    EXPECT_TRUE(results.empty());
}

} // namespace

namespace {

// A condition that cannot be read holds the monitor stopped and says why,
// naming the key; it never checks by other rules than the user's.
TEST_F(Runner, UnreadableConditionKeepsTheMonitorStoppedWithTheReason)
{
    ScriptedServer web({{ScriptedServer::readRequest(), ScriptedServer::send(ok200)}});
    MonitorSettings settings = settingsFor(web.urlText(QStringLiteral("/logo.gif")), 10s);
    settings.checking = true;
    settings.conditions = {QStringLiteral("[STATUS] == 200"), QString(), QStringLiteral("[STATUS] = 200")};
    MonitorRunner &r = make(settings);
    EXPECT_EQ(r.conditionsError(),
              QStringLiteral("Condition3 cannot be read: Column 10: expected an operator: ==, !=, <, <=, >, >=, "
                             "contains, !contains, matches or !matches."));
    r.start();
    EXPECT_FALSE(r.checking());
    EXPECT_FALSE(r.checkNow());
    EXPECT_TRUE(states.empty());

    settings.conditions = {};
    settings.degraded = {QStringLiteral("[RESPONSE_TIME] > fast")};
    r.setSettings(settings);
    EXPECT_TRUE(r.conditionsError().startsWith(QStringLiteral("Degraded1 cannot be read: Column 19: ")));

    // Mended, it starts as any other.
    settings.degraded = {QStringLiteral("[RESPONSE_TIME] > 800")};
    r.setSettings(settings);
    EXPECT_TRUE(r.conditionsError().isEmpty());
    EXPECT_TRUE(r.checkNow());
    ASSERT_TRUE(waitUntil([&] { return results.size() == 1; }));
    EXPECT_TRUE(results[0].ok);
}

} // namespace
