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
//   any state ──not checked──▶ the same state (no notice; a confirmation
//                      under way still asks for its re-check)
//
// A slow check (up, but a slow condition held) is a success for the above,
// and counts on its own: the N-th slow check in a row gives a slow warning,
// and the first ordinary success after it a slow recovery (when recovery
// notices are on). A failure ends a slow run without a word; its own
// notice says more.
//
// Durations, reminders and the outage's length run on the boot clock, which
// neither jumps with the wall clock nor stops in sleep; the wall clock only
// labels when the outage began.
//
// With "Stop on error" the failure notice stops the checking, so the run
// ends there: back to Up, with no reminder and no recovery to come.
#include "system/boot_clock.h"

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

// What a check's end says about the server. NotChecked: nothing at all
// (the computer was asleep or cut off), so it neither confirms nor breaks a
// confirmation and neither starts nor ends an outage.
enum class CheckOutcome { Success, Failure, NotChecked, Slow };

struct AlertDecision
{
    // The notice this outcome raises, if any.
    std::optional<NoticeKind> notice;
    // The slow warning or slow recovery this outcome raises, if any; it may
    // come with a recovery notice in `notice`.
    std::optional<NoticeKind> slowNotice;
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
    using BootNow = std::function<BootClock::time_point()>;
    // While failures are confirmed, the next check comes after this, or after
    // the interval when that is shorter.
    static constexpr std::chrono::milliseconds confirmRecheck{20000};

    explicit AlertPolicy(Clock clock = &QDateTime::currentDateTimeUtc, BootNow boot = &BootClock::now);

    // The wall clock that labels the outage's start (UTC).
    void setClock(Clock clock) { clock_ = std::move(clock); }
    // The clock that measures it; tests move it together with the wall clock
    // or apart from it.
    void setBootClock(BootNow boot) { boot_ = std::move(boot); }

    // Takes the outcome of a check that has just ended.
    AlertDecision onOutcome(CheckOutcome outcome, const AlertSettings &settings);
    AlertDecision onOutcome(bool ok, const AlertSettings &settings)
    {
        return onOutcome(ok ? CheckOutcome::Success : CheckOutcome::Failure, settings);
    }

    // Failed checks in a row, up to the last one.
    int failuresInRow() const { return failuresInRow_; }
    // Slow checks in a row, up to the last one.
    int slowInRow() const { return slowInRow_; }
    // A failure notice went out and the server has not been seen back since.
    bool outageNotified() const { return lastNotice_.has_value(); }

private:
    Clock clock_;
    BootNow boot_;
    int failuresInRow_ = 0;
    int slowInRow_ = 0;
    bool slowNotified_ = false;
    // Failures that count toward the next failure notice.
    int unconfirmed_ = 0;
    // The first failed check of the run of failures: its wall time for the
    // text, its boot time for the length.
    QDateTime downSince_;
    BootClock::time_point downSinceBoot_{};
    // When the last failure notice or reminder went out, while notified.
    std::optional<BootClock::time_point> lastNotice_;
};
