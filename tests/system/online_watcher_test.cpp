// The online watcher against Qt's NetworkManager backend and dbusmock's
// NetworkManager on a private system bus (each case in a child process, as
// Qt loads its backend once per process), and its rule as a table.
#include "system/online_state.h"
#include "system/online_watcher.h"

#include "tests/support/child_process.h"
#include "tests/support/event_wait.h"
#include "tests/system/private_system_bus.h"

#include <QSignalSpy>
#include <QTimer>

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using Reachability = QNetworkInformation::Reachability;

namespace {

// The service name the mock must own on the bus before startMock returns.
const QString networkManager = QStringLiteral("org.freedesktop.NetworkManager");
// NetworkManager's global states as setNetworkState takes them; the tests expect 70 to read as
// Online and 20 as offline.
constexpr uint disconnected = 20;
constexpr uint connectedLocal = 50;
constexpr uint connectedGlobal = 70;

// The do/while(false) wrapper lets the macro act as one statement; GTEST_SKIP returns from the
// enclosing function, so it is used directly in a test body, before inChildProcess.
#define REQUIRE_DBUSMOCK()                                                                                             \
    do {                                                                                                               \
        if (!PrivateSystemBus::mockAvailable())                                                                        \
            GTEST_SKIP() << "python3-dbusmock is missing (scripts/setup.sh installs it)";                              \
    } while (false)

struct Watched
{
    // The spies are members, initialized before this body runs start(), so signals emitted during
    // start are already counted; the 200 ms retry keeps reconnect waits short.
    Watched()
    {
        watcher.setBusRetryInterval(200ms);
        watcher.start();
    }
    OnlineWatcher watcher;
    QSignalSpy offline{&watcher, &OnlineWatcher::wentOffline};
    QSignalSpy back{&watcher, &OnlineWatcher::cameBackOnline};
    QSignalSpy missing{&watcher, &OnlineWatcher::networkInformationMissing};
};

} // namespace

struct ReachabilityCase
{
    const char *name;
    Reachability reachability;
    bool offline;
};

class OfflineRule : public ::testing::TestWithParam<ReachabilityCase>
{
};

TEST_P(OfflineRule, OnlyDisconnectedHoldsAChecks)
{
    // Only Disconnected counts as offline, so Unknown, Local and Site still let checks run.
    EXPECT_EQ(corvane::isOffline(GetParam().reachability), GetParam().offline);
    // Leaving "disconnected" for this state brings the network back.
    EXPECT_EQ(corvane::cameBackOnline(Reachability::Disconnected, GetParam().reachability), !GetParam().offline);
    // Moving into Disconnected from any state is never a return online.
    EXPECT_FALSE(corvane::cameBackOnline(GetParam().reachability, Reachability::Disconnected));
}

INSTANTIATE_TEST_SUITE_P(, OfflineRule,
                         ::testing::Values(ReachabilityCase{"Unknown", Reachability::Unknown, false},
                                           ReachabilityCase{"Disconnected", Reachability::Disconnected, true},
                                           ReachabilityCase{"Local", Reachability::Local, false},
                                           ReachabilityCase{"Site", Reachability::Site, false},
                                           ReachabilityCase{"Online", Reachability::Online, false}),
                         [](const auto &row) { return std::string(row.param.name); });

TEST(OnlineWatcher, FollowsNetworkManagerOfflineAndBack)
{
    REQUIRE_DBUSMOCK();
    // The test body goes on only where inChildProcess returns true.
    if (!inChildProcess({}))
        return;
    // The private bus must be running before the watcher starts, so the watcher reaches it as its
    // system bus.
    PrivateSystemBus bus;
    ASSERT_TRUE(bus.start());
    ASSERT_TRUE(bus.startMock(QStringLiteral("networkmanager"), networkManager));
    Watched w;
    ASSERT_TRUE(waitUntil([&] { return w.watcher.hasNetworkInformation(); }));
    EXPECT_EQ(w.watcher.reachability(), Reachability::Online);
    EXPECT_FALSE(w.watcher.offline());

    ASSERT_TRUE(bus.setNetworkState(disconnected));
    // The spy counts are cumulative, so each wait expects exactly one more transition.
    ASSERT_TRUE(waitUntil([&] { return w.offline.count() == 1; }));
    EXPECT_TRUE(w.watcher.offline());
    EXPECT_EQ(w.back.count(), 0);

    // Only the local network: no longer offline, so held checks run (a
    // server on this network must still be checked).
    ASSERT_TRUE(bus.setNetworkState(connectedLocal));
    ASSERT_TRUE(waitUntil([&] { return w.back.count() == 1; }));
    EXPECT_FALSE(w.watcher.offline());

    ASSERT_TRUE(bus.setNetworkState(disconnected));
    ASSERT_TRUE(waitUntil([&] { return w.offline.count() == 2; }));
    ASSERT_TRUE(bus.setNetworkState(connectedGlobal));
    ASSERT_TRUE(waitUntil([&] { return w.back.count() == 2; }));
    EXPECT_EQ(w.watcher.reachability(), Reachability::Online);
    EXPECT_EQ(w.missing.count(), 0);
}

