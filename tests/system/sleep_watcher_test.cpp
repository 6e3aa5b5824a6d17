// The sleep watcher against a real bus daemon and dbusmock's logind, each
// case in a child process with a system bus of its own.
#include "system/sleep_watcher.h"

#include "tests/support/child_process.h"
#include "tests/support/event_wait.h"
#include "tests/system/private_system_bus.h"

#include <QSignalSpy>
#include <QTimer>

#include <gtest/gtest.h>

#include <signal.h>

using namespace std::chrono_literals;

namespace {

const QString logind = QStringLiteral("org.freedesktop.login1");

// Skips the test (in the parent, before any child) without dbusmock.
#define REQUIRE_DBUSMOCK()                                                                                             \
    do {                                                                                                               \
        if (!PrivateSystemBus::mockAvailable())                                                                        \
            GTEST_SKIP() << "python3-dbusmock is missing (scripts/setup.sh installs it)";                              \
    } while (false)

// Builds, configures and starts one watcher with a spy on each of its four signals. The spies are
// members initialised before the constructor body runs, so they already listen when start() is
// called. Being declared after the watcher, they are also destroyed before it.
struct Watched
{
    explicit Watched(std::chrono::milliseconds grace)
    {
        watcher.setResumeGrace(grace);
        // Short re-attempts let the cases that bring logind or the bus back see the watcher hear
        // it again well within a wait.
        watcher.setBusRetryInterval(200ms);
        watcher.start();
    }
    SleepWatcher watcher;
    QSignalSpy asleep{&watcher, &SleepWatcher::goingToSleep};
    QSignalSpy woke{&watcher, &SleepWatcher::woke};
    QSignalSpy resumed{&watcher, &SleepWatcher::checksMayResume};
    QSignalSpy lost{&watcher, &SleepWatcher::sleepInformationLost};
};

} // namespace

TEST(SleepWatcher, HoldsChecksFromTheSleepUntilTheGraceAfterTheWakeIsOver)
{
    REQUIRE_DBUSMOCK();
    // Only the child process goes on past this line; the parent returns and leaves the verdict to
    // the child.
    if (!inChildProcess({}))
        return;
    PrivateSystemBus bus;
    ASSERT_TRUE(bus.start());
    ASSERT_TRUE(bus.startMock(QStringLiteral("logind"), logind));
    Watched w(400ms);
    // Nothing is emitted until the watcher has reached logind, so the first PrepareForSleep is not
    // lost before the match is in place.
    ASSERT_TRUE(waitUntil([&] { return w.watcher.hasSleepInformation(); }));
    EXPECT_FALSE(w.watcher.holdsChecks());

    ASSERT_TRUE(bus.emitPrepareForSleep(true));
    ASSERT_TRUE(waitUntil([&] { return w.asleep.count() == 1; }));
    EXPECT_EQ(w.watcher.state(), SleepWatcher::State::Sleeping);
    EXPECT_TRUE(w.watcher.holdsChecks());

    // Taken before the wake is sent, so both the reported wake time and the measured grace are
    // bounded from below.
    const auto beforeWake = BootClock::now();
    ASSERT_TRUE(bus.emitPrepareForSleep(false));
    ASSERT_TRUE(waitUntil([&] { return w.woke.count() == 1; }));
    EXPECT_EQ(w.watcher.state(), SleepWatcher::State::WakingUp);
    EXPECT_TRUE(w.watcher.holdsChecks()) << "a check just after the wake is not believed";
    EXPECT_GE(w.watcher.lastWake(), beforeWake);
    // The wake starts the 400 ms grace but does not end it, so checks may not resume yet.
    EXPECT_EQ(w.resumed.count(), 0);

    ASSERT_TRUE(waitUntil([&] { return w.resumed.count() == 1; }));
    EXPECT_EQ(w.watcher.state(), SleepWatcher::State::Awake);
    EXPECT_FALSE(w.watcher.holdsChecks());
    // Checks resume only once the grace has run out, counted from no later than the wake: at least
    // 400 ms after beforeWake.
    EXPECT_GE(BootClock::now() - beforeWake, 400ms);
    EXPECT_EQ(w.lost.count(), 0);
}

