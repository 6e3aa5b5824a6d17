// Checks that end as not checked, without a window: this computer going to
// sleep and waking, going offline and coming back, and cut off from the
// reference hosts, driven through a stand-in for the system's watchers.
// The checks run on real loopback sockets; the timers on a pinned clock.
#include "check/first_check_offset.h"
#include "check/monitor_set.h"
#include "check/network_failure.h"
#include "check/reference_check.h"
#include "check/this_computer.h"
#include "net/failure_kind.h"
#include "net/network_thread.h"
#include "net/tls_error.h"
#include "tests/check/scheduler_clock.h"
#include "tests/support/event_wait.h"
#include "tests/support/scripted_server.h"
#include "tests/support/temp_dir.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

#include <cerrno>
#include <map>
#include <optional>
#include <vector>

using corvane::NotCheckedReason;
using corvane::outcomeName;
using namespace std::chrono_literals;
using std::chrono::milliseconds;

namespace {

// What the sleep and network watchers would say, set by the test.
class FakeComputer : public ThisComputer
{
public:
    // Returns whatever reason the test last set. The tests expect that reason on a failed check's
    // notChecked, and expect no hold at all when it is empty.
    std::optional<NotCheckedReason> holdReason() const override { return reason; }
    // When false, the set must work out a wake for itself from a tick that comes late by the wall
    // clock. The test without sleep announcements relies on this. It is true by default, and then
    // the timers do not guess.
    bool announcesSleep() const override { return announces; }
    // Called by the set when it decides from a late tick that the computer woke. The count lets a
    // test assert one wake however many monitors see it. Setting JustWoke copies a real watcher,
    // so the other monitors ticking at the same moment are also held.
    void wakeSeen() override
    {
        ++wakesSeen;
        reason = NotCheckedReason::JustWoke;
    }

    // The reason is set before the signal, so anything the set does on goingToSleep, and any check
    // run afterwards, already sees GoingToSleep.
    void goToSleep()
    {
        reason = NotCheckedReason::GoingToSleep;
        Q_EMIT goingToSleep();
    }
    // Only the reason changes and nothing is emitted. The timers stay paused until endGrace, as
    // the test of the network coming back during the grace relies on.
    void wake() { reason = NotCheckedReason::JustWoke; }
    // Clears the reason before emitting checksMayResume, so the checks the set reschedules on that
    // signal run with no hold.
    void endGrace()
    {
        reason.reset();
        Q_EMIT checksMayResume();
    }
    // Emits nothing, so the timers keep ticking. Only the failures they find are held as not
    // checked.
    void goOffline() { reason = NotCheckedReason::Offline; }
    // Clears the hold, then emits cameBackOnline. Held monitors then get a check within
    // MonitorSet::resumeSpread instead of waiting out their period.
    void comeBackOnline()
    {
        reason.reset();
        Q_EMIT cameBackOnline();
    }

    // Empty means nothing is held. Anything else is the reason a failed check ends as not checked.
    std::optional<NotCheckedReason> reason;
    bool announces = true;
    // Counts the calls to wakeSeen.
    int wakesSeen = 0;
};

// A loopback address on closedPort(). Every check of it fails at once with connection refused, a
// failure on the way to the server, which is the kind these tests can hold.
QString refusedUrl()
{
    return QStringLiteral("127.0.0.1:%1/cam.jpg").arg(closedPort());
}

// The interval defaults to 60s, the step the tests move the pinned clock by to reach exactly one
// tick.
MonitorSettings monitorAt(const QString &id, const QString &url, milliseconds interval = 60s)
{
    MonitorSettings settings;
    settings.id = id;
    settings.url = url;
    settings.interval = interval;
    settings.stopOnError = false;
    return settings;
}

class NotChecked : public ::testing::Test
{
protected:
    // The set must be built after dir and network, and clock after set, because their declaration
    // order is their initialisation order. The lambdas use &set as their context, so Qt
    // disconnects them when the set is destroyed. Results and notices gather per monitor id in the
    // order they arrive.
    NotChecked()
        : set(network, dir.file(QStringLiteral("corvane.ini")), QCoreApplication::applicationFilePath())
    {
        HttpProbeClient::Limits limits;
        limits.connect = 5s;
        limits.read = 2s;
        limits.check = 10s;
        set.setProbeLimits(limits);
        set.setWallClock(clock.wallClock());
        QObject::connect(&set, &MonitorSet::checkFinished, &set,
                         [this](const QString &id, const CheckResult &r) { results[id].push_back(r); });
        QObject::connect(&set, &MonitorSet::notice, &set,
                         [this](const QString &id, const Notice &n) { notices[id].push_back(n); });
    }

