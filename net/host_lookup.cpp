#include "net/host_lookup.h"

#include "net/completion_token.h"
#include "net/failure_messages.h"
#include "net/net_failure.h"
#include "net/numeric_host.h"
#include "net/race_timer.h"
#include "net/socket_error.h"

#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>

#include <algorithm>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace corvane {

namespace {

using Clock = std::chrono::steady_clock;

// A lookup waiting for its turn. `wake` posts to the network thread the
// waiter runs on; it is called only while the waiter is in the queue.
struct Waiter
{
    std::function<void()> wake;
    bool granted = false; // handed a turn, to take or to pass on
};

// The turns are shared by every network thread and by the resolver threads
// that give them back, so one mutex guards them.
std::mutex turnsMutex;
int running = 0;
std::deque<std::shared_ptr<Waiter>> waiters;

// With turnsMutex held: the turn of a lookup that ended goes to the first
// waiter, or back to the pool when nobody waits.
void passTurnOnLocked()
{
    if (waiters.empty()) {
        --running;
        return;
    }
    const std::shared_ptr<Waiter> next = waiters.front();
    waiters.pop_front();
    next->granted = true;
    next->wake();
}

void passTurnOn()
{
    const std::lock_guard lock(turnsMutex);
    passTurnOnLocked();
}

// A waiter's place in the queue, left however its wait ends: a turn it was
// handed but will not use goes to the next waiter, so a cancelled or
// timed-out waiter never keeps one.
class QueuePlace
{
public:
    explicit QueuePlace(std::shared_ptr<Waiter> waiter)
        : waiter_(std::move(waiter))
    {
    }
    ~QueuePlace()
    {
        const std::lock_guard lock(turnsMutex);
        if (waiter_->granted) {
            if (!taken_)
                passTurnOnLocked();
            return;
        }
        waiters.erase(std::remove(waiters.begin(), waiters.end(), waiter_), waiters.end());
    }
    QueuePlace(const QueuePlace &) = delete;
    QueuePlace &operator=(const QueuePlace &) = delete;

    // With turnsMutex held: whether the turn came, and if so it is ours now.
    bool takeTurnLocked()
    {
        taken_ = waiter_->granted;
        return taken_;
    }

private:
    std::shared_ptr<Waiter> waiter_;
    bool taken_ = false;
};

// Returns holding a turn, or throws: `timeoutText` at the deadline,
// operation_aborted when the caller is cancelled.
asio::awaitable<void> waitForTurn(Clock::time_point deadline, const QString &timeoutText)
{
    const auto executor = co_await asio::this_coro::executor;
    // Runs to the deadline unless a turn comes first; only the network
    // thread touches it.
    auto timer = std::make_shared<asio::steady_timer>(executor, deadline);
    auto waiter = std::make_shared<Waiter>();
    waiter->wake = [executor, weak = std::weak_ptr<asio::steady_timer>(timer)] {
        asio::post(executor, [weak] {
            if (const auto waiting = weak.lock())
                waiting->cancel();
        });
    };
    {
        const std::lock_guard lock(turnsMutex);
        if (running < kMaxLookupsRunning && waiters.empty()) {
            ++running;
            waiter.reset();
        } else {
            waiters.push_back(waiter);
        }
    }
    if (!waiter)
        co_return;

    QueuePlace place(waiter);
    const auto [error] = co_await timer->async_wait(kAwaitTuple);
    bool turnCame = false;
    {
        const std::lock_guard lock(turnsMutex);
        turnCame = place.takeTurnLocked();
    }
    if (turnCame)
        co_return;
    if (!error)
        throw NetFailure(timeoutText, std::make_error_code(std::errc::timed_out));
    throw NetFailure(socketErrorMessage(asio::error::operation_aborted), asio::error::operation_aborted);
}

bool isLocalhost(std::string_view host)
{
    constexpr std::string_view name = "localhost";
    if (host.size() != name.size())
        return false;
    for (std::size_t i = 0; i < name.size(); ++i) {
        if ((host[i] | 0x20) != name[i])
            return false;
    }
    return true;
}

// One lookup, shared by the thread that runs it and the coroutine that
// waits for it. The thread wakes the coroutine only while it still waits:
// once it stopped waiting (its limit, a cancellation, the loop's end) the
// network thread may be gone, and the thread must not touch it.
struct Lookup
{
    std::mutex mutex;
    bool finished = false;
    bool abandoned = false;
    std::error_code error;
    std::optional<asio::ip::address_v4> address;
    std::function<void()> wake; // posts to the network thread
};

void resolveOnItsOwn(const std::shared_ptr<Lookup> &lookup, const std::string &host)
{
    // A loop of its own for the blocking call, which never runs it: Asio's
    // resolver then maps the C library's errors as it always does.
    asio::io_context local;
    asio::ip::tcp::resolver resolver(local);
    std::error_code error;
    const auto results = resolver.resolve(asio::ip::tcp::v4(), host, "", error);
    const std::lock_guard lock(lookup->mutex);
    lookup->finished = true;
    lookup->error = error;
    if (!error && !results.empty())
        lookup->address = results.begin()->endpoint().address().to_v4();
    if (!lookup->abandoned)
        lookup->wake();
}

// Marks the lookup abandoned when its waiter stops waiting, however it stops.
class Abandon
{
public:
    explicit Abandon(std::shared_ptr<Lookup> lookup)
        : lookup_(std::move(lookup))
    {
    }
    ~Abandon()
    {
        const std::lock_guard lock(lookup_->mutex);
        lookup_->abandoned = true;
    }
    Abandon(const Abandon &) = delete;
    Abandon &operator=(const Abandon &) = delete;

private:
    std::shared_ptr<Lookup> lookup_;
};

} // namespace

