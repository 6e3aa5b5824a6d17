/*
 * Connects the main window to a TrayShell. A filter on the window turns a minimize into a queued
 * step that hides the window and puts the icon up. The shell's raw mouse signals go through
 * ClickSequence, and each step it returns may restart a single-shot timer and emit OnClick or
 * OnDblClick. The icon, hint and menu are kept here, so a shell swapped in while the icon is down
 * shows them again.
 */
#include "tray/tray_icon.h"

#include "tray/qt_tray_shell.h"

#include <QApplication>
#include <QEvent>
#include <QMenu>
#include <QWidget>
#include <QWindowStateChangeEvent>

using corvane::BalloonIcon;
using corvane::makeBalloon;

TrayIcon::TrayIcon(QWidget *mainWindow, std::unique_ptr<TrayShell> shell)
    : QObject(mainWindow)
    , mainWindow_(mainWindow)
    , shell_(shell ? std::move(shell) : std::make_unique<QtTrayShell>())
{
    doubleClickWait_.setSingleShot(true);
    // When no second press comes in time, waitEnded decides what the pending press becomes.
    connect(&doubleClickWait_, &QTimer::timeout, this, [this] { apply(clicks_.waitEnded()); });
    connectShell();
    mainWindow->installEventFilter(this);
}

TrayIcon::~TrayIcon()
{
    if (iconVisible_)
        shell_->removeIcon();
}

void TrayIcon::setShell(std::unique_ptr<TrayShell> shell)
{
    // The assignment destroys the old shell, and its connections go with it, so a visible icon
    // would be lost without being taken down.
    Q_ASSERT(!iconVisible_);
    shell_ = std::move(shell);
    connectShell();
    // The new shell shows what the old one did.
    if (!icon_.isNull())
        shell_->setIcon(icon_);
    shell_->setToolTip(hint_);
}

void TrayIcon::connectShell()
{
    connect(shell_.get(), &TrayShell::leftPressed, this, [this] { apply(clicks_.press()); });
    connect(shell_.get(), &TrayShell::leftReleased, this, [this] { apply(clicks_.release()); });
    connect(shell_.get(), &TrayShell::leftDoubleClicked, this, [this] { apply(clicks_.doubleClick()); });
    connect(shell_.get(), &TrayShell::rightPressed, this, &TrayIcon::openPopupMenu);
    shell_->setMenu(popupMenu_);
}

int TrayIcon::doubleClickInterval() const
{
    // Only a negative value counts as unset, so -1 gives the system interval and 0 is kept as 0.
    return doubleClickInterval_ >= 0 ? doubleClickInterval_ : QApplication::doubleClickInterval();
}

void TrayIcon::apply(const ClickStep &step)
{
    if (step.restartWait)
        doubleClickWait_.start(doubleClickInterval());
    if (step.click)
        emit OnClick();
    if (step.doubleClick)
        emit OnDblClick();
}

QMenu *TrayIcon::PopupMenu() const
{
    return popupMenu_;
}

void TrayIcon::setPopupMenu(QMenu *menu)
{
    popupMenu_ = menu;
    shell_->setMenu(menu);
}

void TrayIcon::openPopupMenu(const QPoint &globalPos)
{
    if (!popupMenu_)
        return;
    popupMenu_->popup(globalPos);
    popupMenu_->activateWindow();
}

void TrayIcon::setIcon(const QIcon &icon)
{
    icon_ = icon;
    shell_->setIcon(icon);
}

void TrayIcon::setHint(const QString &hint)
{
    hint_ = hint;
    shell_->setToolTip(hint);
}

void TrayIcon::setIconVisible(bool visible)
{
    // The flag follows the request even when the shell refuses it: the
    // program then still knows where it means to be.
    iconVisible_ = visible;
    if (visible) {
        // The icon falls back in order: the set icon, then the main window's, then the
        // application's once the window is gone.
        shell_->addIcon(!icon_.isNull() ? icon_ : mainWindow_ ? mainWindow_->windowIcon() : QApplication::windowIcon());
    } else {
        // Stopping the wait and resetting the sequence keeps a pending press from firing OnClick
        // after the icon is down. It also lets the next icon start fresh.
        doubleClickWait_.stop();
        clicks_ = {};
        shell_->removeIcon();
    }
}

void TrayIcon::RestoreMainWindow()
{
    if (!mainWindow_)
        return;
    mainWindow_->setWindowState(mainWindow_->windowState() & ~Qt::WindowMinimized);
    mainWindow_->show();
    mainWindow_->raise();
    mainWindow_->activateWindow();
}

bool TrayIcon::ShowBalloon(const QString &Title, const QString &Text, BalloonIcon IconKind, quint8 TimeoutSeconds,
                           const QString &source)
{
    // The old balloon comes down even when the shell refuses the new one; the result of the
    // withdrawal is ignored.
    shell_->withdrawBalloon();
    BalloonRequest balloon = makeBalloon(Title, Text, IconKind, TimeoutSeconds);
    balloon.source = source;
    return shell_->showBalloon(balloon);
}

bool TrayIcon::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == mainWindow_ && event->type() == QEvent::WindowStateChange) {
        const auto *change = static_cast<QWindowStateChangeEvent *>(event);
        // Only a change from not minimized to minimized counts, so repeated state changes while
        // minimized queue nothing.
        const bool wasMinimized = change->oldState() & Qt::WindowMinimized;
        const bool isMinimized = mainWindow_->windowState() & Qt::WindowMinimized;
        // Queued, so the ordinary minimize completes before the window
        // leaves the taskbar.
        if (!wasMinimized && isMinimized && minimizeToTray_)
            QMetaObject::invokeMethod(this, &TrayIcon::minimizeToTrayStep, Qt::QueuedConnection);
    }
    return QObject::eventFilter(watched, event);
}

void TrayIcon::minimizeToTrayStep()
{
    // The state is checked again because the step runs later, from the event queue.
    if (!mainWindow_ || !(mainWindow_->windowState() & Qt::WindowMinimized))
        return; // restored before the step came round
    // Without a notification area a hidden window could never be reached
    // again, and balloons would go nowhere: stay an ordinary minimize.
    if (!shell_->trayAvailable())
        return;
    HideMainWindow();
    setIconVisible(true);
}

void TrayIcon::HideMainWindow()
{
    // A hidden window has no taskbar button either.
    mainWindow_->hide();
}