TEST(SleepWatcher, ASleepDuringTheGraceHoldsChecksAgainAndCancelsTheResume)
{
    REQUIRE_DBUSMOCK();
    if (!inChildProcess({}))
        return;
    PrivateSystemBus bus;
    ASSERT_TRUE(bus.start());
    ASSERT_TRUE(bus.startMock(QStringLiteral("logind"), logind));
    Watched w(300ms);
    ASSERT_TRUE(waitUntil([&] { return w.watcher.hasSleepInformation(); }));
    // A wake with no sleep before it still counts as a wake and starts the 300 ms grace that the
    // next sleep must cancel.
    ASSERT_TRUE(bus.emitPrepareForSleep(false));
    ASSERT_TRUE(waitUntil([&] { return w.woke.count() == 1; }));
    ASSERT_TRUE(bus.emitPrepareForSleep(true));
    ASSERT_TRUE(waitUntil([&] { return w.asleep.count() == 1; }));

    // Well past the first grace: still asleep, nothing resumed.
    waitUntil([] { return false; }, 600ms);
    // 600 ms is twice the 300 ms grace, so a resume left pending from the first wake would have
    // fired by now.
    EXPECT_EQ(w.watcher.state(), SleepWatcher::State::Sleeping);
    EXPECT_EQ(w.resumed.count(), 0);
}

// A PrepareForSleep that carries something else than one boolean is not
// logind's signal as documented, and is ignored.
TEST(SleepWatcher, APrepareForSleepOfAnotherShapeIsIgnored)
{
    REQUIRE_DBUSMOCK();
    if (!inChildProcess({}))
        return;
    PrivateSystemBus bus;
    ASSERT_TRUE(bus.start());
    ASSERT_TRUE(bus.startMock(QStringLiteral("logind"), logind));
    Watched w(0ms);
    ASSERT_TRUE(waitUntil([&] { return w.watcher.hasSleepInformation(); }));
    // Sends PrepareForSleep with a single string argument instead of a boolean, through the mock's
    // EmitSignal method.
    ASSERT_TRUE(bus.callMock(logind, QStringLiteral("/org/freedesktop/login1"), QStringLiteral("EmitSignal"),
                             {QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("PrepareForSleep"),
                              QStringLiteral("s"), QVariantList{QStringLiteral("true")}}));
    // A well-formed signal after it arrives, so the odd one was seen first.
    ASSERT_TRUE(bus.emitPrepareForSleep(false));
    ASSERT_TRUE(waitUntil([&] { return w.woke.count() == 1; }));
    // The string-typed signal must not have counted as going to sleep.
    EXPECT_EQ(w.asleep.count(), 0);
}

TEST(SleepWatcher, AGraceOfZeroResumesChecksRightAfterTheWake)
{
    REQUIRE_DBUSMOCK();
    if (!inChildProcess({}))
        return;
    PrivateSystemBus bus;
    ASSERT_TRUE(bus.start());
    ASSERT_TRUE(bus.startMock(QStringLiteral("logind"), logind));
    Watched w(0ms);
    ASSERT_TRUE(waitUntil([&] { return w.watcher.hasSleepInformation(); }));
    ASSERT_TRUE(bus.emitPrepareForSleep(true));
    // Both edges are sent back to back, without waiting for goingToSleep in between; a zero grace
    // still yields exactly one resume.
    ASSERT_TRUE(bus.emitPrepareForSleep(false));
    ASSERT_TRUE(waitUntil([&] { return w.resumed.count() == 1; }));
    EXPECT_FALSE(w.watcher.holdsChecks());
}

