// Every monitor over the one network thread, without a window: ids, the
// spread of first checks, the cap on checks under way against 200 silent
// servers, "Stop on error" per monitor, start and stop all, removing and
// reordering. The timers run on a pinned clock; the checks on real sockets.
#include "check/first_check_offset.h"
#include "check/monitor_set.h"
#include "check/scratch_path.h"
#include "net/network_thread.h"
#include "settings/monitor_ids.h"
#include "tests/check/scheduler_clock.h"
#include "tests/support/event_wait.h"
#include "tests/support/scripted_server.h"
#include "tests/support/temp_dir.h"

#include <QCoreApplication>
#include <QFile>
#include <QSignalSpy>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <numeric>
#include <vector>

using corvane::firstCheckOffset;
using corvane::isValidMonitorId;
using corvane::scratchPathFor;
using namespace std::chrono_literals;
using std::chrono::milliseconds;

namespace {

QString refusedUrl()
{
    return QStringLiteral("127.0.0.1:%1/cam.jpg").arg(closedPort());
}

MonitorSettings monitorAt(const QString &id, const QString &url, milliseconds interval = 60s)
{
    MonitorSettings settings;
    settings.id = id;
    settings.url = url;
    settings.interval = interval;
    settings.stopOnError = false;
    return settings;
}

// --- ids -------------------------------------------------------------------

struct IdCase
{
    const char *name;
    QString id;
    bool valid;
};

class MonitorId : public ::testing::TestWithParam<IdCase>
{
};

TEST_P(MonitorId, IsOneToFortyLettersDigitsUnderscoresOrDashes)
{
    EXPECT_EQ(isValidMonitorId(GetParam().id), GetParam().valid);
}

INSTANTIATE_TEST_SUITE_P(
    Ids, MonitorId,
    ::testing::Values(IdCase{"OneCharacter", QStringLiteral("a"), true},
                      IdCase{"EveryKind", QStringLiteral("Shop-API_2"), true},
                      IdCase{"Forty", QString(40, QLatin1Char('x')), true},
                      IdCase{"FortyOne", QString(41, QLatin1Char('x')), false}, IdCase{"Empty", QString(), false},
                      IdCase{"Blank", QStringLiteral("a b"), false}, IdCase{"Dot", QStringLiteral("a.b"), false},
                      // A section name ends at "]"; a "," would split the list.
                      IdCase{"Bracket", QStringLiteral("a]"), false}, IdCase{"Comma", QStringLiteral("a,b"), false},
                      IdCase{"NonAscii", QStringLiteral("caf\u00e9"), false},
                      IdCase{"FullwidthDigit", QStringLiteral("m\uff11"), false}),
    [](const auto &row) { return std::string(row.param.name); });

class Set : public ::testing::Test
{
protected:
    explicit Set(int cap = CheckGate::defaultCapacity)
        : set(network, dir.file(QStringLiteral("corvane.ini")), QCoreApplication::applicationFilePath(), nullptr, cap)
    {
        setReadLimit(400ms);
        set.setWallClock(clock.wallClock());
        QObject::connect(&set, &MonitorSet::checkFinished, &set,
                         [this](const QString &id, const CheckResult &r) { results[id].push_back(r); });
    }

    void TearDown() override
    {
        EXPECT_TRUE(waitUntil([&] { return set.checksUnderWay() == 0; }, 10s));
    }

    // For the monitors added from now on.
    void setReadLimit(milliseconds read)
    {
        HttpProbeClient::Limits limits;
        limits.connect = 5s;
        limits.read = read;
        limits.check = read + 5s;
        set.setProbeLimits(limits);
    }

    // Checks of this id so far.
    std::size_t checksOf(const QString &id) { return results[id].size(); }
    bool allIdle() { return set.checksUnderWay() == 0 && set.checksWaiting() == 0; }