    // Waits up to 10s for any check still running to end before the members are destroyed.
    void TearDown() override
    {
        EXPECT_TRUE(waitUntil([&] { return set.checksUnderWay() == 0; }, 10s));
    }

    // Uses EXPECT_NE rather than ASSERT_NE, because gtest allows ASSERT_* only in functions that
    // return void.
    MonitorRunner *addMonitor(const QString &id, const QString &url)
    {
        MonitorRunner *runner = set.add(monitorAt(id, url));
        EXPECT_NE(runner, nullptr);
        return runner;
    }
    // Moves the pinned clock on and waits for the checks it starts to end.
    bool advanceAndWait(milliseconds by, const QString &id, std::size_t checks)
    {
        // The checks count is cumulative. If one result is already in, advanceAndWait(60s, id, 2)
        // waits for the second, and also for no check to be under way.
        clock.advance(by);
        return waitUntil([&] { return results[id].size() >= checks && set.checksUnderWay() == 0; }, 15s);
    }
    // Returns false when checkNow refuses. Otherwise it waits up to 15s for one result beyond
    // those already in.
    bool checkNowAndWait(const QString &id)
    {
        const std::size_t before = results[id].size();
        if (!set.find(id)->checkNow())
            return false;
        return waitUntil([&] { return results[id].size() > before && set.checksUnderWay() == 0; }, 15s);
    }

