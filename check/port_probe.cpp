#include "check/port_probe.h"

#include "check/port_address.h"
#include "check/probe_wait.h"
#include "net/failure_messages.h"
#include "net/host_lookup.h"
#include "net/net_failure.h"
#include "net/numeric_host.h"
#include "net/socket_error.h"
#include "net/timed_io.h"

#include <asio/error.hpp>
#include <asio/ip/address_v6.hpp>
#include <asio/this_coro.hpp>

#include <algorithm>

using corvane::connectWithin;
using corvane::lookupHost;
using corvane::PortAddress;
using corvane::PortAddressReading;
using corvane::readPortAddress;
using corvane::socketErrorMessage;
using corvane::waitWithin;

using asio::ip::tcp;
using std::chrono::milliseconds;

namespace {

// The server's close_notify is a courtesy the check does not need: a server
// that never sends it costs the check this much at most.
constexpr milliseconds kGoodbyeLimit{1000};

} // namespace

PortProbe::PortProbe(const ProbeLimits &limits, std::chrono::steady_clock::time_point deadline,
                     std::shared_ptr<TlsClientContext> &tls)
    : limits_(limits)
    , deadline_(deadline)
    , tlsContext_(tls)
{
}

PortProbe::~PortProbe()
{
    cancel();
}

asio::awaitable<ProbeResult> PortProbe::run(const QString &urlText)
{
    const PortAddressReading reading = readPortAddress(urlText);
    if (!reading.address)
        throw NetFailure(reading.message, reading.kind);
    const PortAddress &address = *reading.address;

    tcp::endpoint endpoint;
    if (address.ipv6) {
        endpoint = tcp::endpoint(asio::ip::make_address_v6(address.host.toStdString()), address.port);
    } else {
        // The lookup counts against the check's deadline like every other wait.
        const auto lookup = waitWithin(deadline_, milliseconds::zero(), QString());
        endpoint = tcp::endpoint(co_await lookupHost(address.host.toStdString(), lookup.limit,
                                                     corvane::FailureMessages::hostLookupTimedOut()),
                                 address.port);
    }
    if (cancelled_)
        throw NetFailure(socketErrorMessage(asio::error::operation_aborted), asio::error::operation_aborted);
    socket_.emplace(co_await asio::this_coro::executor);
    // The connect keeps its own text when the check's deadline cuts it short.
    const auto connect = waitWithin(deadline_, limits_.connect, corvane::FailureMessages::connectTimedOut());
    co_await connectWithin(*socket_, endpoint, connect.limit);

    ProbeResult result{true, {}, {}};
    result.connected = true;
    if (!address.tls) {
        cancel();
        co_return result;
    }

    if (!tlsContext_)
        tlsContext_ = TlsClientContext::sharedOnThisThread();
    tls_ = std::make_unique<TlsStream>(std::move(*socket_), *tlsContext_);
    socket_.reset();
    const auto handshake = waitWithin(deadline_, limits_.read, corvane::FailureMessages::readTimedOut());
    // No ALPN: the service behind the port is not ours to name.
    const TlsPeer peer
        = co_await tls_->handshake(corvane::certificateNameFor(address.host), address.port, handshake.limit, {},
                                   handshake.byDeadline ? handshake.timeoutText : QString());
    result.tlsVersion = peer.version;
    result.certificateExpiry = peer.certificateExpiry;
    result.certificateHost = address.host;
    shookHands_ = true;
    co_return result;
}

asio::awaitable<void> PortProbe::goodbye()
{
    // A failed handshake leaves nothing to end in order.
    if (shookHands_ && !cancelled_) {
        const auto left = std::chrono::ceil<milliseconds>(deadline_ - std::chrono::steady_clock::now());
        if (left > milliseconds::zero())
            co_await tls_->shutdown(std::min(kGoodbyeLimit, left));
    }
    cancel();
}

void PortProbe::cancel()
{
    cancelled_ = true;
    std::error_code ignored;
    if (tls_)
        tls_->socket().close(ignored);
    if (socket_)
        socket_->close(ignored);
}
