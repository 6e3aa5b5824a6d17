#pragma once
// Whether this computer reaches the internet at all, asked of the reference
// hosts (settings/reference_hosts.h) when a check failed for a network
// reason: a TCP connection to each, all at once, each within its limit. One
// connection made is enough; the others are then dropped.
//
// Runs on the network thread, as the checks do.
#include "settings/reference_hosts.h"

#include <asio/awaitable.hpp>

#include <QList>

#include <chrono>

namespace corvane {

// Long enough for a slow mobile link; a check waits for it only after it
// has already failed.
inline constexpr std::chrono::milliseconds kReferenceConnectLimit{std::chrono::seconds(5)};

enum class ReferenceReach {
    // At least one reference host took a connection (or there is none to
    // ask): the failure is the server's.
    SomeReachable,
    // Not one did: this computer is cut off, the check is not checked.
    NoneReachable,
};

// Each host gets `limit` for its name lookup and connection together; the
// whole probe ends within `limit` and a little. At most kMaxReferenceHosts
// are asked.
asio::awaitable<ReferenceReach> probeReferenceHosts(QList<ReferenceHost> hosts,
                                                    std::chrono::milliseconds limit = kReferenceConnectLimit);

} // namespace corvane