TEST(OnlineWatcher, StartingDisconnectedIsOffline)
{
    REQUIRE_DBUSMOCK();
    if (!inChildProcess({}))
        return;
    PrivateSystemBus bus;
    ASSERT_TRUE(bus.start());
    // The mock starts in state 20, disconnected.
    ASSERT_TRUE(bus.startMock(QStringLiteral("networkmanager"), networkManager, QStringLiteral("{\"State\": 20}")));
    Watched w;
    ASSERT_TRUE(waitUntil([&] { return w.watcher.hasNetworkInformation(); }));
    EXPECT_TRUE(w.watcher.offline());
    ASSERT_TRUE(bus.setNetworkState(connectedGlobal));
    ASSERT_TRUE(waitUntil([&] { return w.back.count() == 1; }));
}

// No NetworkManager, or no bus at all: the computer counts as online.
struct MissingCase
{
    const char *name;
    // With false, the child's system bus address points at a path that does not exist; with true,
    // a private bus replaces it but no NetworkManager runs on it.
    bool busRuns;
};

class OnlineWatcherWithout : public ::testing::TestWithParam<MissingCase>
{
};

TEST_P(OnlineWatcherWithout, NeverHoldsAChecks)
{
    if (GetParam().busRuns) {
        REQUIRE_DBUSMOCK();
    }
    if (!inChildProcess({{QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"), QStringLiteral("unix:path=/nonexistent/bus")}}))
        return;
    // A bus that is never started runs no process, and its destructor has nothing to stop.
    PrivateSystemBus bus;
    if (GetParam().busRuns) {
        ASSERT_TRUE(bus.start());
    }
    Watched w;
    // Either outcome is accepted, missing information or information present; both must leave the
    // watcher online.
    ASSERT_TRUE(waitUntil([&] { return w.missing.count() == 1 || w.watcher.hasNetworkInformation(); }));
    EXPECT_FALSE(w.watcher.offline());
    EXPECT_NE(w.watcher.reachability(), Reachability::Disconnected);
}

INSTANTIATE_TEST_SUITE_P(, OnlineWatcherWithout,
                         ::testing::Values(MissingCase{"NoSystemBus", false}, MissingCase{"NoNetworkManager", true}),
                         [](const auto &row) { return std::string(row.param.name); });

// A frozen NetworkManager (on the bus, answering nothing) holds the backend's
// own thread, never the GUI thread.
TEST(OnlineWatcher, AFrozenNetworkManagerNeverHoldsTheGuiThread)
{
    REQUIRE_DBUSMOCK();
    if (!inChildProcess({}))
        return;
    PrivateSystemBus bus;
    ASSERT_TRUE(bus.start());
    ASSERT_TRUE(bus.startMock(QStringLiteral("networkmanager"), networkManager));
    // Stopped mocks keep their bus names, so calls reach them and get no answer.
    bus.freezeMocks();
    OnlineWatcher watcher;
    watcher.start();
    bool ticked = false;
    // The timer firing within the one-second wait shows the GUI thread's event loop kept running.
    QTimer::singleShot(50ms, [&] { ticked = true; });
    EXPECT_TRUE(waitUntil([&] { return ticked; }, 1s));
    EXPECT_FALSE(watcher.offline());
    // Once NetworkManager answers again, the watcher hears it.
    bus.thawMocks();
    EXPECT_TRUE(waitUntil([&] { return watcher.hasNetworkInformation(); }));
}

// A hung bus daemon: no network state (so online) within the bus limit,
// and the state once the daemon answers again.
TEST(OnlineWatcher, AHungBusIsOnlineUntilItAnswers)
{
    REQUIRE_DBUSMOCK();
    if (!inChildProcess({}))
        return;
    PrivateSystemBus bus;
    ASSERT_TRUE(bus.start());
    ASSERT_TRUE(bus.startMock(QStringLiteral("networkmanager"), networkManager, QStringLiteral("{\"State\": 20}")));
    // The daemon is frozen before the watcher exists, so the watcher's first contact with the bus
    // hangs.
    bus.freezeDaemon();
    Watched w;
    ASSERT_TRUE(waitUntil([&] { return w.missing.count() == 1; }));
    EXPECT_FALSE(w.watcher.offline());
    bus.thawDaemon();
    ASSERT_TRUE(waitUntil([&] { return w.watcher.hasNetworkInformation(); }));
    // Once the daemon answers, the initial state 20 reaches the watcher and it turns offline.
    EXPECT_TRUE(w.watcher.offline());
}

// NetworkManager stopping while it said "disconnected" must not hold every
// check for good.
TEST(OnlineWatcher, NetworkManagerLeavingTakesItsOfflineWithIt)
{
    REQUIRE_DBUSMOCK();
    if (!inChildProcess({}))
        return;
    PrivateSystemBus bus;
    ASSERT_TRUE(bus.start());
    ASSERT_TRUE(bus.startMock(QStringLiteral("networkmanager"), networkManager, QStringLiteral("{\"State\": 20}")));
    Watched w;
    ASSERT_TRUE(waitUntil([&] { return w.watcher.hasNetworkInformation(); }));
    ASSERT_TRUE(w.watcher.offline());
    // stopLastMock waits until the service has left the bus.
    ASSERT_TRUE(bus.stopLastMock(networkManager));
    ASSERT_TRUE(waitUntil([&] { return !w.watcher.offline(); }));
    EXPECT_EQ(w.watcher.reachability(), Reachability::Unknown);
    // Leaving offline for Unknown counts as coming back online, so cameBackOnline fires exactly
    // once.
    EXPECT_EQ(w.back.count(), 1) << "held checks run";
}
