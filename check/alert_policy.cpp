/*
 * Carries out the policy's state machine for one outcome at a time. Slow-run tracking is updated
 * first, then a success or slow check closes any outage, and only failures reach the confirm,
 * notice and reminder steps. Each call returns a fresh AlertDecision, and state persists only in
 * the members.
 */
#include "check/alert_policy.h"

#include <algorithm>

namespace {
qint64 msBetween(BootClock::time_point from, BootClock::time_point to)
{
    // The difference is signed; a negative outage length is clamped to zero where it is reported.
    return std::chrono::duration_cast<std::chrono::milliseconds>(to - from).count();
}
} // namespace

AlertPolicy::AlertPolicy(Clock clock, BootNow boot)
    : clock_(std::move(clock))
    , boot_(std::move(boot))
{
}

AlertDecision AlertPolicy::onOutcome(CheckOutcome outcome, const AlertSettings &settings)
{
    AlertDecision decision;
    if (outcome == CheckOutcome::NotChecked) {
        // Nothing was learnt of the server. A confirmation under way still
        // wants its answer soon; everything else waits for the schedule.
        if (unconfirmed_ > 0 && !lastNotice_)
            decision.recheckAfter = std::min(confirmRecheck, settings.interval);
        return decision;
    }
    const BootClock::time_point real = boot_();
    if (outcome == CheckOutcome::Slow) {
        ++slowInRow_;
        // A setting below 1 counts as 1, so 0 warns at the first slow check.
        if (!slowNotified_ && slowInRow_ >= std::max(1, settings.failuresBeforeNotice)) {
            decision.slowNotice = NoticeKind::SlowWarning;
            slowNotified_ = true;
        }
    } else if (outcome == CheckOutcome::Success) {
        if (slowNotified_ && settings.noticeOnRecovery)
            decision.slowNotice = NoticeKind::SlowRecovery;
        slowInRow_ = 0;
        slowNotified_ = false;
    } else {
        slowInRow_ = 0;
        slowNotified_ = false;
    }
    // A slow check counts as up, so it ends an outage and can raise a recovery notice alongside
    // the slow warning.
    if (outcome == CheckOutcome::Success || outcome == CheckOutcome::Slow) {
        if (lastNotice_ && settings.noticeOnRecovery) {
            decision.notice = NoticeKind::Recovery;
            decision.downSince = downSince_;
            decision.downForMs = std::max<qint64>(0, msBetween(downSinceBoot_, real));
        }
        failuresInRow_ = 0;
        unconfirmed_ = 0;
        downSince_ = QDateTime();
        lastNotice_.reset();
        return decision;
    }

    // Only the first failure of a run stamps both clocks; later failures keep the outage's start.
    if (failuresInRow_ == 0) {
        downSince_ = clock_();
        downSinceBoot_ = real;
    }
    ++failuresInRow_;
    if (lastNotice_ && settings.notifyEveryCheck) {
        decision.notice = NoticeKind::Failure;
        lastNotice_ = real;
        return decision;
    }
    if (lastNotice_) {
        // Multiplied in qint64 so large hour counts do not overflow int: 2 hours gives 7,200,000
        // ms.
        const qint64 remindMs = qint64(settings.remindEveryHours) * 3600 * 1000;
        // Each reminder restarts the wait from itself, not from the first notice.
        if (remindMs > 0 && msBetween(*lastNotice_, real) >= remindMs) {
            decision.notice = NoticeKind::Reminder;
            lastNotice_ = real;
        }
        return decision;
    }
    ++unconfirmed_;
    // With failuresBeforeNotice 3, the first two failures ask for a re-check after the shorter of
    // 20 s and the interval, and the third raises the notice.
    if (unconfirmed_ < std::max(1, settings.failuresBeforeNotice)) {
        decision.recheckAfter = std::min(confirmRecheck, settings.interval);
        return decision;
    }
    decision.notice = NoticeKind::Failure;
    unconfirmed_ = 0;
    // lastNotice_ stays empty here, so the next outcome starts a fresh run and no recovery notice
    // follows.
    if (settings.stopOnError) {
        // The checking stops here: this run of failures has had its say.
        decision.stopChecking = true;
    } else {
        lastNotice_ = real;
    }
    return decision;
}
