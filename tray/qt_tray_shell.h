#pragma once
// The real notification area, through QSystemTrayIcon.
//
// QSystemTrayIcon reports a left press and a double-click but no release.
// On X11 the icon is a small window embedded in the tray, and its raw mouse
// events are read here before Qt turns them into activations, so the click
// timing sees real presses and releases. Elsewhere (a D-Bus tray, Windows)
// only activations exist: a "trigger" is a whole click, press and release.
//
// On a D-Bus tray (StatusNotifierItem) the host draws the icon's menu from
// what Qt exports, and a balloon is a desktop notification: it counts as
// refused when no notification server runs.
#include "tray/tray_shell.h"

#include <QSystemTrayIcon>

class NotificationService;
class QWidget;

class QtTrayShell : public TrayShell
{
    Q_OBJECT
public:
    explicit QtTrayShell(QObject *parent = nullptr);
    ~QtTrayShell() override;

    bool trayAvailable() const override;
    bool addIcon(const QIcon &icon) override;
    bool removeIcon() override;
    bool withdrawBalloon() override;
    bool showBalloon(const BalloonRequest &balloon) override;
    void setMenu(QMenu *menu) override;
    void setIcon(const QIcon &icon) override { icon_.setIcon(icon); }
    void setToolTip(const QString &text) override { icon_.setToolTip(text); }

    // Where the icon sits on screen; empty while it is not embedded.
    QRect iconGeometry() const { return icon_.geometry(); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void onActivated(QSystemTrayIcon::ActivationReason reason);
    bool isOurEmbeddedIcon(QObject *object) const;
    QWidget *embeddedIcon() const; // our window in an X11 tray, if any

    QSystemTrayIcon icon_;
    bool watchingMouse_ = false;
    // Where balloons become desktop notifications: whether anyone takes them.
    NotificationService *notifications_ = nullptr;
};