    TestDir dir;
    NetworkThread network;
    MonitorSet set;
    // Pins the clock the set's scheduler runs on, so timers fire only when the test advances it.
    SchedulerClock clock{set.scheduler()};
    FakeComputer computer;
    std::map<QString, std::vector<CheckResult>> results;
    std::map<QString, std::vector<Notice>> notices;
};

TEST_F(NotChecked, SleepPausesTheTimersAndTheWakeChecksAtOnceAfterTheGrace)
{
    set.setThisComputer(&computer);
    const QString id = QStringLiteral("web");
    MonitorRunner *runner = addMonitor(id, refusedUrl());
    set.startAll();

    // Going to sleep clears nextCheckDue, but the monitor keeps its checking state.
    computer.goToSleep();
    EXPECT_EQ(runner->nextCheckDue(), std::nullopt) << "every timer pauses";
    EXPECT_TRUE(runner->checking()) << "the checking state stays";
    // Ten minutes is ten periods of 60s, so any timer that had not paused would have ticked.
    clock.advance(10min);
    EXPECT_TRUE(results[id].empty()) << "no tick while asleep";

    // A "Test" while the computer goes down: not checked, no notice.
    ASSERT_TRUE(checkNowAndWait(id));
    ASSERT_EQ(results[id].size(), 1u);
    EXPECT_EQ(results[id][0].notChecked, NotCheckedReason::GoingToSleep);

    // Woken: the grace holds every failure.
    computer.wake();
    ASSERT_TRUE(checkNowAndWait(id));
    ASSERT_EQ(results[id].size(), 2u);
    EXPECT_EQ(results[id][1].notChecked, NotCheckedReason::JustWoke);
    EXPECT_FALSE(results[id][1].ok);
    EXPECT_FALSE(results[id][1].noticeSent);
    EXPECT_EQ(outcomeName(results[id][1]), QStringLiteral("not-checked:just-woke"));
    EXPECT_TRUE(notices[id].empty());
    EXPECT_FALSE(runner->monitor().uptime()) << "not-checked checks count in no uptime";

    // The grace is over: one check within a few seconds, and its notice.
    const SchedulerClock::TimePoint resumedAt = clock.now();
    // resumedAt is taken before endGrace so that the due time set on the signal can be bounded:
    // after resumedAt and no later than resumedAt plus resumeSpread.
    computer.endGrace();
    const std::optional<SchedulerClock::TimePoint> due = runner->nextCheckDue();
    ASSERT_TRUE(due);
    EXPECT_GT(*due, resumedAt);
    EXPECT_LE(*due, resumedAt + MonitorSet::resumeSpread);
    // Advancing by the whole resumeSpread is sure to reach the due time. The count of 3 is
    // cumulative: the two held results plus this one.
    ASSERT_TRUE(advanceAndWait(MonitorSet::resumeSpread, id, 3));
    ASSERT_EQ(results[id].size(), 3u);
    // The hold is gone, so this refusal is a real failure. It is the first to produce a notice.
    EXPECT_FALSE(results[id][2].notChecked);
    EXPECT_FALSE(results[id][2].ok);
    ASSERT_EQ(notices[id].size(), 1u);
    EXPECT_EQ(notices[id][0].kind, NoticeKind::Failure);
    // The period runs on from the resumed check.
    EXPECT_EQ(runner->nextCheckDue(), *due + 60s);
}

// Twenty monitors with fresh ids. Each due time after resuming is resumedAt plus firstCheckOffset
// of its own id within resumeSpread.
TEST_F(NotChecked, ResumeSpreadsTheMonitorsOverAFewSeconds)
{
    set.setThisComputer(&computer);
    std::vector<MonitorRunner *> runners(20);
    for (MonitorRunner *&runner : runners)
        runner = addMonitor(set.freshId(), refusedUrl());
    set.startAll();
    computer.goToSleep();
    computer.wake();
    const SchedulerClock::TimePoint resumedAt = clock.now();
    computer.endGrace();
    std::vector<SchedulerClock::TimePoint> dues;
    dues.reserve(runners.size());
    for (MonitorRunner *runner : runners) {
        const auto due = runner->nextCheckDue();
        ASSERT_TRUE(due);
        EXPECT_EQ(*due, resumedAt + corvane::firstCheckOffset(runner->id(), MonitorSet::resumeSpread));
        dues.push_back(*due);
    }
    // After sorting, std::unique returns end only if no two due times are equal.
    std::sort(dues.begin(), dues.end());
    EXPECT_EQ(std::unique(dues.begin(), dues.end()), dues.end()) << "no two fire together";
    set.stopAll();
}

TEST_F(NotChecked, OfflineHoldsTheNoticeAndTheReturnChecksAtOnce)
{
    set.setThisComputer(&computer);
    const QString id = QStringLiteral("web");
    MonitorRunner *runner = addMonitor(id, refusedUrl());
    set.startAll();
    // Offline does not pause the timers, so the 60s tick still runs. Its refusal comes back held
    // as Offline.
    computer.goOffline();
    ASSERT_TRUE(advanceAndWait(60s, id, 1));
    ASSERT_EQ(results[id].size(), 1u);
    EXPECT_EQ(results[id][0].notChecked, NotCheckedReason::Offline);
    EXPECT_EQ(outcomeName(results[id][0]), QStringLiteral("not-checked:offline"));
    // What failed is kept for the record.
    EXPECT_EQ(results[id][0].kind.value(), ECONNREFUSED) << results[id][0].kind.message();
    EXPECT_TRUE(notices[id].empty());

    const SchedulerClock::TimePoint backAt = clock.now();
    // Coming back online brings the due time forward to within resumeSpread of backAt, instead of
    // the next full period.
    computer.comeBackOnline();
    const auto due = runner->nextCheckDue();
    ASSERT_TRUE(due);
    EXPECT_LE(*due, backAt + MonitorSet::resumeSpread);
    // The second result is the real failure, and the only notice.
    ASSERT_TRUE(advanceAndWait(MonitorSet::resumeSpread, id, 2));
    ASSERT_EQ(notices[id].size(), 1u);
    EXPECT_EQ(notices[id][0].kind, NoticeKind::Failure);
    EXPECT_FALSE(results[id][1].notChecked);
}

TEST_F(NotChecked, NetworkBackDuringTheGraceWaitsForTheGracesEnd)
{
    set.setThisComputer(&computer);
    MonitorRunner *runner = addMonitor(QStringLiteral("web"), refusedUrl());
    set.startAll();
    computer.goToSleep();
    computer.wake();
    // The signal is emitted straight from the fake without clearing the JustWoke reason, so the
    // monitor stays paused.
    Q_EMIT computer.cameBackOnline();
    EXPECT_EQ(runner->nextCheckDue(), std::nullopt) << "still paused";
    // Only the end of the grace restores a due time.
    computer.endGrace();
    EXPECT_TRUE(runner->nextCheckDue());
    set.stopAll();
}

TEST_F(NotChecked, BackOnlineLeavesMonitorsThatWereNotHeldOnTheirSchedule)
{
    set.setThisComputer(&computer);
    // Serves one request with a 200 and a one-byte body, so the first tick succeeds and the
    // monitor is never held.
    ScriptedServer web(
        {{ScriptedServer::readRequest(), ScriptedServer::send("HTTP/1.1 200 OK\r\nContent-Length: 1\r\n\r\nx")}});
    MonitorRunner *runner = addMonitor(QStringLiteral("web"), web.urlText(QStringLiteral("/")));
    set.startAll();
    ASSERT_TRUE(advanceAndWait(60s, QStringLiteral("web"), 1));
    ASSERT_TRUE(results[QStringLiteral("web")][0].ok) << results[QStringLiteral("web")][0].message.toStdString();
    const auto due = runner->nextCheckDue();
    // Emitted while no reason is set. A monitor that was not held keeps the due time it already
    // had.
    computer.comeBackOnline();
    EXPECT_EQ(runner->nextCheckDue(), due);
    set.stopAll();
}

TEST_F(NotChecked, NotCheckedNeitherConfirmsNorBreaksAConfirmation)
{
    set.setThisComputer(&computer);
    const QString id = QStringLiteral("web");
    MonitorSettings settings = monitorAt(id, refusedUrl());
    // With two failures needed for a notice, the first real refusal counts 1. The two offline
    // checks neither add to that count nor reset it, so failuresInRow stays 1. The next real
    // refusal makes 2 and confirms.
    settings.alerts.failuresBeforeNotice = 2;
    ASSERT_TRUE(set.add(settings));
    ASSERT_TRUE(checkNowAndWait(id));
    computer.goOffline();
    ASSERT_TRUE(checkNowAndWait(id));
    ASSERT_TRUE(checkNowAndWait(id));
    EXPECT_TRUE(notices[id].empty());
    EXPECT_EQ(set.find(id)->monitor().failuresInRow(), 1);
    computer.comeBackOnline();
    ASSERT_TRUE(checkNowAndWait(id));
    ASSERT_EQ(notices[id].size(), 1u) << "the second real failure confirms";
}

TEST_F(NotChecked, SuccessIsASuccessWhateverTheComputerSays)
{
    set.setThisComputer(&computer);
    ScriptedServer web(
        {{ScriptedServer::readRequest(), ScriptedServer::send("HTTP/1.1 200 OK\r\nContent-Length: 1\r\n\r\nx")}});
    addMonitor(QStringLiteral("web"), web.urlText(QStringLiteral("/")));
    // The computer is offline before the check, yet the answered request still counts as ok, with
    // no notChecked reason.
    computer.goOffline();
    ASSERT_TRUE(checkNowAndWait(QStringLiteral("web")));
    EXPECT_TRUE(results[QStringLiteral("web")][0].ok);
    EXPECT_FALSE(results[QStringLiteral("web")][0].notChecked);
}

TEST_F(NotChecked, WithoutWatchersChecksAsBefore)
{
    const QString id = QStringLiteral("web");
    // No setThisComputer call, so nothing is held: a single refused check already gives a Failure
    // notice.
    addMonitor(id, refusedUrl());
    ASSERT_TRUE(checkNowAndWait(id));
    EXPECT_FALSE(results[id][0].notChecked);
    ASSERT_EQ(notices[id].size(), 1u);
    EXPECT_EQ(notices[id][0].kind, NoticeKind::Failure);
}

TEST_F(NotChecked, WithoutSleepAnnouncementsALateTickCountsAsAWake)
{
    // Set before setThisComputer, so the set learns from the start that no sleep will be
    // announced.
    computer.announces = false;
    set.setThisComputer(&computer);
    // The wall clock is a local counter moved by hand, and the second clock always returns zero.
    // Only the gap between wallMs and the pinned scheduler clock tells a late tick.
    qint64 wallMs = 1'800'000'000'000;
    set.setWakeClocks({[&] { return wallMs; }, [] { return std::chrono::nanoseconds(0); }});
    const QString a = QStringLiteral("a");
    const QString b = QStringLiteral("b");
    addMonitor(a, refusedUrl());
    addMonitor(b, refusedUrl());
    set.startAll();

    // A period passes by both clocks: no wake.
    wallMs += 60'000;
    ASSERT_TRUE(advanceAndWait(60s, a, 1));
    // Waited for separately, because advanceAndWait counts only monitor a's results.
    ASSERT_TRUE(waitUntil([&] { return results[b].size() == 1; }));
    EXPECT_EQ(computer.wakesSeen, 0);
    EXPECT_FALSE(results[a][0].notChecked);

    // The steady clock stood still in a sleep of an hour: the wall clock
    // says the ticks are far too late. One wake, however many monitors see it.
    wallMs += 3'600'000 + 60'000;
    ASSERT_TRUE(advanceAndWait(60s, a, 2));
    ASSERT_TRUE(waitUntil([&] { return results[b].size() == 2; }));
    EXPECT_EQ(computer.wakesSeen, 1);
    EXPECT_EQ(results[a][1].notChecked, NotCheckedReason::JustWoke);
    EXPECT_EQ(results[b][1].notChecked, NotCheckedReason::JustWoke);
    // Monitor a's only notice comes from its first tick. The second was held as JustWoke.
    EXPECT_EQ(notices[a].size(), 1u) << "the first, real failure only";
    set.stopAll();
}

TEST_F(NotChecked, WithSleepAnnouncementsTheTimersDoNotGuess)
{
    set.setThisComputer(&computer);
    qint64 wallMs = 1'800'000'000'000;
    set.setWakeClocks({[&] { return wallMs; }, [] { return std::chrono::nanoseconds(0); }});
    addMonitor(QStringLiteral("a"), refusedUrl());
    set.startAll();
    // The same one-hour jump as the test without announcements, but announcesSleep is true, so
    // wakeSeen is never called.
    wallMs += 3'600'000;
    ASSERT_TRUE(advanceAndWait(60s, QStringLiteral("a"), 1));
    EXPECT_EQ(computer.wakesSeen, 0);
    set.stopAll();
}

// --- which failures the reference hosts are asked about ----------------------

struct KindRow
{
    const char *name;
    std::error_code kind;
    int httpStatus;
    // The value expected from corvane::isNetworkFailure. True only for failures on the way to the
    // server.
    bool network;
};

// gtest calls this to print the parameter, so failure output shows the row's name.
void PrintTo(const KindRow &row, std::ostream *os)
{
    *os << row.name;
}

class FailureOnTheWay : public ::testing::TestWithParam<KindRow>
{
};

TEST_P(FailureOnTheWay, IsTheOnlyKindTheReferenceHostsCanExplain)
{
    // Only kind and httpStatus are filled. isNetworkFailure has nothing else in the result to
    // decide on.
    CheckResult result;
    result.kind = GetParam().kind;
    result.httpStatus = GetParam().httpStatus;
    EXPECT_EQ(corvane::isNetworkFailure(result), GetParam().network);
}

// The connection-level rows expect true. HTTP answers, redirects, body size, certificate errors,
// local file errors and a bad port expect false. The last lambda names each instance after its
// row.
INSTANTIATE_TEST_SUITE_P(
    Kinds, FailureOnTheWay,
    ::testing::Values(KindRow{"ConnectionRefused", std::error_code(ECONNREFUSED, std::system_category()), 0, true},
                      KindRow{"NetworkUnreachable", std::error_code(ENETUNREACH, std::system_category()), 0, true},
                      KindRow{"TimedOut", std::make_error_code(std::errc::timed_out), 0, true},
                      KindRow{"ClosedByPeer", make_error_code(corvane::FailureKind::ClosedByPeer), 0, true},
                      KindRow{"TlsHandshakeCut", make_error_code(corvane::TlsError::closedDuringHandshake), 0, true},
                      KindRow{"HttpStatus", make_error_code(corvane::FailureKind::Refused), 503, false},
                      KindRow{"Redirect", make_error_code(corvane::FailureKind::Redirected), 302, false},
                      KindRow{"BodyTooLarge", make_error_code(corvane::FailureKind::BodyTooLarge), 0, false},
                      KindRow{"CertificateExpired", make_error_code(corvane::TlsError::certificateExpired), 0, false},
                      KindRow{"UnknownIssuer", make_error_code(corvane::TlsError::unknownIssuer), 0, false},
                      KindRow{"ScratchFileUnwritable", std::make_error_code(std::errc::io_error), 0, false},
                      KindRow{"DiskFull", std::error_code(ENOSPC, std::system_category()), 0, false},
                      KindRow{"InvalidPort", make_error_code(corvane::FailureKind::InvalidPort), 0, false}),
    [](const auto &row) { return std::string(row.param.name); });

// --- reference hosts ---------------------------------------------------------

enum class Reference { Refusing, Listening };

struct ReferenceRow
{
    const char *name;
    Reference reference;
    // Copied into settings.local. A local monitor's failure never goes to the reference hosts.
    bool local;
    // The monitor's server answers 404 rather than refusing.
    bool httpFailure;
    // Whether the failure should end as InternetUnreachable instead of standing with a notice.
    bool notChecked;
};

void PrintTo(const ReferenceRow &row, std::ostream *os)
{
    *os << row.name;
}

// Reuses the NotChecked fixture but never calls setThisComputer. Only the reference check can hold
// a failure here.
class ReferenceHosts : public NotChecked, public ::testing::WithParamInterface<ReferenceRow>
{
protected:
    // Bounds how long a probe of one reference host may try to connect.
    ReferenceHosts() { reference.setConnectLimit(2s); }

