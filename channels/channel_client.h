#pragma once
// One channel request on the network thread: a POST or PUT over plain HTTP
// or TLS (the probe's TLS layer: verification against the system's trust
// store, SSL_CERT_FILE and SSL_CERT_DIR), one connection per request, with
// one time limit for the whole exchange and a bound on the answer kept.
#include "channels/channel_request.h"

#include <QByteArray>
#include <QString>

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <system_error>

class NetworkThread;
class QObject;

struct ChannelLimits
{
    // The whole request, from the name lookup to the answer's end.
    std::chrono::milliseconds request{15000};
    // The most of an answer's body kept; the rest is not read.
    std::size_t maxAnswer = std::size_t{64} * 1024;
};

struct ChannelAnswer
{
    // The status code of the answer; 0 when none came.
    int status = 0;
    // The status line's reason phrase, fit to be shown.
    QString reason;
    // The answer's body as far as it was kept.
    QByteArray body;
    // What the answer's Retry-After asks for, from now.
    std::optional<std::chrono::seconds> retryAfter;
    // A network failure: its kind (net/failure_kind.h, std::errc::timed_out
    // for the time limit) and the text the user reads; empty when an answer came.
    std::error_code failureKind;
    QString failure;

    bool delivered() const { return status >= 200 && status <= 299; }
};

namespace corvane {

// Sends `request`; `done` runs on the GUI thread with the answer or the
// failure, unless `context` is gone by then or the network has shut down.
void sendChannelRequest(NetworkThread &network, ChannelRequest request, ChannelLimits limits, QObject *context,
                        std::function<void(ChannelAnswer)> done);

// The request as it goes on the wire.
QByteArray channelRequestBytes(const ChannelRequest &request);

// A Retry-After value (seconds, or an HTTP date) as a wait from `now`.
std::optional<std::chrono::seconds> parseRetryAfter(const QByteArray &value, const QDateTime &now);

} // namespace corvane
