#pragma once
// CheckResult: one finished check, as the monitor reports it to the window,
// the alert policy and the history. A value: it carries no reference into
// the check that made it.
#include "check/conditions/condition_evaluator.h"
#include "check/not_checked_reason.h"

#include <QDateTime>
#include <QString>

#include <optional>
#include <system_error>
#include <vector>

struct CheckResult
{
    // When the check started, in UTC.
    QDateTime time;
    // The URL text as it was checked (what the user typed, no prefix added).
    QString url;
    bool ok = false;
    // The failure's kind; empty on success. A timeout is std::errc::timed_out.
    std::error_code kind;
    // The failure's message as the user reads it between the parentheses of
    // the failure text; empty on success.
    QString message;
    // The status code of the answer's status line; 0 when none was read.
    int httpStatus = 0;
    // From the start of the check to its end, in milliseconds.
    qint64 latencyMs = 0;
    // Whether this check raised a notice (failure, reminder or recovery).
    bool noticeSent = false;
    // Set when the check failed in a way that says more about this computer
    // than about the server. ok stays false, kind and message keep what
    // failed; the outcome is neither success nor failure: no notice, no
    // count toward a confirmation or an outage, no share of the uptime.
    std::optional<corvane::NotCheckedReason> notChecked;
    // Of a successful check over TLS: when the server's certificate expires
    // (UTC). Invalid for plain HTTP and for a check that failed.
    QDateTime certificateExpiry = {};
    // A successful check on which one of the monitor's slow conditions held:
    // up, but drawn amber and warned about. slowCondition names it with what
    // was seen: "[RESPONSE_TIME] > 800 (was 2,431 ms)".
    bool slow = false;
    QString slowCondition;
    // Each condition's outcome, in order; empty when the monitor has none or
    // no answer came to judge.
    std::vector<corvane::ConditionResult> conditions;

    bool failed() const { return !ok && !notChecked; }
};

namespace corvane {

// A stable name for a reason, for records and logs; never shown to the user.
inline QString notCheckedName(NotCheckedReason reason)
{
    switch (reason) {
    case NotCheckedReason::GoingToSleep:
        return QStringLiteral("going-to-sleep");
    case NotCheckedReason::JustWoke:
        return QStringLiteral("just-woke");
    case NotCheckedReason::Offline:
        return QStringLiteral("offline");
    case NotCheckedReason::InternetUnreachable:
        return QStringLiteral("internet-unreachable");
    }
    return QStringLiteral("unknown");
}

// A stable name for the outcome, for records and logs: "success", "slow"
// (up, but a slow condition held), the failure kind's category and value
// ("generic:110" for a timeout), or "not-checked:" and the reason
// ("not-checked:offline").
inline QString outcomeName(const CheckResult &result)
{
    if (result.ok)
        return result.slow ? QStringLiteral("slow") : QStringLiteral("success");
    if (result.notChecked)
        return QStringLiteral("not-checked:") + notCheckedName(*result.notChecked);
    return QString::fromLatin1(result.kind.category().name()) + QLatin1Char(':') + QString::number(result.kind.value());
}

} // namespace corvane