std::optional<asio::ip::address_v4> literalAddress(std::string_view host)
{
    if (isLocalhost(host))
        return asio::ip::address_v4::loopback();
    const NumericHost numeric = readNumericHost(host);
    if (numeric.form == NumericHost::Form::Address)
        return numeric.address;
    return std::nullopt;
}

int lookupsRunning()
{
    const std::lock_guard lock(turnsMutex);
    return running;
}

int lookupsWaiting()
{
    const std::lock_guard lock(turnsMutex);
    return static_cast<int>(waiters.size());
}

asio::awaitable<asio::ip::address_v4> lookupHost(std::string host, std::chrono::milliseconds limit, QString timeoutText)
{
    if (const auto literal = literalAddress(host))
        co_return *literal;
    if (host.empty())
        throw NetFailure(hostNotFoundMessage(), asio::error::host_not_found);
    if (readNumericHost(host).form == NumericHost::Form::Malformed)
        throw NetFailure(
            FailureMessages::notAnIpv4Address(QString::fromLatin1(host.c_str(), static_cast<qsizetype>(host.size()))),
            FailureKind::InvalidAddress);
    if (timeoutText.isEmpty())
        timeoutText = FailureMessages::hostLookupTimedOut();

    const auto executor = co_await asio::this_coro::executor;
    // Waits until the thread cancels it; only the network thread touches it.
    auto done = std::make_shared<asio::steady_timer>(executor, asio::steady_timer::time_point::max());
    auto lookup = std::make_shared<Lookup>();
    lookup->wake = [executor, weak = std::weak_ptr<asio::steady_timer>(done)] {
        asio::post(executor, [weak] {
            if (const auto timer = weak.lock())
                timer->cancel();
        });
    };
    // The wait for a turn and the lookup share the caller's limit.
    const bool limited = limit > std::chrono::milliseconds::zero();
    const Clock::time_point deadline = limited ? Clock::now() + limit : Clock::time_point::max();
    co_await waitForTurn(deadline, timeoutText);
    if (limited) {
        limit = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        if (limit <= std::chrono::milliseconds::zero()) {
            passTurnOn();
            throw NetFailure(timeoutText, std::make_error_code(std::errc::timed_out));
        }
    }
    const Abandon abandon(lookup);
    try {
        std::thread([lookup, host] {
            resolveOnItsOwn(lookup, host);
            passTurnOn();
        }).detach();
    } catch (const std::system_error &e) {
        passTurnOn();
        throw NetFailure(socketErrorMessage(e.code()), e.code());
    }

    co_await raceTimer(done->async_wait(kAwaitTuple), limit, timeoutText);
    std::unique_lock lock(lookup->mutex);
    if (!lookup->finished) {
        // Cancelled from outside, as at the program's end.
        throw NetFailure(socketErrorMessage(asio::error::operation_aborted), asio::error::operation_aborted);
    }
    if (lookup->error)
        throw NetFailure(socketErrorMessage(lookup->error), lookup->error);
    if (!lookup->address)
        throw NetFailure(hostNotFoundMessage(), asio::error::host_not_found);
    co_return *lookup->address;
}

} // namespace corvane
