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

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace corvane {

namespace {

std::atomic<int> running{0};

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
    return running.load();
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

    if (running.fetch_add(1) >= kMaxLookupsRunning) {
        running.fetch_sub(1);
        throw NetFailure(FailureMessages::lookupsBackedUp(kMaxLookupsRunning), FailureKind::LookupsBackedUp);
    }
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
    const Abandon abandon(lookup);
    try {
        std::thread([lookup, host] {
            resolveOnItsOwn(lookup, host);
            running.fetch_sub(1);
        }).detach();
    } catch (const std::system_error &e) {
        running.fetch_sub(1);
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
