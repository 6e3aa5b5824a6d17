// The network thread must hand every outcome back to the GUI thread, drop it
// when the window that asked is gone, and end promptly at shutdown even while
// an exchange hangs.
#include "net/completion_token.h"
#include "net/net_failure.h"
#include "net/network_thread.h"
#include "tests/support/event_wait.h"

#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <gtest/gtest.h>

#include <QThread>

#include <algorithm>
#include <optional>
#include <system_error>

#include <sys/resource.h>

namespace {

using namespace std::chrono_literals;

// Waits on the network thread and fails the exchange when the wait ends
// early, as a cancelled exchange would.
asio::awaitable<void> sleepFor(std::chrono::milliseconds duration)
{
    asio::steady_timer timer(co_await asio::this_coro::executor, duration);
    auto [error] = co_await timer.async_wait(corvane::kAwaitTuple);
    if (error)
        throw std::system_error(error);
}

// A thousand monitors keep a thousand connections open: the usual first
// limit of 1,024 descriptors would fail the checks past it.
TEST(NetworkThread, RaisesTheDescriptorLimitForManyConnections)
{
    rlimit files{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &files), 0);
    if (files.rlim_max < 4096)
        GTEST_SKIP() << "the system allows no more than " << files.rlim_max << " descriptors";
    files.rlim_cur = 256;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &files), 0);
    const NetworkThread net;
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &files), 0);
    EXPECT_GE(files.rlim_cur, std::min<rlim_t>(files.rlim_max, rlim_t{1} << 20));
}

TEST(NetworkThread, ValueComesBackOnTheGuiThread)
{
    NetworkThread net;
    QObject context;
    std::optional<int> value;
    QThread *ranOn = nullptr;
    QThread *exchangeRanOn = nullptr;
    net.start<int>(
        [&]() -> asio::awaitable<int> {
            exchangeRanOn = QThread::currentThread();
            co_return 42;
        },
        &context,
        [&](std::exception_ptr error, int v) {
            EXPECT_FALSE(error);
            ranOn = QThread::currentThread();
            value = v;
        });
    ASSERT_TRUE(waitUntil([&] { return value.has_value(); }));
    EXPECT_EQ(*value, 42);
    EXPECT_EQ(ranOn, QThread::currentThread());
    EXPECT_NE(exchangeRanOn, QThread::currentThread());
}

TEST(NetworkThread, FailureComesBackAsTheException)
{
    NetworkThread net;
    QObject context;
    QString message;
    bool done = false;
    net.start(
        []() -> asio::awaitable<void> {
            throw NetFailure(QStringLiteral("Connect timed out."));
            co_return;
        },
        &context,
        [&](std::exception_ptr error) {
            done = true;
            try {
                std::rethrow_exception(error);
            } catch (const NetFailure &e) {
                message = e.message();
            }
        });
    ASSERT_TRUE(waitUntil([&] { return done; }));
    EXPECT_EQ(message, QStringLiteral("Connect timed out."));
}

TEST(NetworkThread, OutcomeForAContextThatIsGoneIsDropped)
{
    NetworkThread net;
    auto gone = std::make_unique<QObject>();
    QObject alive;
    bool goneCalled = false;
    bool aliveCalled = false;
    net.start([]() -> asio::awaitable<void> { co_await sleepFor(20ms); }, gone.get(),
              [&](std::exception_ptr) { goneCalled = true; });
    gone.reset();
    // Outcomes arrive in the order the exchanges end, so once the later one
    // is here the dropped one would have been too.
    net.start([]() -> asio::awaitable<void> { co_await sleepFor(40ms); }, &alive,
              [&](std::exception_ptr) { aliveCalled = true; });
    ASSERT_TRUE(waitUntil([&] { return aliveCalled; }));
    EXPECT_FALSE(goneCalled);
}

TEST(NetworkThread, ShutdownCancelsAHangingExchangeAndReportsIt)
{
    NetworkThread net;
    QObject context;
    bool started = false;
    std::optional<bool> failed;
    net.start(
        [&]() -> asio::awaitable<void> {
            started = true;
            co_await sleepFor(24h);
        },
        &context, [&](std::exception_ptr error) { failed = static_cast<bool>(error); });
    ASSERT_TRUE(waitUntil([&] { return started; }));
    // With a day-long grace, only the cancellation can end this promptly.
    net.shutdown(24h);
    EXPECT_FALSE(net.running());
    ASSERT_TRUE(waitUntil([&] { return failed.has_value(); }));
    EXPECT_TRUE(*failed);
}

} // namespace
