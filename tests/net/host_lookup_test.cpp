// Name lookups within a time limit. A name server that never answers is
// played by a library preloaded into a child run of the test (its lookups
// of names under ".invalid" hang for a minute); the lookup must end at its
// limit all the same, and the lookups left hanging must stay few. Another
// preloaded library holds each lookup until the test lets it answer, to
// show how lookups beyond the few wait their turn.
#include "net/failure_kind.h"
#include "net/failure_messages.h"
#include "net/host_lookup.h"
#include "net/net_failure.h"
#include "net/network_thread.h"
#include "tests/support/child_process.h"
#include "tests/support/event_wait.h"
#include "tests/support/temp_dir.h"

#include <asio/experimental/awaitable_operators.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>

#include <memory>
#include <optional>
#include <string>
#include <vector>

using corvane::FailureKind;
using corvane::kMaxLookupsRunning;
using corvane::lookupHost;
using corvane::lookupsRunning;
using corvane::lookupsWaiting;

namespace {

using namespace std::chrono_literals;

struct Outcome
{
    std::string address; // on success
    std::string message; // on failure
    std::error_code kind;
    qint64 elapsedMs = 0;
};

// Coroutines take what they need as parameters, which live in their frame;
// a lambda's captures would go with the lambda before the lookup ends.
asio::awaitable<void> runInto(std::function<asio::awaitable<std::string>()> lookup, std::shared_ptr<std::string> found)
{
    *found = co_await lookup();
}

asio::awaitable<std::string> addressText(std::string host, std::chrono::milliseconds limit)
{
    co_return (co_await lookupHost(std::move(host), limit)).to_string();
}

class HostLookup : public ::testing::Test
{
protected:
    // A lookup under way; its outcome comes on the GUI thread.
    struct Pending
    {
        std::optional<Outcome> outcome;
        bool done() const { return outcome.has_value(); }
    };

    // Starts `lookup` (which yields the address found) and returns at once.
    std::shared_ptr<Pending> begin(const std::function<asio::awaitable<std::string>()> &lookup)
    {
        auto pending = std::make_shared<Pending>();
        auto found = std::make_shared<std::string>();
        auto clock = std::make_shared<QElapsedTimer>();
        clock->start();
        net.start([lookup, found] { return runInto(lookup, found); }, &context,
                  [pending, found, clock](const std::exception_ptr &error) {
                      Outcome result;
                      result.elapsedMs = clock->elapsed();
                      result.address = *found;
                      if (error) {
                          try {
                              std::rethrow_exception(error);
                          } catch (const NetFailure &e) {
                              result.message = e.message().toStdString();
                              result.kind = e.code();
                          } catch (const std::exception &e) {
                              result.message = e.what();
                          }
                      }
                      pending->outcome = result;
                  });
        return pending;
    }

    std::shared_ptr<Pending> begin(const std::string &host, std::chrono::milliseconds limit)
    {
        return begin([host, limit] { return addressText(host, limit); });
    }

