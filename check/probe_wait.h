#pragma once
// How long the probe waits for one thing: its own limit, or what is left of
// the check's deadline when that is less, so that every wait names its own
// time-out text and a wait cut short by the deadline names the deadline.
#include "net/failure_messages.h"
#include "net/net_failure.h"

#include <QString>

#include <chrono>
#include <system_error>

namespace corvane {

struct ProbeWait
{
    std::chrono::milliseconds limit;
    QString timeoutText;
    bool byDeadline = false; // the check's deadline comes before the wait's own limit
};

// `silence` of zero or less asks for the deadline alone. A check whose
// deadline has passed ends here with "Check timed out.".
inline ProbeWait waitWithin(std::chrono::steady_clock::time_point deadline, std::chrono::milliseconds silence,
                            const QString &silenceText)
{
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left <= std::chrono::milliseconds::zero())
        throw NetFailure(FailureMessages::checkTimedOut(), make_error_code(std::errc::timed_out));
    if (silence > std::chrono::milliseconds::zero() && silence <= left)
        return {silence, silenceText};
    return {left, FailureMessages::checkTimedOut(), true};
}

} // namespace corvane
