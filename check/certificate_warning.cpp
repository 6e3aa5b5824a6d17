/*
 * Implements the warning's two tests in order. It first checks that the expiry lies within the set
 * window; then it checks that a new local day has begun since the last warning, measured by adding
 * the boot-clock time that really passed to the last warning's wall time. Only a warning that is
 * actually given updates both stamps.
 */
#include "check/certificate_warning.h"

#include <algorithm>

CertificateWarning::CertificateWarning(Clock now, BootNow boot)
    : now_(std::move(now))
    , boot_(std::move(boot))
{
}

void CertificateWarning::setDays(int days)
{
    // setDays(400) gives 365; a negative value gives 0, which turns the warning off.
    days_ = std::clamp(days, 0, kMaxDays);
}

std::optional<QString> CertificateWarning::afterSuccess(const QString &host, const QDateTime &expiry)
{
    if (days_ == 0 || !expiry.isValid())
        return std::nullopt;
    const QDateTime now = now_();
    const qint64 secondsLeft = now.secsTo(expiry);
    // A certificate already expired fails its check; a clock that disagrees
    // with the server is no reason for a warning.
    if (secondsLeft < 0 || secondsLeft > qint64(days_) * 86400)
        return std::nullopt;
    const BootClock::time_point real = boot_();
    if (lastWarned_.isValid()) {
        // Today as the last warning's day plus the time that really passed.
        const qint64 passedMs = std::chrono::duration_cast<std::chrono::milliseconds>(real - lastWarnedBoot_).count();
        // If the last warning was at 23:00 local time and two hours really passed, today is the
        // next date and a new warning is due, even if the wall clock was set back meanwhile.
        const QDate today = lastWarned_.addMSecs(std::max<qint64>(0, passedMs)).toLocalTime().date();
        if (today <= lastWarned_.toLocalTime().date())
            return std::nullopt;
    }
    lastWarned_ = now;
    lastWarnedBoot_ = real;
    // Integer division rounds down: 13.9 days left reads as 13, and anything under a day reads as
    // 0, which the text words "within a day".
    return text(host, expiry, secondsLeft / 86400);
}

QString CertificateWarning::text(const QString &host, const QDateTime &expiry, qint64 daysLeft)
{
    // The date is shown in UTC whatever the zone of the clock that was passed in.
    const QString date = expiry.toUTC().toString(QStringLiteral("yyyy-MM-dd"));
    const QString when = daysLeft == 0 ? QStringLiteral("within a day")
        : daysLeft == 1                ? QStringLiteral("in 1 day")
                                       : QStringLiteral("in %1 days").arg(daysLeft);
    return QStringLiteral("Corvane: the certificate of %1 expires on %2 (%3).").arg(host, date, when);
}
