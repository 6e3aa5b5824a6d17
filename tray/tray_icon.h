#pragma once
// The program's icon in the desktop's notification area. It exists only
// while the program sits there: a minimize with MinimizeToTray set hides the
// main window and puts the icon up; the owner takes it down on restore.
//
// The component watches the main window, so a minimize by any means (the
// title bar, the taskbar, the program itself) counts. Mouse clicks on the
// icon come out as OnClick and OnDblClick with the double-click timing of
// ClickSequence; the right button opens PopupMenu on the press.
#include "tray/balloon.h"
#include "tray/click_sequence.h"

#include <QIcon>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <memory>

class QMenu;
class QWidget;
class TrayShell;

class TrayIcon : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool MinimizeToTray READ MinimizeToTray WRITE setMinimizeToTray)
    Q_PROPERTY(bool IconVisible READ IconVisible WRITE setIconVisible)
public:
    // mainWindow owns the component. Without a shell the real notification
    // area (QSystemTrayIcon) is used.
    explicit TrayIcon(QWidget *mainWindow, std::unique_ptr<TrayShell> shell = nullptr);
    ~TrayIcon() override; // takes the icon out of the notification area

    // Decides only what the next minimize does.
    bool MinimizeToTray() const { return minimizeToTray_; }
    void setMinimizeToTray(bool on) { minimizeToTray_ = on; }

    // True exactly while the program sits in the notification area. Takes
    // the written value even when the shell refuses the request.
    bool IconVisible() const { return iconVisible_; }
    void setIconVisible(bool visible);

    // The picture in the notification area; the main window's icon unless
    // set. Changes show at once.
    void setIcon(const QIcon &icon);
    // The tooltip of the icon; empty for none.
    QString Hint() const { return hint_; }
    void setHint(const QString &hint);

    QMenu *PopupMenu() const;
    void setPopupMenu(QMenu *menu);

    // Brings the main window back from the tray or the taskbar to the front.
    void RestoreMainWindow();

    // Replaces the balloon showing, if any. Returns whether the shell took it.
    // Desktop notifications replace only the last one of the same source.
    bool ShowBalloon(const QString &Title, const QString &Text, corvane::BalloonIcon IconKind, quint8 TimeoutSeconds,
                     const QString &source = QString());

    // The double-click time; the system's unless set (tests shorten it).
    void setDoubleClickInterval(int ms) { doubleClickInterval_ = ms; }
    int doubleClickInterval() const;

    // Swaps the notification area, e.g. for a scripted one in window tests.
    // Only while the icon is down.
    void setShell(std::unique_ptr<TrayShell> shell);
    TrayShell *shell() const { return shell_.get(); }

signals:
    void OnClick();
    void OnDblClick();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void connectShell();
    void apply(const ClickStep &step);
    void openPopupMenu(const QPoint &globalPos);
    void minimizeToTrayStep();
    void HideMainWindow();

    QPointer<QWidget> mainWindow_;
    std::unique_ptr<TrayShell> shell_;
    QPointer<QMenu> popupMenu_;
    bool minimizeToTray_ = false;
    bool iconVisible_ = false;
    QIcon icon_;
    QString hint_;
    ClickSequence clicks_;
    QTimer doubleClickWait_;
    int doubleClickInterval_ = -1;
};
