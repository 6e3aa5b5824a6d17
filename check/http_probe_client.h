#pragma once
// HttpProbeClient: the probe download, one HTTP/1.1 GET of "http://" + the
// URL text, the way the window's `IdHTTP1` does it, or over TLS for an
// "https://" address; a "tcp://" or "tls://" address is a port check
// instead (check/port_probe.h), with the same limits. It carries its host,
// port, kept-alive connection and in-memory cookies from one download to the
// next, for as long as it lives.
//
// get() returns at once: the exchange runs on the network thread and its one
// outcome comes back on the GUI thread. The client serves one download at a
// time; a get() while one is under way fails at once.
#include "check/body_sink.h"
#include "check/conditions/condition_evaluator.h"

#include <QDateTime>
#include <QString>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

class NetworkThread;
class QObject;

struct ProbeResult
{
    bool ok = false;
    QString message; // the failure's text, exactly as the user reads it
    // The failure's kind (net/failure_kind.h); empty on success. Every time
    // limit is std::errc::timed_out, a socket error keeps the system's code.
    std::error_code kind;
    // The status code of the answer's status line (-1 when it holds no whole
    // number); 0 when no status line was read.
    int httpStatus = 0;
    // From the start of the download on the network thread to its end.
    std::chrono::milliseconds elapsed{0};
    // Of a successful download over TLS: the negotiated version ("TLSv1.3"),
    // the server certificate's expiry (UTC) and the host it was checked
    // for. Empty and invalid for plain HTTP.
    QString tlsVersion = {};
    QDateTime certificateExpiry = {};
    QString certificateHost = {};
    // Of a port check (tcp://, tls://): true once it succeeded; empty for
    // HTTP, whose conditions then say that [CONNECTED] does not apply.
    std::optional<bool> connected = {};
    // Of a successful answer: its header fields as received, for conditions.
    std::vector<std::pair<std::string, std::string>> headers = {};
    // Set by the monitor's judge: each condition's outcome, and the slow
    // condition that held on a successful check, if any.
    std::vector<corvane::ConditionResult> conditions = {};
    std::optional<corvane::ConditionResult> slowBy = {};
};

// Judges a finished download on the network thread, before its outcome goes
// back: it may turn a success into a failure (the monitor's conditions).
using ProbeJudge = std::function<void(ProbeResult &)>;

// The bounds on one download; tests make them small.
struct ProbeLimits
{
    // A connection attempt that has not finished by then: "Connect timed out.".
    std::chrono::milliseconds connect{120000};
    // Once connected, a server that sends nothing for this long: "Read timed out."
    // ("The TLS handshake timed out." during the handshake).
    std::chrono::milliseconds read{120000};
    // A refused answer's body that stalls this long: "Read Timeout".
    std::chrono::milliseconds refusedBody{2000};
    // The whole download, from its start (the name lookup) to its end,
    // however slowly the server keeps sending: "Check timed out.", or
    // "Host lookup timed out." while the name server has not answered. Well
    // above the other limits, so that each of them still names its own
    // wait: a wait cut short by the deadline names the deadline.
    std::chrono::milliseconds check{300000};
    // The most of a successful answer's body written to the sink; a longer
    // body fails the download, so an endless one cannot fill the disk.
    std::uint64_t maxBody = std::uint64_t{64} * 1024 * 1024;
    // The most of a refused answer's body read and thrown away; past it the
    // connection is closed, and the status line is the message as ever.
    std::uint64_t maxRefusedBody = std::uint64_t{1024} * 1024;
    // Cookies kept per host, the oldest dropped first, and the largest
    // cookie kept (name and value), as RFC 6265 section 6.1 asks of browsers.
    int maxCookiesPerHost = 50;
    std::size_t maxCookieBytes = 4096;
};

class HttpProbeClient
{
public:
    using Limits = ProbeLimits;

    explicit HttpProbeClient(NetworkThread &network, Limits limits = Limits());
    ~HttpProbeClient();
    HttpProbeClient(const HttpProbeClient &) = delete;
    HttpProbeClient &operator=(const HttpProbeClient &) = delete;

    // Downloads what the URL box holds, `urlText`: "https://" or "http://"
    // (any letter case) and the rest of the URL, or the rest alone for
    // plain HTTP (see probeAddressFor()); checks the port of a "tcp://" or
    // "tls://" address. A position in a failure's text
    // counts in `urlText` as it stands. A successful answer's body goes to
    // `sink`, written on the network thread; a port check has no body and
    // takes no sink (it may be null). `done`
    // runs on the GUI thread once the download is over, unless `context`
    // (an object on the GUI thread) is gone by then, or the network thread
    // has been shut down.
    // `judge`, when given, runs on the network thread once the download is
    // over, so that no work on the answer ever holds up the GUI thread.
    void get(const QString &urlText, std::shared_ptr<BodySink> sink, QObject *context,
             std::function<void(ProbeResult)> done, ProbeJudge judge = {});

    struct Session;

private:
    NetworkThread &network_;
    std::shared_ptr<Session> session_;
};