    // Runs on the same network thread as the set.
    ReferenceCheck reference{network};
    // A server that accepts connections, so a Listening row has a reachable reference host.
    ScriptedServer listening;
};

TEST_P(ReferenceHosts, DecideWhetherANetworkFailureIsTheServers)
{
    const ReferenceRow &row = GetParam();
    // Listening uses the live server's port. Refusing uses a closed one, so every host fails.
    const quint16 port = row.reference == Reference::Listening ? listening.port() : closedPort();
    reference.setHosts({{QStringLiteral("127.0.0.1"), port}});
    set.setReferenceCheck(&reference);
    ScriptedServer web(
        {{ScriptedServer::readRequest(), ScriptedServer::send("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n")}});
    MonitorSettings settings
        = monitorAt(QStringLiteral("web"), row.httpFailure ? web.urlText(QStringLiteral("/")) : refusedUrl());
    settings.local = row.local;
    ASSERT_TRUE(set.add(settings));
    ASSERT_TRUE(checkNowAndWait(QStringLiteral("web")));
    const CheckResult &result = results[QStringLiteral("web")].at(0);
    EXPECT_FALSE(result.ok);
    if (row.notChecked) {
        EXPECT_EQ(result.notChecked, NotCheckedReason::InternetUnreachable);
        EXPECT_EQ(outcomeName(result), QStringLiteral("not-checked:internet-unreachable"));
        EXPECT_TRUE(notices[QStringLiteral("web")].empty());
    } else {
        EXPECT_FALSE(result.notChecked);
        EXPECT_EQ(notices[QStringLiteral("web")].size(), 1u);
    }
    // Asked only about a failure on the way to the server, never about a
    // local monitor's.
    EXPECT_EQ(reference.probesStarted(), row.local || row.httpFailure ? 0 : 1);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, ReferenceHosts,
    ::testing::Values(ReferenceRow{"NoneAnswersNotChecked", Reference::Refusing, false, false, true},
                      ReferenceRow{"OneAnswersTheFailureStands", Reference::Listening, false, false, false},
                      ReferenceRow{"LocalMonitorAlarms", Reference::Refusing, true, false, false},
                      ReferenceRow{"HttpStatusIsTheServersAnswer", Reference::Refusing, false, true, false}),
    [](const auto &row) { return std::string(row.param.name); });

TEST_F(ReferenceHosts, ManyFailingMonitorsShareOneProbeInsideTheirSlots)
{
    // One closed reference host, so every failing monitor ends as InternetUnreachable.
    reference.setHosts({{QStringLiteral("127.0.0.1"), closedPort()}});
    set.setReferenceCheck(&reference);
    for (int i = 0; i < 10; ++i)
        addMonitor(QStringLiteral("m%1").arg(i), refusedUrl());
    for (int i = 0; i < 10; ++i)
        ASSERT_TRUE(set.find(QStringLiteral("m%1").arg(i))->checkNow());
    // Counts results over all ten ids, since each monitor has its own entry in the map.
    ASSERT_TRUE(waitUntil(
        [&] {
            std::size_t done = 0;
            for (const auto &entry : results)
                done += entry.second.size();
            return done == 10 && set.checksUnderWay() == 0;
        },
        15s));
    for (const auto &entry : results)
        EXPECT_EQ(entry.second.at(0).notChecked, NotCheckedReason::InternetUnreachable) << entry.first.toStdString();
    // Ten failures at once, yet one probe answers for all of them.
    EXPECT_EQ(reference.probesStarted(), 1);
}

TEST_F(ReferenceHosts, TheCheckKeepsItsSlotWhileTheReferenceHostsAreAsked)
{
    // The reference probe to this listener runs until the 2s connect limit, which keeps the
    // question open long enough to observe.
    UnansweredListener hanging;
    reference.setConnectLimit(2s);
    reference.setHosts({{QStringLiteral("127.0.0.1"), hanging.port()}});
    set.setReferenceCheck(&reference);
    addMonitor(QStringLiteral("web"), refusedUrl());
    ASSERT_TRUE(set.find(QStringLiteral("web"))->checkNow());
    ASSERT_TRUE(waitUntil([&] { return reference.probesStarted() == 1; }));
    // While the reference hosts are asked, the check still counts as under way and has given no
    // result.
    EXPECT_EQ(set.checksUnderWay(), 1);
    EXPECT_TRUE(results[QStringLiteral("web")].empty());
    // Ten seconds leaves room beyond the 2s connect limit for the probe to end and the result to
    // arrive.
    ASSERT_TRUE(waitUntil([&] { return !results[QStringLiteral("web")].empty(); }, 10s));
    EXPECT_EQ(results[QStringLiteral("web")][0].notChecked, NotCheckedReason::InternetUnreachable);
}

} // namespace
