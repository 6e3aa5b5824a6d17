#include "check/alert_policy.h"

#include <algorithm>

AlertPolicy::AlertPolicy(Clock clock)
    : clock_(std::move(clock))
{
}

AlertDecision AlertPolicy::onOutcome(bool ok, const AlertSettings &settings)
{
    const QDateTime now = clock_();
    AlertDecision decision;
    if (ok) {
        if (lastNotice_ && settings.noticeOnRecovery) {
            decision.notice = NoticeKind::Recovery;
            decision.downSince = downSince_;
            decision.downForMs = downSince_.msecsTo(now);
        }
        failuresInRow_ = 0;
        unconfirmed_ = 0;
        downSince_ = QDateTime();
        lastNotice_.reset();
        return decision;
    }

    if (failuresInRow_ == 0)
        downSince_ = now;
    ++failuresInRow_;
    if (lastNotice_ && settings.notifyEveryCheck) {
        decision.notice = NoticeKind::Failure;
        lastNotice_ = now;
        return decision;
    }
    if (lastNotice_) {
        const qint64 remindMs = qint64(settings.remindEveryHours) * 3600 * 1000;
        if (remindMs > 0 && lastNotice_->msecsTo(now) >= remindMs) {
            decision.notice = NoticeKind::Reminder;
            lastNotice_ = now;
        }
        return decision;
    }
    ++unconfirmed_;
    if (unconfirmed_ < std::max(1, settings.failuresBeforeNotice)) {
        decision.recheckAfter = std::min(confirmRecheck, settings.interval);
        return decision;
    }
    decision.notice = NoticeKind::Failure;
    unconfirmed_ = 0;
    if (settings.stopOnError) {
        // The checking stops here: this run of failures has had its say.
        decision.stopChecking = true;
    } else {
        lastNotice_ = now;
    }
    return decision;
}
