#pragma once
// Notice: what the monitor asks its front end to tell the user. The front
// end decides how (a balloon or the window's flag, and a mail); the monitor
// decides when.
#include <QDateTime>
#include <QString>

enum class NoticeKind {
    Failure,  // the server cannot be reached (after the confirming checks)
    Reminder, // it still cannot, hours after the failure notice
    Recovery, // it can again, after a failure notice
    // The server's certificate expires soon: advice, never a failure. It
    // raises no flag and never stops the checking.
    CertificateWarning,
    // Checks in a row were slow (a slow condition held): a warning, never
    // a failure. It raises no flag and never stops the checking.
    SlowWarning,
    // The checks are no longer slow, after a slow warning.
    SlowRecovery,
};

namespace corvane {

// The headline a notice goes under: a balloon's title, a channel's title.
inline QString noticeTitle(NoticeKind kind)
{
    switch (kind) {
    case NoticeKind::Failure:
    case NoticeKind::Reminder:
        return QStringLiteral("Corvane Error");
    case NoticeKind::Recovery:
    case NoticeKind::SlowRecovery:
        return QStringLiteral("Corvane Recovered");
    case NoticeKind::CertificateWarning:
    case NoticeKind::SlowWarning:
        return QStringLiteral("Corvane Warning");
    }
    return QStringLiteral("Corvane Error");
}

} // namespace corvane

struct Notice
{
    NoticeKind kind = NoticeKind::Failure;
    // The text the user reads, in the balloon and as the mail's body text.
    QString text;
    // "Stop on error" acts with this notice: the front end runs its
    // Start/Stop toggle once the notice is on its way.
    bool stopChecking = false;
    // For a recovery: when the outage began (the first failed check of the
    // run), and how long it lasted until the check that succeeded.
    QDateTime downSince;
    qint64 downForMs = 0;
};
