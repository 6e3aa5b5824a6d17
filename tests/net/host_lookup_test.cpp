// Name lookups within a time limit. A name server that never answers is
// played by a library preloaded into a child run of the test (its lookups
// of names under ".invalid" hang for a minute); the lookup must end at its
// limit all the same, and the lookups left hanging must stay few.
#include "net/failure_kind.h"
#include "net/failure_messages.h"
#include "net/host_lookup.h"
#include "net/net_failure.h"
#include "net/network_thread.h"
#include "tests/support/child_process.h"
#include "tests/support/event_wait.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>

#include <optional>
#include <string>

using corvane::FailureKind;
using corvane::kMaxLookupsRunning;
using corvane::lookupHost;
using corvane::lookupsRunning;

namespace {

using namespace std::chrono_literals;

struct Outcome
{
    std::string address; // on success
    std::string message; // on failure
    std::error_code kind;
    qint64 elapsedMs = 0;
};

class HostLookup : public ::testing::Test
{
protected:
    Outcome lookUp(const std::string &host, std::chrono::milliseconds limit)
    {
        std::optional<Outcome> outcome;
        auto found = std::make_shared<std::string>();
        QElapsedTimer clock;
        clock.start();
        net.start([host, limit,
                   found]() -> asio::awaitable<void> { *found = (co_await lookupHost(host, limit)).to_string(); },
                  &context,
                  [&](const std::exception_ptr &error) {
                      Outcome result;
                      result.elapsedMs = clock.elapsed();
                      result.address = *found;
                      if (error) {
                          try {
                              std::rethrow_exception(error);
                          } catch (const NetFailure &e) {
                              result.message = e.message().toStdString();
                              result.kind = e.code();
                          }
                      }
                      outcome = result;
                  });
        EXPECT_TRUE(waitUntil([&] { return outcome.has_value(); }, 20s));
        return outcome.value_or(Outcome{"", "no outcome", {}, 0});
    }

    NetworkThread net;
    QObject context;
};

// The preloaded name server that never answers, for a child run.
bool inChildWithSilentNameServer()
{
    return inChildProcess({{QStringLiteral("LD_PRELOAD"), QStringLiteral(STALLED_LOOKUP_LIBRARY)},
                           {QStringLiteral("ASAN_OPTIONS"), QStringLiteral("verify_asan_link_order=0")}});
}

TEST_F(HostLookup, SilentNameServerEndsAtTheLimit)
{
    if (!inChildWithSilentNameServer())
        return;
    const Outcome outcome = lookUp("silent.invalid", 300ms);
    EXPECT_EQ(outcome.message, corvane::FailureMessages::hostLookupTimedOut().toStdString());
    EXPECT_EQ(outcome.kind, std::errc::timed_out);
    EXPECT_GE(outcome.elapsedMs, 300);
    EXPECT_LT(outcome.elapsedMs, 2000) << "the lookup held its caller past the limit";
    // Abandoned, not stopped: it still runs until the name server gives up.
    EXPECT_EQ(lookupsRunning(), 1);
}

TEST_F(HostLookup, OnlyAFewAbandonedLookupsHangAtOnce)
{
    if (!inChildWithSilentNameServer())
        return;
    for (int i = 0; i < kMaxLookupsRunning; ++i)
        EXPECT_EQ(lookUp("silent" + std::to_string(i) + ".invalid", 100ms).kind, std::errc::timed_out) << i;
    EXPECT_EQ(lookupsRunning(), kMaxLookupsRunning);
    const Outcome refused = lookUp("one-more.invalid", 5000ms);
    EXPECT_EQ(refused.message, corvane::FailureMessages::lookupsBackedUp(kMaxLookupsRunning).toStdString());
    EXPECT_EQ(refused.kind, make_error_code(FailureKind::LookupsBackedUp));
    EXPECT_LT(refused.elapsedMs, 1000) << "refused at once, not after its limit";
    EXPECT_EQ(lookupsRunning(), kMaxLookupsRunning);
    // Addresses need no lookup, and still go through.
    EXPECT_EQ(lookUp("127.0.0.1", 100ms).address, "127.0.0.1");
    EXPECT_EQ(lookUp("LOCALHOST", 100ms).address, "127.0.0.1");
}

TEST_F(HostLookup, ShutdownDoesNotWaitForAHangingLookup)
{
    if (!inChildWithSilentNameServer())
        return;
    net.start([]() -> asio::awaitable<void> { co_await lookupHost("silent.invalid", 60s); }, &context,
              [](const std::exception_ptr &) {});
    ASSERT_TRUE(waitUntil([] { return lookupsRunning() == 1; }));
    QElapsedTimer clock;
    clock.start();
    net.shutdown(10s);
    EXPECT_LT(clock.elapsed(), 1000);
}

TEST_F(HostLookup, AnsweredLookupEndsAtOnceAndTheThreadGoes)
{
    const Outcome outcome = lookUp("no-such-host.invalid", 10s);
    EXPECT_EQ(outcome.message, "Socket Error # 11001\r\nHost not found.");
    EXPECT_TRUE(waitUntil([] { return lookupsRunning() == 0; }));
}

struct RefusedHost
{
    const char *name;
    const char *host;
};

class NumericHostLookup : public HostLookup, public ::testing::WithParamInterface<RefusedHost>
{
};

// Each would reach another address through the resolver: 1.2.3.192,
// 1.2.0.3, 127.0.0.1, 127.0.0.1.
TEST_P(NumericHostLookup, IsRefusedWithItsOwnMessage)
{
    const Outcome outcome = lookUp(GetParam().host, 10s);
    EXPECT_EQ(outcome.message,
              corvane::FailureMessages::notAnIpv4Address(QString::fromLatin1(GetParam().host)).toStdString());
    EXPECT_EQ(outcome.kind, make_error_code(FailureKind::InvalidAddress));
    EXPECT_EQ(lookupsRunning(), 0) << "nothing was asked of the resolver";
}

INSTANTIATE_TEST_SUITE_P(Hosts, NumericHostLookup,
                         ::testing::Values(RefusedHost{"OctalLooking", "1.2.3.0300"},
                                           RefusedHost{"ThreeParts", "1.2.3"}, RefusedHost{"OneNumber", "2130706433"},
                                           RefusedHost{"Hexadecimal", "0x7f.0.0.1"}),
                         [](const auto &row) { return std::string(row.param.name); });

} // namespace
