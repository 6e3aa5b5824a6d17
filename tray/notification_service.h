#pragma once
// Whether a desktop notification server would take a notification now: on
// Linux, whether org.freedesktop.Notifications has an owner on the session
// bus or can be started on demand. Followed by signals from the bus, never
// by a call that waits, so asking costs nothing on the GUI thread.
// Elsewhere the platform's own balloons need no server, and it is always
// available.
#include <QObject>

class NotificationService : public QObject
{
    Q_OBJECT
public:
    explicit NotificationService(QObject *parent = nullptr);

    bool available() const { return owned_ || activatable_; }

private:
    bool owned_ = false;
    bool activatable_ = false;
};