TEST(SleepWatcher, ASleepThatLogindNeverEndsIsOverOnceTheComputerVisiblyRuns)
{
    REQUIRE_DBUSMOCK();
    if (!inChildProcess({}))
        return;
    PrivateSystemBus bus;
    ASSERT_TRUE(bus.start());
    ASSERT_TRUE(bus.startMock(QStringLiteral("logind"), logind));
    Watched w(0ms);
    // A preparation limit of 200 ms means a sleep that logind announces but never ends stops
    // holding checks after it, with no wake signal at all.
    w.watcher.setLongestSleepPreparation(200ms);
    ASSERT_TRUE(waitUntil([&] { return w.watcher.hasSleepInformation(); }));
    ASSERT_TRUE(bus.emitPrepareForSleep(true));
    ASSERT_TRUE(waitUntil([&] { return w.asleep.count() == 1; }));
    ASSERT_TRUE(waitUntil([&] { return w.resumed.count() == 1; }));
    EXPECT_FALSE(w.watcher.holdsChecks());
}

TEST(SleepWatcher, LogindLeavingEndsASleepAndIsLoggedOnceHoweverOftenItHappens)
{
    REQUIRE_DBUSMOCK();
    if (!inChildProcess({}))
        return;
    PrivateSystemBus bus;
    ASSERT_TRUE(bus.start());
    ASSERT_TRUE(bus.startMock(QStringLiteral("logind"), logind));
    Watched w(0ms);
    ASSERT_TRUE(waitUntil([&] { return w.watcher.hasSleepInformation(); }));
    ASSERT_TRUE(bus.emitPrepareForSleep(true));
    ASSERT_TRUE(waitUntil([&] { return w.asleep.count() == 1; }));

    // Stopping the mock removes logind from the bus in the middle of an announced sleep.
    ASSERT_TRUE(bus.stopLastMock(logind));
    ASSERT_TRUE(waitUntil([&] { return w.resumed.count() == 1; })) << "the sleep it announced must not hold checks";
    EXPECT_FALSE(w.watcher.hasSleepInformation());
    EXPECT_EQ(w.lost.count(), 1);

    // It comes back and is heard again; its next departure is not logged again.
    ASSERT_TRUE(bus.startMock(QStringLiteral("logind"), logind));
    ASSERT_TRUE(waitUntil([&] { return w.watcher.hasSleepInformation(); }));
    ASSERT_TRUE(bus.emitPrepareForSleep(true));
    ASSERT_TRUE(waitUntil([&] { return w.asleep.count() == 2; }));
    ASSERT_TRUE(bus.stopLastMock(logind));
    // The count of losses cannot be waited on here, since it must stay at one, so the loss is
    // waited on through hasSleepInformation instead.
    ASSERT_TRUE(waitUntil([&] { return !w.watcher.hasSleepInformation(); }));
    EXPECT_EQ(w.lost.count(), 1);
}

// Where a bus or logind is missing, the watcher says so once and holds no check.
struct NoSleepInformationCase
{
    // Names the instantiated case.
    const char *name;
    // Whether a private system bus is started at all.
    bool busRuns;
    // Whether logind is put on the bus, heard, and then the whole daemon is killed during a sleep.
    bool busDiesLater;
};

class SleepWatcherWithout : public ::testing::TestWithParam<NoSleepInformationCase>
{
};

