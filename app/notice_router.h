#pragma once
// NoticeRouter: how a monitor's notice reaches the user. One table says, for
// each kind of notice, the balloon's title and icon and what it does to the
// window's "Error" flag; the router shows the balloon (or desktop
// notification), keeps the flag, and hands the notice to the mail.
//
// The flag is the program's, not the selected monitor's: it says that a
// failure notice found no balloon to show in (no tray, or the tray refused
// it), whichever monitor it was about, so a user coming back to the window
// sees that something went unseen. It stays up while any monitor that raised
// it has neither recovered nor been started again.
#include "check/notice.h"
#include "tray/balloon.h"

#include <QObject>
#include <QSet>
#include <QString>

#include <functional>

class TrayIcon;

// What a kind of notice looks like.
struct NoticeStyle
{
    QString title;
    corvane::BalloonIcon icon;
    // A failure: a refused balloon raises the flag.
    bool raisesFlag;
    // The server is back: its flag goes down.
    bool lowersFlag;
};

const NoticeStyle &noticeStyle(NoticeKind kind);

class NoticeRouter : public QObject
{
    Q_OBJECT
public:
    // Called for every notice while mail is enabled ("Enable e-mail"); the
    // id is the monitor's.
    using Mail = std::function<void(const QString &id, const Notice &notice)>;

    NoticeRouter(TrayIcon &tray, Mail mail, QObject *parent = nullptr);

    void setMailEnabled(bool enabled) { mailEnabled_ = enabled; }

    // `name` is the monitor's as the list shows it; it heads the balloon's
    // text when `several` monitors could have sent it.
    void route(const QString &id, const QString &name, bool several, const Notice &notice);

    // The monitor starts again or is removed: its flag goes.
    void clearFlag(const QString &id);
    bool flagUp() const { return !flagged_.isEmpty(); }

    // The balloon's text for a notice.
    static QString balloonText(const QString &name, bool several, const Notice &notice);

Q_SIGNALS:
    void flagChanged(bool up);

private:
    void setFlagged(const QString &id, bool flagged);

    TrayIcon &tray_;
    Mail mail_;
    bool mailEnabled_ = false;
    QSet<QString> flagged_; // by monitorIdKey()
};