    TestDir dir;
    NetworkThread network;
    MonitorSet set;
    SchedulerClock clock{set.scheduler()};
    std::map<QString, std::vector<CheckResult>> results;
};

TEST_F(Set, FreshIdsAreNeverOnesUsedBefore)
{
    ASSERT_TRUE(set.add(monitorAt(QStringLiteral("m1"), refusedUrl())));
    // Ids the file used for monitors removed since: told, never given again,
    // in any letter case.
    set.markIdsUsed({QStringLiteral("M2"), QStringLiteral("not valid!")});
    EXPECT_EQ(set.freshId(), QStringLiteral("m3"));
    ASSERT_TRUE(set.remove(QStringLiteral("m1")));
    EXPECT_EQ(set.freshId(), QStringLiteral("m4"));
    ASSERT_TRUE(set.add(monitorAt(QStringLiteral("m5"), refusedUrl())));
    EXPECT_EQ(set.freshId(), QStringLiteral("m6"));
    for (int i = 0; i < 50; ++i) {
        const QString id = set.freshId();
        EXPECT_TRUE(isValidMonitorId(id));
        ASSERT_TRUE(set.add(monitorAt(id, refusedUrl()))) << id.toStdString();
    }
}

TEST_F(Set, AddRefusesAnInvalidIdAndOneTakenInAnyLetterCase)
{
    QSignalSpy added(&set, &MonitorSet::added);
    ASSERT_TRUE(set.add(monitorAt(QStringLiteral("Shop"), refusedUrl())));
    EXPECT_EQ(set.add(monitorAt(QStringLiteral("shop"), refusedUrl())), nullptr);
    EXPECT_EQ(set.add(monitorAt(QStringLiteral("sh op"), refusedUrl())), nullptr);
    EXPECT_EQ(set.add(monitorAt(QString(), refusedUrl())), nullptr);
    EXPECT_EQ(set.size(), 1);
    EXPECT_EQ(added.count(), 1);
    // Found as a settings file names it, whatever the case.
    ASSERT_NE(set.find(QStringLiteral("SHOP")), nullptr);
    EXPECT_EQ(set.find(QStringLiteral("SHOP"))->id(), QStringLiteral("Shop"));
}

// --- staggering ------------------------------------------------------------

TEST(FirstCheckOffset, IsFixedByTheIdAndSpreadsOverTheInterval)
{
    constexpr int kMonitors = 1000;
    constexpr milliseconds kInterval = 60s;
    constexpr int kBuckets = 10; // of 6 s each
    std::vector<int> perBucket(kBuckets);
    std::vector<qint64> offsets;
    for (int i = 0; i < kMonitors; ++i) {
        const QString id = QStringLiteral("m%1").arg(i);
        const milliseconds offset = firstCheckOffset(id, kInterval);
        ASSERT_GT(offset, 0ms) << "a start never checks at once";
        ASSERT_LE(offset, kInterval);
        EXPECT_EQ(firstCheckOffset(id, kInterval), offset);
        EXPECT_EQ(firstCheckOffset(id.toUpper(), kInterval), offset) << "the same id in another case";
        ++perBucket[static_cast<std::size_t>((offset.count() - 1) * kBuckets / kInterval.count())];
        offsets.push_back(offset.count());
    }
    // Even: no tenth of the interval holds more than twice its share.
    for (int count : perBucket)
        EXPECT_LT(count, 2 * kMonitors / kBuckets);
    std::sort(offsets.begin(), offsets.end());
    EXPECT_GT(std::unique(offsets.begin(), offsets.end()) - offsets.begin(), kMonitors * 95 / 100);
    // The same in every run and on every machine (a seeded hash would not
    // be), so a monitor keeps its place in the interval across restarts.
    EXPECT_EQ(firstCheckOffset(QStringLiteral("web"), kInterval).count(), 51226);
}

TEST_F(Set, StartAllStaggersMonitorsOfTheSameInterval)
{
    std::vector<QString> ids;
    for (int i = 0; i < 20; ++i) {
        ids.push_back(set.freshId());
        ASSERT_TRUE(set.add(monitorAt(ids.back(), refusedUrl())));
    }
    set.startAll();
    std::vector<SchedulerClock::TimePoint> dues;
    for (const QString &id : ids) {
        const auto due = set.find(id)->nextCheckDue();
        ASSERT_TRUE(due);
        EXPECT_EQ(*due, clock.now() + firstCheckOffset(id, 60s));
        dues.push_back(*due);
    }
    std::sort(dues.begin(), dues.end());
    EXPECT_EQ(std::unique(dues.begin(), dues.end()), dues.end()) << "no two fire together";
}

// --- the cap ---------------------------------------------------------------

TEST_F(Set, TwoHundredSilentServersNeverHoldMoreThanTheCap)
{
    constexpr int kServers = 200;
    // Each answers nothing at all: its check lasts until the read limit.
    std::vector<std::unique_ptr<ScriptedServer>> servers;
    std::vector<QString> ids;
    for (int i = 0; i < kServers; ++i) {
        servers.push_back(std::make_unique<ScriptedServer>());
        ids.push_back(set.freshId());
        ASSERT_TRUE(set.add(monitorAt(ids.back(), servers.back()->urlText(QStringLiteral("/logo.gif")))));
    }
    set.startAll();
    std::map<QString, SchedulerClock::TimePoint> firstDue;
    for (const QString &id : ids)
        firstDue[id] = *set.find(id)->nextCheckDue();

    // A whole interval passes in an instant: every monitor's tick fires.
    clock.advance(60s);
    EXPECT_EQ(set.checksUnderWay(), CheckGate::defaultCapacity);
    EXPECT_EQ(set.checksWaiting(), kServers - CheckGate::defaultCapacity);
    // No timer waited for the queue: each next tick keeps its phase.
    for (const QString &id : ids)
        EXPECT_EQ(*set.find(id)->nextCheckDue(), firstDue[id] + 60s) << id.toStdString();

    // What the servers see, all along: never more connections than the cap
    // plus the checks that have ended (a slot is given back only after its
    // check's result, so a new connection can only follow one).
    const auto connections = [&] {
        return std::accumulate(servers.begin(), servers.end(), 0,
                               [](int sum, const auto &server) { return sum + server->connectionCount(); });
    };
    const auto finished = [&] {
        int count = 0;
        for (const auto &entry : results)
            count += static_cast<int>(entry.second.size());
        return count;
    };
    int mostBeyondTheCap = 0;
    ASSERT_TRUE(waitUntil(
        [&] {
            const int open = connections(); // first: the ended ones only grow
            mostBeyondTheCap = std::max(mostBeyondTheCap, open - CheckGate::defaultCapacity - finished());
            return allIdle();
        },
        30s));
    EXPECT_LE(mostBeyondTheCap, 0);
    EXPECT_EQ(connections(), kServers);
    EXPECT_EQ(set.gate().mostUnderWay(), CheckGate::defaultCapacity);
    for (int i = 0; i < kServers; ++i) {
        const QString &id = ids[static_cast<std::size_t>(i)];
        ASSERT_EQ(checksOf(id), 1u) << id.toStdString();
        const CheckResult &result = results[id][0];
        EXPECT_EQ(result.kind, std::make_error_code(std::errc::timed_out));
        EXPECT_EQ(result.message, QStringLiteral("Read timed out."));
        // Its own deadline, counted from its own start: a check that waited
        // in the queue still gets the whole read limit, and no more.
        EXPECT_GE(result.latencyMs, 400) << id.toStdString();
        EXPECT_LT(result.latencyMs, 3000) << id.toStdString();
        EXPECT_EQ(servers[static_cast<std::size_t>(i)]->connectionCount(), 1);
    }
}

// --- the checking state ----------------------------------------------------

TEST_F(Set, StopOnErrorStopsOnlyItsOwnMonitor)
{
    MonitorSettings stops = monitorAt(QStringLiteral("stops"), refusedUrl());
    stops.stopOnError = true;
    ASSERT_TRUE(set.add(stops));
    ASSERT_TRUE(set.add(monitorAt(QStringLiteral("goes-on"), refusedUrl())));
    MonitorSettings alsoFailing = monitorAt(QStringLiteral("confirms"), refusedUrl());
    alsoFailing.alerts.failuresBeforeNotice = 2;
    alsoFailing.stopOnError = true;
    ASSERT_TRUE(set.add(alsoFailing));
    QSignalSpy notices(&set, &MonitorSet::notice);
    set.startAll();
    for (int minute = 1; minute <= 3; ++minute) {
        const auto target = clock.now() + 60s;
        for (auto due = set.scheduler().nextDue(); due && *due <= target; due = set.scheduler().nextDue()) {
            clock.advanceTo(*due);
            ASSERT_TRUE(waitUntil([&] { return allIdle(); }));
        }
        clock.advanceTo(target);
    }
    EXPECT_FALSE(set.find(QStringLiteral("stops"))->checking());
    EXPECT_EQ(checksOf(QStringLiteral("stops")), 1u);
    // Its confirming re-check came, then its notice stopped it.
    EXPECT_FALSE(set.find(QStringLiteral("confirms"))->checking());
    EXPECT_EQ(checksOf(QStringLiteral("confirms")), 2u);
    EXPECT_TRUE(set.find(QStringLiteral("goes-on"))->checking());
    EXPECT_EQ(checksOf(QStringLiteral("goes-on")), 3u);
    // One notice from each monitor that stopped; the one that goes on
    // notifies at every failed check, as it does by default.
    EXPECT_EQ(notices.count(), 1 + 1 + 3);
}

TEST_F(Set, StartAllAndStopAllTouchOnlyThoseNotAlreadyThere)
{
    for (const char *id : {"a", "b", "c"})
        ASSERT_TRUE(set.add(monitorAt(QString::fromLatin1(id), refusedUrl())));
    set.find(QStringLiteral("b"))->start();
    QSignalSpy changes(&set, &MonitorSet::checkingChanged);
    set.startAll();
    ASSERT_EQ(changes.count(), 2);
    EXPECT_EQ(changes[0], (QVariantList{QStringLiteral("a"), true}));
    EXPECT_EQ(changes[1], (QVariantList{QStringLiteral("c"), true}));
    EXPECT_EQ(set.scheduler().armedCount(), 3u);
    changes.clear();
    set.find(QStringLiteral("a"))->stop();
    set.stopAll();
    ASSERT_EQ(changes.count(), 3);
    EXPECT_EQ(changes[1], (QVariantList{QStringLiteral("b"), false}));
    EXPECT_EQ(set.scheduler().armedCount(), 0u);
    clock.advance(1h);
    EXPECT_TRUE(results.empty());
}

// --- removing and reordering -----------------------------------------------

TEST_F(Set, RemovedWhileItsCheckIsUnderWayItEndsQuietlyAndDeletesItsScratchFile)
{
    ScriptedServer silent;
    const QString url = silent.urlText(QStringLiteral("/cam.jpg"));
    // Long enough to remove it surely while it waits, however slow the machine.
    setReadLimit(2s);
    MonitorRunner *runner = set.add(monitorAt(QStringLiteral("going"), url));
    ASSERT_TRUE(runner);
    runner->start();
    ASSERT_TRUE(runner->checkNow());
    ASSERT_TRUE(silent.waitForConnections(1));
    const QString scratch = scratchPathFor(url, dir.file(QStringLiteral("corvane.ini")));
    ASSERT_TRUE(QFile::exists(scratch));
    QSignalSpy removed(&set, &MonitorSet::removed);

    ASSERT_TRUE(set.remove(QStringLiteral("going")));
    ASSERT_EQ(removed.count(), 1);
    EXPECT_EQ(removed[0], (QVariantList{QStringLiteral("going"), 0}));
    EXPECT_EQ(set.find(QStringLiteral("going")), nullptr);
    EXPECT_EQ(set.size(), 0);
    EXPECT_EQ(set.scheduler().armedCount(), 0u);
    // Still on the network: it keeps its slot until it ends, however often
    // the event loop turns meanwhile.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(set.checksUnderWay(), 1);
    ASSERT_TRUE(waitUntil([&] { return set.checksUnderWay() == 0; }));
    EXPECT_FALSE(QFile::exists(scratch));
    EXPECT_TRUE(results.empty()) << "a removed monitor reports nothing";
    clock.advance(1h);
    EXPECT_EQ(silent.connectionCount(), 1);
}

class SetOfOneSlot : public Set
{
protected:
    SetOfOneSlot()
        : Set(1)
    {
    }
};

TEST_F(SetOfOneSlot, RemovedWhileWaitingItNeverStarts)
{
    ScriptedServer first;
    ScriptedServer second;
    MonitorRunner *a = set.add(monitorAt(QStringLiteral("a"), first.urlText()));
    MonitorRunner *b = set.add(monitorAt(QStringLiteral("b"), second.urlText()));
    ASSERT_TRUE(a->checkNow());
    ASSERT_TRUE(b->checkNow());
    EXPECT_TRUE(b->checkWaiting());
    ASSERT_TRUE(set.remove(QStringLiteral("b")));
    EXPECT_EQ(set.checksWaiting(), 0);
    ASSERT_TRUE(waitUntil([&] { return allIdle(); }));
    waitUntil([] { return false; }, 100ms);
    EXPECT_EQ(first.connectionCount(), 1);
    EXPECT_EQ(second.connectionCount(), 0);
    EXPECT_EQ(checksOf(QStringLiteral("a")), 1u);
}

TEST_F(SetOfOneSlot, AtTheProgramsEndChecksCutShortDeleteTheirFilesAndNoMoreStart)
{
    ScriptedServer first;
    ScriptedServer second;
    const QString url = first.urlText(QStringLiteral("/a.gif"));
    setReadLimit(60s); // the program ends long before
    MonitorRunner *a = set.add(monitorAt(QStringLiteral("a"), url));
    MonitorRunner *b = set.add(monitorAt(QStringLiteral("b"), second.urlText(QStringLiteral("/b.png"))));
    a->start();
    ASSERT_TRUE(a->checkNow());
    ASSERT_TRUE(b->checkNow());
    ASSERT_TRUE(first.waitForConnections(1));
    const QString scratch = scratchPathFor(url, dir.file(QStringLiteral("corvane.ini")));
    ASSERT_TRUE(QFile::exists(scratch));

    network.shutdown(100ms);
    set.abandonChecks();
    EXPECT_FALSE(QFile::exists(scratch));
    EXPECT_TRUE(allIdle());
    EXPECT_EQ(set.scheduler().armedCount(), 0u);
    // Its state stays for the settings to save.
    EXPECT_TRUE(a->checking());
    waitUntil([] { return false; }, 100ms);
    EXPECT_EQ(second.connectionCount(), 0);
    EXPECT_TRUE(results.empty());
}

TEST_F(Set, AFrontEndMayRemoveAMonitorFromItsOwnSignals)
{
    ASSERT_TRUE(set.add(monitorAt(QStringLiteral("by-notice"), refusedUrl())));
    ASSERT_TRUE(set.add(monitorAt(QStringLiteral("by-result"), refusedUrl())));
    QObject::connect(&set, &MonitorSet::notice, &set, [this](const QString &id, const Notice &) {
        if (id == QLatin1String("by-notice"))
            set.remove(id);
    });
    QObject::connect(&set, &MonitorSet::checkFinished, &set, [this](const QString &id, const CheckResult &) {
        if (id == QLatin1String("by-result"))
            set.remove(id);
    });
    ASSERT_TRUE(set.find(QStringLiteral("by-notice"))->checkNow());
    ASSERT_TRUE(set.find(QStringLiteral("by-result"))->checkNow());
    ASSERT_TRUE(waitUntil([&] { return set.size() == 0 && allIdle(); }));
    // The runners go once the event loop is back; nothing of them is left.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(set.findChildren<MonitorRunner *>().isEmpty());
}

TEST_F(Set, MoveReordersAndTheOthersKeepTheirOrder)
{
    for (const char *id : {"a", "b", "c", "d"})
        ASSERT_TRUE(set.add(monitorAt(QString::fromLatin1(id), refusedUrl())));
    QSignalSpy moved(&set, &MonitorSet::moved);
    ASSERT_TRUE(set.move(QStringLiteral("a"), 2));
    EXPECT_EQ(set.ids(),
              (QStringList{QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("a"), QStringLiteral("d")}));
    ASSERT_TRUE(set.move(QStringLiteral("D"), -5)); // clamped, any letter case
    EXPECT_EQ(set.ids(),
              (QStringList{QStringLiteral("d"), QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("a")}));
    ASSERT_TRUE(set.move(QStringLiteral("b"), 99));
    EXPECT_EQ(set.ids(),
              (QStringList{QStringLiteral("d"), QStringLiteral("c"), QStringLiteral("a"), QStringLiteral("b")}));
    EXPECT_TRUE(set.move(QStringLiteral("b"), 3)); // already there: no signal
    EXPECT_FALSE(set.move(QStringLiteral("x"), 0));
    ASSERT_EQ(moved.count(), 3);
    EXPECT_EQ(moved[0], (QVariantList{QStringLiteral("a"), 0, 2}));
    EXPECT_EQ(moved[1], (QVariantList{QStringLiteral("d"), 3, 0}));
    EXPECT_EQ(set.indexOf(QStringLiteral("a")), 2);
    EXPECT_EQ(set.at(0)->id(), QStringLiteral("d"));
    // Inserting at a place pushes the rest down.
    ASSERT_TRUE(set.add(monitorAt(QStringLiteral("e"), refusedUrl()), 1));
    EXPECT_EQ(set.ids(),
              (QStringList{QStringLiteral("d"), QStringLiteral("e"), QStringLiteral("c"), QStringLiteral("a"),
                           QStringLiteral("b")}));
}

} // namespace
