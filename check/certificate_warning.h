#pragma once
// CertificateWarning: decides, after each successful check over TLS, whether
// the user should hear that the server's certificate expires soon: when it
// expires within the set number of days (0 turns the warning off), and at
// most once per calendar day, so a check every 10 s does not repeat it.
// The warning is advice: it is no failure, raises no "Error" flag and never
// stops the checking; the window shows it and mails it.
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
    explicit CertificateWarning(Clock now = &QDateTime::currentDateTime);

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
    int days_ = kDefaultDays;
    QDate lastWarned_; // the local calendar day of the last warning
};
