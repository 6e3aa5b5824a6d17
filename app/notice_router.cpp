#include "app/notice_router.h"

#include "settings/monitor_ids.h"
#include "tray/tray_icon.h"

using corvane::BalloonIcon;
using corvane::monitorIdKey;

namespace {
// How long a balloon shows, in seconds.
constexpr quint8 balloonSeconds = 60;
} // namespace

const NoticeStyle &noticeStyle(NoticeKind kind)
{
    using corvane::noticeTitle;
    static const NoticeStyle failure{noticeTitle(NoticeKind::Failure), BalloonIcon::Info, true, false};
    static const NoticeStyle recovery{noticeTitle(NoticeKind::Recovery), BalloonIcon::Info, false, true};
    // Advice, not a failure: no flag.
    static const NoticeStyle warning{noticeTitle(NoticeKind::CertificateWarning), BalloonIcon::Warning, false, false};
    // Slow is still up: its end touches no flag that a failure raised.
    static const NoticeStyle slowOver{noticeTitle(NoticeKind::SlowRecovery), BalloonIcon::Info, false, false};
    switch (kind) {
    case NoticeKind::Failure:
    case NoticeKind::Reminder:
        return failure;
    case NoticeKind::Recovery:
        return recovery;
    case NoticeKind::CertificateWarning:
    case NoticeKind::SlowWarning:
        return warning;
    case NoticeKind::SlowRecovery:
        return slowOver;
    }
    return failure;
}

NoticeRouter::NoticeRouter(TrayIcon &tray, Mail mail, QObject *parent)
    : QObject(parent)
    , tray_(tray)
    , mail_(std::move(mail))
{
}

QString NoticeRouter::balloonText(const QString &name, bool several, const Notice &notice)
{
    return several ? name + u'\n' + notice.text : notice.text;
}

void NoticeRouter::route(const QString &id, const QString &name, bool several, const Notice &notice)
{
    const NoticeStyle &style = noticeStyle(notice.kind);
    const bool shown = tray_.IconVisible()
        && tray_.ShowBalloon(style.title, balloonText(name, several, notice), style.icon, balloonSeconds, id);
    // A balloon the shell refuses would leave no trace; the flag then goes
    // up too, for the user to see when the window comes back.
    if (style.raisesFlag && !shown)
        setFlagged(id, true);
    if (style.lowersFlag)
        setFlagged(id, false);
    // Queued, not waited for: the check ends now and the next one may come
    // while the mail server is still being slow.
    if (mailEnabled_ && mail_)
        mail_(id, notice);
}

void NoticeRouter::clearFlag(const QString &id)
{
    setFlagged(id, false);
}

void NoticeRouter::setFlagged(const QString &id, bool flagged)
{
    const bool wasUp = flagUp();
    if (flagged)
        flagged_.insert(monitorIdKey(id));
    else
        flagged_.remove(monitorIdKey(id));
    if (flagUp() != wasUp)
        Q_EMIT flagChanged(flagUp());
}
