// Asking the reference hosts on loopback: one listening, one refusing, one
// whose connection hangs; and the front that lets many failing monitors
// share one probe.
#include "check/reference_check.h"
#include "check/reference_probe.h"

#include "net/network_thread.h"
#include "tests/support/event_wait.h"
#include "tests/support/scripted_server.h"

#include <gtest/gtest.h>

#include <optional>

using namespace std::chrono_literals;
using corvane::ReferenceHost;
using corvane::ReferenceReach;

namespace {

// The three kinds of loopback peer a probe case can be built from.
enum class Peer {
    Listening,
    Refusing,
    Hanging,
};

// Owns one answering server and one listener that never answers, for the whole test. Every
// Listening host shares one port, and so does every Hanging host, so a list can name the same host
// more than once.
class Peers
{
public:
    ReferenceHost add(Peer peer)
    {
        switch (peer) {
        case Peer::Listening:
            return {QStringLiteral("127.0.0.1"), listening_.port()};
        case Peer::Refusing:
            return {QStringLiteral("127.0.0.1"), closedPort()};
        case Peer::Hanging:
            return {QStringLiteral("127.0.0.1"), hanging_.port()};
        }
        // Reached only for a value outside the three enumerators, and gives an empty
        // ReferenceHost.
        return {};
    }
    const ScriptedServer &listening() const { return listening_; }

private:
    ScriptedServer listening_;
    UnansweredListener hanging_;
};

class ReferenceProbe : public ::testing::Test
{
protected:
    // Runs probeReferenceHosts as a job on the network thread, with `context` as the receiver of
    // the reply. It then pumps events until the reply has filled `outcome`. If waitUntil gives up
    // first, the optional comes back empty, and it fails any comparison with a ReferenceReach.
    std::optional<ReferenceReach> probe(QList<ReferenceHost> hosts, std::chrono::milliseconds limit)
    {
        std::optional<ReferenceReach> outcome;
        // The hosts and the limit are captured by value for the job on the other thread. The reply
        // lambda writes into this frame's `outcome`.
        net.start<ReferenceReach>([hosts, limit] { return corvane::probeReferenceHosts(hosts, limit); }, &context,
                                  [&](std::exception_ptr error, ReferenceReach reach) {
                                      // A finished probe must not end in an exception: unreachable
                                      // hosts are a result.
                                      EXPECT_FALSE(error);
                                      outcome = reach;
                                  });
        waitUntil([&] { return outcome.has_value(); });
        return outcome;
    }

    // Members are destroyed in reverse order, so `context` and the network thread go before the
    // servers in `peers`.
    Peers peers;
    NetworkThread net;
    QObject context;
};

} // namespace

// One parameter row: `name` becomes the test's suffix, `peers` gives the hosts in order, and
// `reach` is the expected answer.
struct ProbeCase
{
    const char *name;
    std::vector<Peer> peers;
    ReferenceReach reach;
};

class ReferenceProbeCases : public ReferenceProbe, public ::testing::WithParamInterface<ProbeCase>
{
};

TEST_P(ReferenceProbeCases, Answers)
{
    QList<ReferenceHost> hosts;
    for (Peer peer : GetParam().peers)
        hosts.append(peers.add(peer));
    // The 300 ms limit is what ends a Hanging host, so it keeps the rows with one short.
    EXPECT_EQ(probe(hosts, 300ms), GetParam().reach);
}

// The prefix is empty, and each row's name becomes the test name, for example Answers/OneOfThree.
// The last row says that an empty list answers SomeReachable.
INSTANTIATE_TEST_SUITE_P(
    , ReferenceProbeCases,
    ::testing::Values(
        ProbeCase{"Listening", {Peer::Listening}, ReferenceReach::SomeReachable},
        ProbeCase{"Refusing", {Peer::Refusing}, ReferenceReach::NoneReachable},
        ProbeCase{"Hanging", {Peer::Hanging}, ReferenceReach::NoneReachable},
        ProbeCase{"RefusingAndHanging", {Peer::Refusing, Peer::Hanging}, ReferenceReach::NoneReachable},
        ProbeCase{"OneOfThree", {Peer::Refusing, Peer::Hanging, Peer::Listening}, ReferenceReach::SomeReachable},
        ProbeCase{"NoHostsIsNoReasonToHold", {}, ReferenceReach::SomeReachable}),
    [](const auto &row) { return std::string(row.param.name); });

// One host that answers is enough: the probe does not wait out a hanging
// one (here with a limit far beyond the wait of the test).
TEST_F(ReferenceProbe, OneAnswerEndsTheProbeAtOnce)
{
    // If the probe waited the ten minutes on the Hanging host, waitUntil would give up and `probe`
    // would return an empty optional. The hanging host is listed first to show that the answer
    // from the later host still ends it.
    const auto reach = probe({peers.add(Peer::Hanging), peers.add(Peer::Listening)}, std::chrono::minutes(10));
    EXPECT_EQ(reach, ReferenceReach::SomeReachable);
}

TEST_F(ReferenceProbe, NamesAndIpv6AreReached)
{
    // The name "localhost" has to be resolved first, which is why the limit is 2 s rather than 300
    // ms.
    EXPECT_EQ(probe({{QStringLiteral("localhost"), peers.listening().port()}}, 2s), ReferenceReach::SomeReachable);
    // Nothing listens on [::1] here: refused, or no IPv6 at all.
    EXPECT_EQ(probe({{QStringLiteral("::1"), closedPort()}}, 2s), ReferenceReach::NoneReachable);
}

