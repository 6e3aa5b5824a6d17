// Connecting and reading with time limits on real loopback sockets: each
// failure must reach the user with its exact text, and the GUI thread must
// keep turning while a connection attempt hangs.
#include "net/host_lookup.h"
#include "net/net_failure.h"
#include "net/network_thread.h"
#include "net/timed_io.h"
#include "tests/support/event_wait.h"
#include "tests/support/scripted_server.h"

#include <asio/ip/tcp.hpp>
#include <asio/this_coro.hpp>
#include <gtest/gtest.h>

#include <QTimer>

#include <optional>

using corvane::connectWithin;
using corvane::literalAddress;
using corvane::lookupHost;
using corvane::readSomeWithin;

namespace {

using namespace std::chrono_literals;
using asio::ip::tcp;

// The outcome callback is tied to `context`, and `net` runs every body; each test may call run
// more than once in sequence.
class TimedIo : public ::testing::Test
{
protected:
    // Runs `body` on the network thread; returns its failure text, or an
    // empty string when it succeeded.
    std::string run(std::function<asio::awaitable<void>()> body)
    {
        // An empty optional means the body has not finished yet, while an empty string means it
        // succeeded.
        std::optional<std::string> outcome;
        net.start(std::move(body), &context, [&](std::exception_ptr error) {
            // This is set before the error check, so a success also ends the wait below.
            outcome = "";
            if (!error)
                return;
            try {
                std::rethrow_exception(error);
            } catch (const NetFailure &e) {
                outcome = e.message().toStdString();
            } catch (const std::exception &e) {
                // Exceptions other than NetFailure still produce an outcome, with a prefix, so the
                // test's comparison fails visibly instead of the wait running out.
                outcome = std::string("unexpected: ") + e.what();
            }
        });
        EXPECT_TRUE(waitUntil([&] { return outcome.has_value(); }));
        // If the wait runs out, "no outcome" makes the caller's comparison fail instead of reading
        // an empty optional.
        return outcome.value_or("no outcome");
    }

    // It is static so the bodies' lambdas can call it without capturing `this`.
    static tcp::endpoint local(std::uint16_t port) { return {asio::ip::address_v4::loopback(), port}; }

