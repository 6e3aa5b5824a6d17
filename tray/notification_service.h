#pragma once
// Desktop notifications (org.freedesktop.Notifications), which is what a
// balloon is on a Linux desktop with a StatusNotifier tray.
//
// Whether a server would take a notification now is followed by signals
// from the session bus (an owner, or a service the bus starts on demand),
// never by a call that waits, so asking costs nothing on the GUI thread.
// Notifications go out the same way. A new one replaces the one this
// program showed last for the same source (a monitor), as a new balloon
// replaces the old; two sources never replace each other's (the replacement
// is the withdrawal: a notice stays until the server or the user closes
// it, so a failure is not lost when the window comes back), and the text is
// escaped where the server reads markup: a failure text quotes what a web
// server said, and that must show as written.
//
// Elsewhere the platform's own balloons need no server: available() is
// always true and show() sends nothing.
#include <QHash>
#include <QObject>
#include <QSystemTrayIcon>

class NotificationService : public QObject
{
    Q_OBJECT
public:
    explicit NotificationService(QObject *parent = nullptr);

    bool available() const { return owned_ || activatable_; }

    // Sends one notification; false when no server would take it. It
    // replaces the last one shown for `source`.
    bool show(const QString &title, const QString &text, QSystemTrayIcon::MessageIcon icon, int timeoutMs,
              const QString &source = QString());

private:
    void askCapabilities();

    bool owned_ = false;
    bool activatable_ = false;
    bool capabilitiesKnown_ = false;
    bool markup_ = false; // the server reads markup in the body
    struct Shown
    {
        quint32 id = 0;   // the server's id of the notification shown last
        quint64 sent = 0; // the show that is to set it, so a late id never stands for a newer one
    };
    // By source. One entry per monitor that has had a notice this run: the
    // program holds at most a few thousand monitors.
    QHash<QString, Shown> shown_;
    quint64 showsSent_ = 0;
};
