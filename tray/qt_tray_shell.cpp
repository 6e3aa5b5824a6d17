#include "tray/qt_tray_shell.h"

#include "tray/notification_service.h"

#include <QApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QMenu>
#include <QMouseEvent>
#include <QWidget>

namespace {
// Qt names the window it embeds into an X11 tray like this.
const QString embeddedIconName = QStringLiteral("QSystemTrayIconSys");

bool onX11()
{
    return QGuiApplication::platformName() == QLatin1String("xcb");
}
} // namespace

QtTrayShell::QtTrayShell(QObject *parent)
    : TrayShell(parent)
{
    connect(&icon_, &QSystemTrayIcon::activated, this, &QtTrayShell::onActivated);
    notifications_ = new NotificationService(this);
}

QtTrayShell::~QtTrayShell()
{
    removeIcon();
}

bool QtTrayShell::trayAvailable() const
{
    return QSystemTrayIcon::isSystemTrayAvailable();
}

bool QtTrayShell::addIcon(const QIcon &icon)
{
    const bool available = trayAvailable();
    icon_.setIcon(icon);
    // On X11 Qt embeds the icon as soon as a tray appears, and again into
    // every tray that starts later, but only once it has been shown; other
    // platforms without a tray have nothing to wait for.
    if (available || onX11()) {
        if (!watchingMouse_) {
            qApp->installEventFilter(this);
            watchingMouse_ = true;
        }
        icon_.show();
    }
    return available;
}

bool QtTrayShell::removeIcon()
{
    if (watchingMouse_) {
        qApp->removeEventFilter(this);
        watchingMouse_ = false;
    }
    const bool wasShown = icon_.isVisible();
    icon_.hide();
    return wasShown;
}

bool QtTrayShell::withdrawBalloon()
{
    if (!icon_.isVisible())
        return false;
        // Where Qt draws the balloon itself (an X11 tray) or hands it to the
        // shell's own balloon (Windows), an empty message takes down the one
        // showing and shows none. A desktop's notification service would show
        // an empty notice instead; there the next notice replaces the last.
#ifndef Q_OS_WIN
    if (!embeddedIcon())
        return false;
#endif
    icon_.showMessage(QString(), QString(), QSystemTrayIcon::NoIcon, 0);
    return true;
}

bool QtTrayShell::showBalloon(const BalloonRequest &balloon)
{
    if (!icon_.isVisible() || !trayAvailable() || !QSystemTrayIcon::supportsMessages())
        return false;
#if !defined(Q_OS_WIN) && !defined(Q_OS_MACOS)
    // Qt draws the balloon of an embedded X11 icon itself; everywhere else on
    // a Linux desktop a balloon is a desktop notification, which nobody may
    // receive.
    if (!embeddedIcon())
        return notifications_->show(balloon.title, balloon.text, balloon.icon, balloon.timeoutMs, balloon.source);
#endif
    icon_.showMessage(balloon.title, balloon.text, balloon.icon, balloon.timeoutMs);
    return true;
}

void QtTrayShell::setMenu(QMenu *menu)
{
    // Windows shows the menu through rightPressed, as it always has; a menu
    // set here would open a second time on the release.
#ifndef Q_OS_WIN
    icon_.setContextMenu(menu);
#else
    Q_UNUSED(menu);
#endif
}

bool QtTrayShell::isOurEmbeddedIcon(QObject *object) const
{
    auto *widget = qobject_cast<QWidget *>(object);
    if (!widget || !widget->isWindow() || widget->objectName() != embeddedIconName)
        return false;
    // Another tray icon in the same program would have a window of the same
    // name; ours is the one at our icon's place.
    return QRect(widget->mapToGlobal(QPoint(0, 0)), widget->size()) == icon_.geometry();
}

QWidget *QtTrayShell::embeddedIcon() const
{
    for (QWidget *widget : QApplication::topLevelWidgets())
        if (isOurEmbeddedIcon(widget))
            return widget;
    return nullptr;
}

bool QtTrayShell::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();
    if (type != QEvent::MouseButtonPress && type != QEvent::MouseButtonRelease && type != QEvent::MouseButtonDblClick)
        return false;
    if (!isOurEmbeddedIcon(watched))
        return false;

    const auto *mouse = static_cast<QMouseEvent *>(event);
    if (mouse->button() == Qt::LeftButton) {
        if (type == QEvent::MouseButtonPress)
            emit leftPressed();
        else if (type == QEvent::MouseButtonRelease)
            emit leftReleased();
        else
            emit leftDoubleClicked();
    } else if (mouse->button() == Qt::RightButton && type == QEvent::MouseButtonPress) {
        emit rightPressed(mouse->globalPosition().toPoint());
    }
    // Consumed: Qt would otherwise report the same press once more as an
    // activation.
    return true;
}

void QtTrayShell::onActivated(QSystemTrayIcon::ActivationReason reason)
{
    switch (reason) {
    case QSystemTrayIcon::Trigger:
        emit leftPressed();
        emit leftReleased();
        break;
    case QSystemTrayIcon::DoubleClick:
        emit leftDoubleClicked();
        break;
    case QSystemTrayIcon::Context:
        emit rightPressed(QCursor::pos());
        break;
    case QSystemTrayIcon::MiddleClick:
    case QSystemTrayIcon::Unknown:
        break;
    }
}
