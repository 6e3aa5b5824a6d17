#pragma once
// CertificateWarning: decides, after each successful check over TLS, whether
// the user should hear that the server's certificate expires soon: when it
// expires within the set number of days (0 turns the warning off), and at
// most once per calendar day, so a check every 10 s does not repeat it.
// The day is counted from the last warning on the boot clock, not read off
// the wall clock again: a clock set back and forth across midnight (or by a
// year) neither repeats the warning nor holds it back.
// The warning is advice: it is no failure, raises no "Error" flag and never
// stops the checking; the window shows it and mails it.
#include "system/boot_clock.h"

#include <QDate>
#include <QDateTime>
#include <QString>

#include <functional>
#include <optional>

class CertificateWarning
{
public:
    static constexpr int kDefaultDays = 14;
    static constexpr int kMaxDays = 365;

    using Clock = std::function<QDateTime()>;
    using BootNow = std::function<BootClock::time_point()>;
    explicit CertificateWarning(Clock now = &QDateTime::currentDateTime, BootNow boot = &BootClock::now);

    void setBootClock(BootNow boot) { boot_ = std::move(boot); }

    // Days before the expiry from which to warn; clamped to 0..kMaxDays.
    void setDays(int days);
    int days() const { return days_; }

    // After a successful check of `host` whose certificate expires at
    // `expiry` (invalid for plain HTTP): the warning's text when one is due
    // now, nothing otherwise.
    std::optional<QString> afterSuccess(const QString &host, const QDateTime &expiry);

    // "Corvane: the certificate of <host> expires on <date> (in <n> days)."
    static QString text(const QString &host, const QDateTime &expiry, qint64 daysLeft);

private:
    Clock now_;
    BootNow boot_;
    int days_ = kDefaultDays;
    // The last warning: the wall time it named, and when it really was.
    QDateTime lastWarned_;
    BootClock::time_point lastWarnedBoot_{};
};