TEST_F(ReferenceProbe, AsksAtMostFiveHosts)
{
    QList<ReferenceHost> hosts;
    for (int i = 0; i < corvane::kMaxReferenceHosts; ++i)
        hosts.append(peers.add(Peer::Refusing));
    hosts.append(peers.add(Peer::Listening));
    EXPECT_EQ(probe(hosts, 300ms), ReferenceReach::NoneReachable);
    EXPECT_EQ(peers.listening().connectionCount(), 0);
}

TEST_F(ReferenceProbe, ShutdownEndsAProbeThatWaits)
{
    bool ended = false;
    const QList<ReferenceHost> hosts{peers.add(Peer::Hanging)};
    // A ten-minute limit on a hanging host, so only the shutdown can end the job.
    net.start<ReferenceReach>([hosts] { return corvane::probeReferenceHosts(hosts, std::chrono::minutes(10)); },
                              &context,
                              [&](std::exception_ptr error, ReferenceReach) {
                                  // A job cut short by shutdown reports an error to its reply, not
                                  // a reach.
                                  EXPECT_TRUE(error);
                                  ended = true;
                              });
    // A predicate that never holds turns waitUntil into a 50 ms pause that still processes events,
    // so the job is under way before shutdown.
    waitUntil([] { return false; }, 50ms);
    net.shutdown(2s);
    EXPECT_TRUE(waitUntil([&] { return ended; }));
}

// ReferenceCheck is given a clock that reads the member `now`, so how long an answer is kept
// depends only on the test moving `now`. Its connect limit is 300 ms.
class ReferenceCheckTest : public ::testing::Test
{
protected:
    ReferenceCheckTest()
    {
        check.setClock([this] { return now; });
        check.setConnectLimit(300ms);
    }

    // Asks `count` times at once and waits for every answer.
    std::vector<ReferenceReach> ask(int count)
    {
        std::vector<ReferenceReach> answers;
        for (int i = 0; i < count; ++i)
            check.ask(&context, [&](ReferenceReach reach) { answers.push_back(reach); });
        EXPECT_TRUE(waitUntil([&] { return static_cast<int>(answers.size()) == count; }));
        return answers;
    }

    Peers peers;
    NetworkThread net;
    QObject context;
    // Declared after `net`, so the check is built after the network thread and destroyed before
    // it.
    ReferenceCheck check{net};
    // Starts at one hour rather than zero.
    BootClock::time_point now{std::chrono::hours(1)};
};

// Twenty asks at once give one probe and one connection. At +9 s the cached answer still serves.
// At +10 s a second probe runs, and the 50 ms pause then shows that no third connection follows.
TEST_F(ReferenceCheckTest, ManyFailingMonitorsShareOneProbeForTenSeconds)
{
    check.setHosts({peers.add(Peer::Listening)});
    EXPECT_EQ(ask(20), std::vector<ReferenceReach>(20, ReferenceReach::SomeReachable));
    EXPECT_EQ(check.probesStarted(), 1);
    ASSERT_TRUE(peers.listening().waitForConnections(1));

    now += 9s;
    ask(3);
    EXPECT_EQ(check.probesStarted(), 1) << "an answer stands for ten seconds";

    now += 1s;
    ask(3);
    EXPECT_EQ(check.probesStarted(), 2);
    ASSERT_TRUE(peers.listening().waitForConnections(2));
    waitUntil([] { return false; }, 50ms);
    EXPECT_EQ(peers.listening().connectionCount(), 2);
}

// With no hosts set, every ask is answered SomeReachable and no probe starts.
TEST_F(ReferenceCheckTest, NoHostsNoProbe)
{
    EXPECT_EQ(ask(2), std::vector<ReferenceReach>(2, ReferenceReach::SomeReachable));
    EXPECT_EQ(check.probesStarted(), 0);
}

// setHosts replaces the list, and the NoneReachable from the refusing host is not reused for the
// new one.
TEST_F(ReferenceCheckTest, ANewListForgetsTheLastAnswer)
{
    check.setHosts({peers.add(Peer::Refusing)});
    EXPECT_EQ(ask(1), std::vector{ReferenceReach::NoneReachable});
    check.setHosts({peers.add(Peer::Listening)});
    EXPECT_EQ(ask(1), std::vector{ReferenceReach::SomeReachable});
}

// The receiver `gone` is destroyed before the probe ends, so its reply must never run. The reply
// to `context` comes from the same refusing host, so once it has arrived the probe is over and no
// late call to `gone` can still come.
TEST_F(ReferenceCheckTest, AnAnswerForAGoneMonitorIsDropped)
{
    check.setHosts({peers.add(Peer::Refusing)});
    bool answered = false;
    {
        QObject gone;
        check.ask(&gone, [&](ReferenceReach) { answered = true; });
    }
    std::vector<ReferenceReach> others;
    check.ask(&context, [&](ReferenceReach reach) { others.push_back(reach); });
    ASSERT_TRUE(waitUntil([&] { return !others.empty(); }));
    EXPECT_FALSE(answered);
}