TEST_P(SleepWatcherWithout, LogsOnceAndHoldsNoCheck)
{
    const auto &c = GetParam();
    if (c.busRuns) {
        // The case without any bus needs no dbusmock, so only the others are skipped when it is
        // missing.
        REQUIRE_DBUSMOCK();
    }
    // Without a started private bus, the watcher is left with a system bus address where no socket
    // exists.
    if (!inChildProcess({{QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"), QStringLiteral("unix:path=/nonexistent/bus")}}))
        return;
    PrivateSystemBus bus;
    if (c.busRuns) {
        ASSERT_TRUE(bus.start());
        // Only this case starts logind, so NoLogindOnTheBus has a running bus on which logind
        // never appears.
        if (c.busDiesLater) {
            ASSERT_TRUE(bus.startMock(QStringLiteral("logind"), logind));
        }
    }
    Watched w(0ms);
    if (c.busDiesLater) {
        ASSERT_TRUE(waitUntil([&] { return w.watcher.hasSleepInformation(); }));
        ASSERT_TRUE(bus.emitPrepareForSleep(true));
        ASSERT_TRUE(waitUntil([&] { return w.asleep.count() == 1; }));
        // Killing the daemon while asleep checks that the announced sleep stops holding checks
        // once the bus is gone.
        bus.killDaemon();
    }
    ASSERT_TRUE(waitUntil([&] { return w.lost.count() == 1; }));
    EXPECT_FALSE(w.watcher.hasSleepInformation());
    ASSERT_TRUE(waitUntil([&] { return !w.watcher.holdsChecks(); }));
    // A pause gives any further loss report time to arrive before the count is checked again.
    waitUntil([] { return false; }, 100ms);
    EXPECT_EQ(w.lost.count(), 1);
}

INSTANTIATE_TEST_SUITE_P(, SleepWatcherWithout,
                         ::testing::Values(NoSleepInformationCase{"NoSystemBus", false, false},
                                           NoSleepInformationCase{"NoLogindOnTheBus", true, false},
                                           NoSleepInformationCase{"ABusThatDiesWhileAsleep", true, true}),
                         [](const auto &row) { return std::string(row.param.name); });

// A bus daemon that accepts the connection and then answers nothing is
// told apart within the bus limit, before Qt D-Bus would wait on it without
// one; once it answers again, it is heard.
TEST(SleepWatcher, AHungBusIsNoSleepInformationUntilItAnswers)
{
    REQUIRE_DBUSMOCK();
    if (!inChildProcess({}))
        return;
    PrivateSystemBus bus;
    ASSERT_TRUE(bus.start());
    ASSERT_TRUE(bus.startMock(QStringLiteral("logind"), logind));
    // The daemon is frozen before the watcher starts, so the very first connection meets a bus
    // that accepts but never answers.
    bus.freezeDaemon();
    SleepWatcher watcher;
    watcher.setBusRetryInterval(200ms);
    QSignalSpy lost(&watcher, &SleepWatcher::sleepInformationLost);
    watcher.start();
    bool ticked = false;
    // A 50 ms timer that must fire within 1 s shows that start() does not block the event loop
    // while it waits on the frozen bus.
    QTimer::singleShot(50ms, [&] { ticked = true; });
    EXPECT_TRUE(waitUntil([&] { return ticked; }, 1s)) << "the GUI thread turns";
    ASSERT_TRUE(waitUntil([&] { return lost.count() == 1; }));
    EXPECT_FALSE(watcher.holdsChecks());
    EXPECT_FALSE(watcher.hasSleepInformation());

    bus.thawDaemon();
    ASSERT_TRUE(waitUntil([&] { return watcher.hasSleepInformation(); }));
    // Hearing logind again after the thaw does not report a second loss.
    EXPECT_EQ(lost.count(), 1);
}

// Needs no bus or child process: the grace is clamped when set. It defaults to 30 s; 2 h (7200 s)
// becomes the 600 s maximum and −5 s becomes 0.
TEST(SleepWatcher, TheGraceStaysWithinTheSettingsRange)
{
    SleepWatcher watcher;
    EXPECT_EQ(watcher.resumeGrace(), 30s);
    watcher.setResumeGrace(std::chrono::hours(2));
    EXPECT_EQ(watcher.resumeGrace(), 600s);
    watcher.setResumeGrace(-5s);
    EXPECT_EQ(watcher.resumeGrace(), 0s);
}

TEST(SleepWatcher, AWakeToldByTheClocksHoldsChecksForTheGrace)
{

    SleepWatcher watcher;
    watcher.setResumeGrace(200ms);
    QSignalSpy resumed(&watcher, &SleepWatcher::checksMayResume);
    // A wake reported by the clocks, with start() never called, enters the same WakingUp state and
    // grace as one that logind reports.
    watcher.wakeSeen();
    EXPECT_EQ(watcher.state(), SleepWatcher::State::WakingUp);
    EXPECT_TRUE(watcher.holdsChecks());
    ASSERT_TRUE(waitUntil([&] { return resumed.count() == 1; }));
    EXPECT_FALSE(watcher.holdsChecks());
}