    NetworkThread net;
    QObject context;
};

TEST_F(TimedIo, RefusedConnectionIsTwoLines)
{
    // Nothing listens on this port, so the connect is refused well inside its 5000 ms limit.
    const std::uint16_t port = closedPort();
    EXPECT_EQ(run([port]() -> asio::awaitable<void> {
                  tcp::socket socket(co_await asio::this_coro::executor);
                  co_await connectWithin(socket, local(port), 5000ms);
              }),
              "Socket Error # 10061\r\nConnection refused.");
}

TEST_F(TimedIo, HangingConnectTimesOutWhileTheEventLoopTurns)
{
    // The listener never completes the connection, so only the 300 ms limit can end the connect.
    UnansweredListener listener;
    int ticks = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
    // The timer fires every 10 ms on this thread; at least one tick during the 300 ms wait shows
    // the thread kept turning while the connect hung.
    timer.start(10);
    const std::uint16_t port = listener.port();
    EXPECT_EQ(run([port]() -> asio::awaitable<void> {
                  tcp::socket socket(co_await asio::this_coro::executor);
                  co_await connectWithin(socket, local(port), 300ms);
              }),
              "Connect timed out.");
    EXPECT_GT(ticks, 0);
}

TEST_F(TimedIo, ReadFromAStalledPeerTimesOutWithTheGivenText)
{
    // The peer stalls and sends nothing, so the 200 ms read limit fires, and the text passed in
    // becomes the failure message.
    ScriptedServer server({{ScriptedServer::stall()}});
    const std::uint16_t port = server.port();
    EXPECT_EQ(run([port]() -> asio::awaitable<void> {
                  tcp::socket socket(co_await asio::this_coro::executor);
                  co_await connectWithin(socket, local(port), 5000ms);
                  char buffer[16];
                  co_await readSomeWithin(socket, asio::buffer(buffer), 200ms, QStringLiteral("Read timed out."));
              }),
              "Read timed out.");
}

TEST_F(TimedIo, ReadSeesAnOrderlyCloseAsZeroAndAResetAsAnError)
{
    // There is one script per connection, in the order they arrive: the first run's connection
    // gets "hi" and then an orderly close, and the second run's connection is reset.
    ScriptedServer server({{ScriptedServer::send("hi"), ScriptedServer::close()}, {ScriptedServer::reset()}});
    const std::uint16_t port = server.port();
    EXPECT_EQ(run([port]() -> asio::awaitable<void> {
                  tcp::socket socket(co_await asio::this_coro::executor);
                  co_await connectWithin(socket, local(port), 5000ms);
                  char buffer[16];
                  std::size_t total = 0;
                  // A return of 0 marks the orderly close and ends the loop; total counts the two
                  // bytes however they are split across reads, and the empty text is never shown
                  // because no limit is reached.
                  while (std::size_t n = co_await readSomeWithin(socket, asio::buffer(buffer), 5000ms, {}))
                      total += n;
                  // Throwing a NetFailure turns a wrong count into a failure text, which makes the
                  // expected empty string mismatch.
                  if (total != 2)
                      throw NetFailure(QStringLiteral("wrong count"));
              }),
              "");
    EXPECT_EQ(run([port]() -> asio::awaitable<void> {
                  tcp::socket socket(co_await asio::this_coro::executor);
                  co_await connectWithin(socket, local(port), 5000ms);
                  char buffer[16];
                  // A reset does not end the loop with 0; it surfaces as a thrown failure mapped
                  // to 10054.
                  while (co_await readSomeWithin(socket, asio::buffer(buffer), 5000ms, {})) { }
              }),
              "Socket Error # 10054\r\nConnection reset by peer.");
}

struct LiteralCase
{
    const char *name;
    const char *host;
    const char *address; // empty: not a literal, goes to the resolver
};

class LiteralAddress : public ::testing::TestWithParam<LiteralCase>
{
};

TEST_P(LiteralAddress, NeedsNoLookup)
{
    const auto address = literalAddress(GetParam().host);
    // An empty expected address marks a host that must not be read as a literal.
    if (*GetParam().address == '\0') {
        EXPECT_FALSE(address.has_value());
    } else {
        ASSERT_TRUE(address.has_value()) << GetParam().host;
        EXPECT_EQ(address->to_string(), GetParam().address);
    }
}

// Every part is read as decimal, so "1.2.3.0256" is refused because decimal 256 is past 255, not
// because of any other reading of its digits.
INSTANTIATE_TEST_SUITE_P(
    Hosts, LiteralAddress,
    ::testing::Values(
        LiteralCase{"LocalhostInCapitals", "LOCALHOST", "127.0.0.1"},
        LiteralCase{"LocalhostMixedCase", "LocalHost", "127.0.0.1"}, LiteralCase{"FourNumbers", "10.1.2.3", "10.1.2.3"},
        LiteralCase{"AllZeros", "0.0.0.0", "0.0.0.0"}, LiteralCase{"AllLargest", "255.255.255.255", "255.255.255.255"},
        // Leading zeros never make a number octal, however many digits: the
        // resolver would send "0010.1.2.3" to 8.1.2.3.
        LiteralCase{"LeadingZeroIsDecimal", "010.1.2.3", "10.1.2.3"},
        LiteralCase{"FourDigitsWithLeadingZeros", "0010.1.2.3", "10.1.2.3"},
        LiteralCase{"LongRunOfZeros", "1.2.3.00000000000000000000255", "1.2.3.255"},
        LiteralCase{"LeadingZerosPastTheRange", "1.2.3.0256", ""}, LiteralCase{"NumberPastTheRange", "256.1.1.1", ""},
        LiteralCase{"NumberTooLargeToHold", "1.2.3.99999999999999999999", ""}, LiteralCase{"ThreeNumbers", "1.2.3", ""},
        LiteralCase{"FiveNumbers", "1.2.3.4.5", ""}, LiteralCase{"EmptyPart", "1..3.4", ""},
        LiteralCase{"TrailingDot", "1.2.3.4.", ""}, LiteralCase{"Sign", "-1.2.3.4", ""},
        LiteralCase{"PlusSign", "+1.2.3.4", ""}, LiteralCase{"Hexadecimal", "0x7f.0.0.1", ""},
        LiteralCase{"Name", "example", ""}, LiteralCase{"Empty", "", ""}),
    [](const auto &row) { return std::string(row.param.name); });

// The probe and the mail notice both look their hosts up here, so both
// read "0127.0.0.1" as 127.0.0.1; the resolver would make it 87.0.0.1.
// (Coroutine parameters, not lambda captures, carry the results out: a
// capture lives in the lambda, which is gone before the coroutine ends.)
asio::awaitable<void> lookUp(std::string host, std::string *found)
{
    *found = (co_await lookupHost(std::move(host))).to_string();
}

TEST_F(TimedIo, LookupReadsLiteralAddressesAsDecimal)
{
    std::string found;
    // `found` lives in this test body, which outlives the exchange because run waits for its
    // outcome.
    EXPECT_EQ(run([&found] { return lookUp("0127.000.000.0001", &found); }), "");
    EXPECT_EQ(found, "127.0.0.1");
}

// The code comes out through a parameter for the same reason given for lookUp: the lambda that
// starts this coroutine is gone before it ends.
asio::awaitable<void> readUntilTimeout(std::uint16_t port, std::error_code *code)
{
    tcp::socket socket(co_await asio::this_coro::executor);
    co_await connectWithin(socket, tcp::endpoint(asio::ip::address_v4::loopback(), port), 5000ms);
    char buffer[16];
    try {
        // The peer stalls, so this read always runs out after 100 ms; the text is deliberately
        // arbitrary.
        co_await readSomeWithin(socket, asio::buffer(buffer), 100ms, QStringLiteral("any text"));
    } catch (const NetFailure &e) {
        *code = e.code();
    }
}

TEST_F(TimedIo, TimeoutsAreTimedOutWhateverTheirText)
{
    ScriptedServer server({{ScriptedServer::stall()}});
    std::error_code code;
    EXPECT_EQ(run([port = server.port(), &code] { return readUntilTimeout(port, &code); }), "");
    // The kind compares equal to std::errc::timed_out whatever text the timeout carried.
    EXPECT_EQ(code, std::errc::timed_out);
}

TEST_F(TimedIo, UnknownHostIsHostNotFound)
{
    // The .invalid top-level domain never exists (RFC 6761), so the resolver
    // answers at once without asking the network.
    for (const char *host : {"no-such-host.invalid", ""}) {
        // An empty host ends in the same 11001 message as an unknown name.
        EXPECT_EQ(run([host]() -> asio::awaitable<void> { co_await lookupHost(host); }),
                  "Socket Error # 11001\r\nHost not found.")
            << host;
    }
}

} // namespace