    Outcome lookUp(const std::string &host, std::chrono::milliseconds limit)
    {
        const auto pending = begin(host, limit);
        EXPECT_TRUE(waitUntil([&] { return pending->done(); }, 20s));
        return pending->outcome.value_or(Outcome{"", "no outcome", {}, 0});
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

// The name server that answers when the test lets it, for a child run: a
// lookup of "<name>.invalid" leaves "<name>.invalid.started" in the folder
// and answers "no such name" once the file "<name>.invalid" is there.
class HeldLookup : public HostLookup
{
protected:
    bool inChild()
    {
        if (!inChildProcess({{QStringLiteral("LD_PRELOAD"), QStringLiteral(HELD_LOOKUP_LIBRARY)},
                             {QStringLiteral("ASAN_OPTIONS"), QStringLiteral("verify_asan_link_order=0")}}))
            return false;
        qputenv("CORVANE_LOOKUP_DIR", QFile::encodeName(dir.path()));
        return true;
    }
    bool started(const char *name) const { return QFile::exists(dir.file(QString::fromLatin1(name) + ".started")); }
    void answer(const char *name) const
    {
        QFile file(dir.file(QString::fromLatin1(name)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }

    // Takes every turn with a lookup that holds until answered.
    std::vector<std::shared_ptr<Pending>> holdEveryTurn()
    {
        std::vector<std::shared_ptr<Pending>> holders;
        holders.reserve(kMaxLookupsRunning);
        for (int i = 0; i < kMaxLookupsRunning; ++i)
            holders.push_back(begin("hold" + std::to_string(i) + ".invalid", 10s));
        EXPECT_TRUE(waitUntil([] { return lookupsRunning() == kMaxLookupsRunning; }));
        return holders;
    }

    TestDir dir;
};

TEST_F(HeldLookup, LookupsBeyondTheFewWaitAndEndAtTheirOwnDeadlines)
{
    if (!inChild())
        return;
    const auto holders = holdEveryTurn();
    const auto fifth = begin("fifth.invalid", 300ms);
    const auto sixth = begin("sixth.invalid", 1200ms);
    ASSERT_TRUE(waitUntil([] { return lookupsWaiting() == 2; }));
    // Addresses need no lookup, and go through while every turn is taken.
    EXPECT_EQ(lookUp("127.0.0.1", 100ms).address, "127.0.0.1");
    EXPECT_EQ(lookUp("LOCALHOST", 100ms).address, "127.0.0.1");

    ASSERT_TRUE(waitUntil([&] { return fifth->done() && sixth->done(); }));
    const struct
    {
        const char *name;
        const Outcome &outcome;
        qint64 limitMs;
    } waiters[] = {{"fifth", *fifth->outcome, 300}, {"sixth", *sixth->outcome, 1200}};
    for (const auto &waiter : waiters) {
        EXPECT_EQ(waiter.outcome.message, corvane::FailureMessages::hostLookupTimedOut().toStdString()) << waiter.name;
        EXPECT_EQ(waiter.outcome.kind, std::errc::timed_out) << waiter.name;
        EXPECT_GE(waiter.outcome.elapsedMs, waiter.limitMs) << waiter.name;
        EXPECT_LT(waiter.outcome.elapsedMs, waiter.limitMs + 700) << waiter.name << " waited past its own deadline";
    }
    EXPECT_FALSE(started("fifth.invalid")) << "the name server was asked beyond the cap";
    EXPECT_FALSE(started("sixth.invalid")) << "the name server was asked beyond the cap";
    EXPECT_EQ(lookupsWaiting(), 0);
    EXPECT_EQ(lookupsRunning(), kMaxLookupsRunning);

    for (int i = 0; i < kMaxLookupsRunning; ++i)
        answer(("hold" + std::to_string(i) + ".invalid").c_str());
    ASSERT_TRUE(waitUntil([&] { return lookupsRunning() == 0; }));
    for (const auto &holder : holders) {
        ASSERT_TRUE(waitUntil([&] { return holder->done(); }));
        EXPECT_EQ(holder->outcome->message, "Socket Error # 11001\r\nHost not found.");
    }
}

TEST_F(HeldLookup, TurnsGoInOrderOfAskingAndACancelledWaiterLeavesTheQueue)
{
    if (!inChild())
        return;
    const auto holders = holdEveryTurn();
    const auto first = begin("first.invalid", 10s);
    ASSERT_TRUE(waitUntil([] { return lookupsWaiting() == 1; }));
    // Its caller gives up on it after 200 ms, as a check that is cancelled.
    const auto cancelled = begin([]() -> asio::awaitable<std::string> {
        using namespace asio::experimental::awaitable_operators;
        asio::steady_timer timer(co_await asio::this_coro::executor, 200ms);
        co_await (lookupHost("cancelled.invalid", 10s) || timer.async_wait(asio::use_awaitable));
        co_return std::string("given up");
    });
    ASSERT_TRUE(waitUntil([] { return lookupsWaiting() == 2; }));
    const auto second = begin("second.invalid", 10s);
    ASSERT_TRUE(waitUntil([] { return lookupsWaiting() == 3; }));
    ASSERT_TRUE(waitUntil([&] { return cancelled->done(); }));
    EXPECT_EQ(cancelled->outcome->address, "given up") << cancelled->outcome->message;
    EXPECT_EQ(lookupsWaiting(), 2) << "the cancelled waiter kept its place";

    // One turn comes free: the first to ask gets it, not the one after it.
    answer("hold0.invalid");
    ASSERT_TRUE(waitUntil([&] { return started("first.invalid"); }));
    EXPECT_EQ(lookupsRunning(), kMaxLookupsRunning);
    EXPECT_EQ(lookupsWaiting(), 1);
    EXPECT_FALSE(started("second.invalid"));
    EXPECT_FALSE(started("cancelled.invalid"));

    // The next turn skips the waiter that left.
    answer("first.invalid");
    ASSERT_TRUE(waitUntil([&] { return started("second.invalid"); }));
    EXPECT_FALSE(started("cancelled.invalid"));
    EXPECT_EQ(lookupsWaiting(), 0);

    for (const char *name : {"hold1.invalid", "hold2.invalid", "hold3.invalid", "second.invalid"})
        answer(name);
    ASSERT_TRUE(waitUntil([&] { return first->done() && second->done(); }));
    EXPECT_EQ(first->outcome->message, "Socket Error # 11001\r\nHost not found.");
    EXPECT_EQ(second->outcome->message, "Socket Error # 11001\r\nHost not found.");
    EXPECT_TRUE(waitUntil([] { return lookupsRunning() == 0; }));
}

TEST_F(HeldLookup, ShutdownEmptiesTheQueue)
{
    if (!inChild())
        return;
    const auto holders = holdEveryTurn();
    const auto waiting = begin("waiting.invalid", 10s);
    ASSERT_TRUE(waitUntil([] { return lookupsWaiting() == 1; }));
    QElapsedTimer clock;
    clock.start();
    net.shutdown(10s);
    EXPECT_LT(clock.elapsed(), 1000);
    EXPECT_EQ(lookupsWaiting(), 0);
    // Turns that come free later go nowhere they must not.
    for (int i = 0; i < kMaxLookupsRunning; ++i)
        answer(("hold" + std::to_string(i) + ".invalid").c_str());
    EXPECT_TRUE(waitUntil([] { return lookupsRunning() == 0; }));
    EXPECT_FALSE(started("waiting.invalid"));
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
