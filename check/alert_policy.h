#pragma once
// AlertPolicy: decides, check by check, when a failure becomes a notice, when
// to remind, and when to say the server is back. A small state machine fed
// with each check's outcome; the clock is injected so tests can run hours of
// outcomes in an instant.
//
//   Up ──fail──▶ Confirming (count < N, re-check soon) ──N-th fail──▶ Notified
//   Notified ──fail──▶ Notified (a notice at every failure; with that off,
//                      a reminder every R hours)
//   Confirming/Notified ──success──▶ Up (recovery notice if Notified and asked)
//
// With "Stop on error" the failure notice stops the checking, so the run
// ends there: back to Up, with no reminder and no recovery to come.
#include <QDateTime>

#include <chrono>
#include <functional>
#include <optional>

#include "check/notice.h"

struct AlertSettings
{
    // The failure notice comes at the N-th failed check in a row (1-20).
    int failuresBeforeNotice = 1;
    // After a failure notice, the first success sends a recovery notice.
    bool noticeOnRecovery = false;
    // While failures go on after the notice, repeat it every N hours; 0 never.
    int remindEveryHours = 0;
    // Once confirmed, every failed check is a notice, as long as the failure
    // lasts; off, an outage gets one notice and then only the reminders.
    bool notifyEveryCheck = true;
    bool stopOnError = true;
    // The check interval; a confirming re-check never waits longer.
    std::chrono::milliseconds interval{600000};
};

struct AlertDecision
{
    // The notice this outcome raises, if any.
    std::optional<NoticeKind> notice;
    // "Stop on error" acts with the notice.
    bool stopChecking = false;
    // While failures are being confirmed: the next check should come this
    // soon (zero when the ordinary schedule stands).
    std::chrono::milliseconds recheckAfter{0};
    // For a recovery: when the outage began, and how long it lasted.
    QDateTime downSince;
    qint64 downForMs = 0;
};

class AlertPolicy
{
public:
    using Clock = std::function<QDateTime()>;
    // While failures are confirmed, the next check comes after this, or after
    // the interval when that is shorter.
    static constexpr std::chrono::milliseconds confirmRecheck{20000};

    explicit AlertPolicy(Clock clock = &QDateTime::currentDateTimeUtc);

    void setClock(Clock clock) { clock_ = std::move(clock); }

    // Takes the outcome of a check that has just ended.
    AlertDecision onOutcome(bool ok, const AlertSettings &settings);

    // Failed checks in a row, up to the last one.
    int failuresInRow() const { return failuresInRow_; }
    // A failure notice went out and the server has not been seen back since.
    bool outageNotified() const { return lastNotice_.has_value(); }

private:
    Clock clock_;
    int failuresInRow_ = 0;
    // Failures that count toward the next failure notice.
    int unconfirmed_ = 0;
    // The first failed check of the run of failures.
    QDateTime downSince_;
    // When the last failure notice or reminder went out, while notified.
    std::optional<QDateTime> lastNotice_;
};
