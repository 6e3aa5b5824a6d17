#pragma once
// CheckResult: one finished check, as the monitor reports it to the window,
// the alert policy and the history. A value: it carries no reference into
// the check that made it.
#include <QDateTime>
#include <QString>

#include <system_error>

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
};

namespace corvane {

// A stable name for the outcome, for records and logs: "success", or the
// failure kind's category and value ("generic:110" for a timeout).
inline QString outcomeName(const CheckResult &result)
{
    if (result.ok)
        return QStringLiteral("success");
    return QString::fromLatin1(result.kind.category().name()) + QLatin1Char(':') + QString::number(result.kind.value());
}

} // namespace corvane
