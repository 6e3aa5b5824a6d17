#pragma once
// What TrayIcon needs of the desktop's notification area, kept behind a small
// interface so the icon's behaviour can be driven and checked without a
// desktop. QtTrayShell is the real one; tests script their own.
#include <QObject>
#include <QPoint>
#include <QString>
#include <QSystemTrayIcon>

class QIcon;
class QMenu;

// One balloon as the shell receives it, already cut to the shell's limits.
struct BalloonRequest
{
    QString title;
    QString text;
    QSystemTrayIcon::MessageIcon icon = QSystemTrayIcon::NoIcon;
    int timeoutMs = 0;
    // What the balloon is about (a monitor's id), or empty. Where balloons
    // are desktop notifications, each source has its own, which only its
    // next balloon replaces.
    QString source;

    friend bool operator==(const BalloonRequest &, const BalloonRequest &) = default;
};

class TrayShell : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    // Whether a notification area is running right now.
    virtual bool trayAvailable() const = 0;

    // Each request answers whether the shell took it.
    virtual bool addIcon(const QIcon &icon) = 0;
    virtual bool removeIcon() = 0;
    virtual bool withdrawBalloon() = 0;
    virtual bool showBalloon(const BalloonRequest &balloon) = 0;
    // The picture and the tooltip of the icon, shown or not.
    virtual void setIcon(const QIcon &icon) = 0;
    virtual void setToolTip(const QString &text) = 0;

    // The icon's menu, for shells that show it themselves (a StatusNotifier
    // host draws the menu it reads over D-Bus). Others leave it to
    // rightPressed.
    virtual void setMenu(QMenu *menu) { Q_UNUSED(menu); }

signals:
    // The mouse on the icon, as raw as the platform reports it. The second
    // press of a double-click arrives as leftDoubleClicked, not leftPressed.
    void leftPressed();
    void leftReleased();
    void leftDoubleClicked();
    void rightPressed(const QPoint &globalPos);
};
