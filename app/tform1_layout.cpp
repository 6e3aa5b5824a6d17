// The window's controls: where each one sits, what it says and how it
// looks, and the order the Tab key visits them in. The handlers are in
// tform1.cpp.
#include "app/tform1.h"

#include "app/notice_router.h"
#include "app/notify_button.h"
#include "app/spin_edit.h"
#include "app/window_placement.h"
#include "check/monitor_set.h"
#include "check/probe_address.h"
#include "tray/tray_icon.h"

#include <QAction>
#include <QCheckBox>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProxyStyle>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QSpinBox>
#include <QTableView>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

using corvane::schemeLabelFor;

namespace {
constexpr int clientWidth = 469;
// The monitor list beside the controls: its width at first, and the least it
// narrows to before the window scrolls instead.
constexpr int listWidth = 520;
constexpr int narrowestList = 300;
// The original groups end at 372; the alert and status band lies below.
constexpr int bandTop = 372;
constexpr int clientHeight = 643;
// The Alerts band's last rows, below the ones the band is built with: the
// two boxes, then the conditions.
constexpr int alertsLastRow = 24;
constexpr int conditionsRowTop = 96;
constexpr int conditionsRow = 28;
constexpr QPoint firstPosition(280, 130);

// The password box shows every character as "+".
class PlusPasswordStyle : public QProxyStyle
{
public:
    int styleHint(StyleHint hint, const QStyleOption *option, const QWidget *widget,
                  QStyleHintReturn *returnData) const override
    {
        if (hint == SH_LineEdit_PasswordCharacter)
            return '+';
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};

// The controls at their fixed places on the left, the list taking the rest
// of the width and the whole height. Placed by hand: a layout would squeeze
// the fixed pane when the window is narrower than both.
class SidePanes : public QWidget
{
public:
    void setPanes(QWidget *left, QWidget *right)
    {
        left_ = left;
        right_ = right;
        left_->move(0, 0);
    }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QWidget::resizeEvent(event);
        if (right_)
            right_->setGeometry(left_->width(), 0, std::max(0, width() - left_->width()), height());
    }

private:
    QWidget *left_ = nullptr;
    QWidget *right_ = nullptr;
};

template <typename W> W *place(W *widget, int left, int top, int width = -1, int height = -1)
{
    if (width < 0)
        widget->adjustSize();
    widget->setGeometry(left, top, width < 0 ? widget->width() : width, height < 0 ? widget->height() : height);
    return widget;
}

QLabel *label(QWidget *parent, const QString &caption, int left, int top)
{
    return place(new QLabel(caption, parent), left, top);
}

QLineEdit *textBox(QWidget *parent, int left, int top, int width)
{
    return place(new QLineEdit(parent), left, top, width, 21);
}

QCheckBox *checkBox(QWidget *parent, const QString &caption, int left, int top, int width)
{
    return place(new QCheckBox(caption, parent), left, top, width, 17);
}

QPushButton *pushButton(QWidget *parent, const QString &caption, int left, int top)
{
    return place(new QPushButton(caption, parent), left, top, 75, 25);
}

QLabel *raisedPanel(QWidget *parent, int left, int top, int width, int height)
{
    auto *panel = place(new QLabel(parent), left, top, width, height);
    panel->setFrameStyle(QFrame::Panel | QFrame::Raised);
    panel->setLineWidth(1);
    panel->setAlignment(Qt::AlignCenter);
    panel->setAutoFillBackground(true);
    return panel;
}
} // namespace

void TForm1::buildControls()
{
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QStringLiteral("Corvane v1.0"));
    setWindowIcon(QIcon(QStringLiteral(":/corvane.png")));
    // A border that resizes: the list takes what the window gains, and on a
    // small screen the window shrinks and scrolls.
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint
                   | Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint);
    setBackgroundRole(QPalette::Button);
    setAutoFillBackground(true);
    // The classic 8-point dialog face, or the closest metric match we have.
    QFont font;
    font.setFamilies({QStringLiteral("MS Sans Serif"), QStringLiteral("Liberation Sans"), QStringLiteral("Arial"),
                      QStringLiteral("Nimbus Sans")});
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(11);
    setFont(font);

    // The controls keep their places in a pane of their own, the list
    // stands to their right, and both scroll when the screen is too small
    // for the window.
    controlsArea_ = new QScrollArea(this);
    controlsArea_->setFrameShape(QFrame::NoFrame);
    controlsArea_->setWidgetResizable(true);
    controlsArea_->setFocusPolicy(Qt::NoFocus);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(controlsArea_);
    auto *panes = new SidePanes;
    controlsPane_ = panes;
    controlsPane_->setBackgroundRole(QPalette::Button);
    controlsPane_->setAutoFillBackground(true);
    leftPane_ = new QWidget(controlsPane_);
    leftPane_->setFixedSize(clientWidth, clientHeight);
    listPane_ = new QWidget(controlsPane_);
    panes->setPanes(leftPane_, listPane_);
    controlsPane_->setMinimumSize(clientWidth + narrowestList, clientHeight);
    controlsArea_->setWidget(controlsPane_);

    GroupBox1 = place(new QGroupBox(QStringLiteral("Url of server image "), leftPane_), 8, 8, 453, 69);
    Label2 = label(GroupBox1, QStringLiteral("http://"), 8, 30);
    Edit1 = textBox(GroupBox1, 44, 28, 397);
    // A typed scheme ("https://", "http://", "tcp://", "tls://") is the scheme itself: the label then
    // steps aside rather than claim "http://".
    connect(Edit1, &QLineEdit::textChanged, Label2,
            [this](const QString &text) { Label2->setText(schemeLabelFor(text)); });
    Panel2 = raisedPanel(GroupBox1, 156, 8, 149, 17);
    Panel2->setText(QStringLiteral("Error"));
    {
        // A style sheet, not a palette: some styles paint labels from their
        // own palette and would lose the warning colours.
        Panel2->setStyleSheet(QStringLiteral("QLabel { background-color: yellow; color: red; border: 1px outset; "
                                             "border-color: white gray gray white; }"));
        QFont bold = font;
        bold.setBold(true);
        bold.setPixelSize(13);
        Panel2->setFont(bold);
    }
    Panel2->hide();

    GroupBox2 = place(new QGroupBox(QStringLiteral("E-mail settings "), leftPane_), 8, 84, 305, 281);
    Label1 = label(GroupBox2, QStringLiteral("Send e-mail to:"), 8, 30);
    MailTo = textBox(GroupBox2, 88, 28, 200);
    Label3 = label(GroupBox2, QStringLiteral("Smtp server:"), 8, 62);
    Server = textBox(GroupBox2, 88, 58, 200);
    Label4 = label(GroupBox2, QStringLiteral("From address:"), 8, 92);
    MailFrom = textBox(GroupBox2, 88, 88, 200);
    Label5 = label(GroupBox2, QStringLiteral("Subject:"), 8, 120);
    Subject = textBox(GroupBox2, 88, 119, 200);
    Authentication = checkBox(GroupBox2, QStringLiteral("Authentication required"), 12, 156, 133);
    Label6 = label(GroupBox2, QStringLiteral("Username:"), 8, 184);
    UserName = textBox(GroupBox2, 88, 180, 200);
    Label7 = label(GroupBox2, QStringLiteral("Password:"), 8, 212);
    Password = textBox(GroupBox2, 88, 210, 200);
    Password->setEchoMode(QLineEdit::Password);
    {
        auto *style = new PlusPasswordStyle;
        style->setParent(Password);
        Password->setStyle(style);
    }
    Button2 = pushButton(GroupBox2, QStringLiteral("Test E-mail"), 30, 244);
    cbEnable = checkBox(GroupBox2, QStringLiteral("Enable e-mail"), 192, 248, 89);

    GroupBox3 = place(new QGroupBox(QStringLiteral("system "), leftPane_), 324, 84, 137, 181);
    Label9 = label(GroupBox3, QStringLiteral("Check every:"), 8, 16);
    Panel1 = raisedPanel(GroupBox3, 17, 36, 105, 21);
    SpinEdit1 = place(new SpinEdit(GroupBox3), 12, 60, 69, 22);
    SpinEdit1->setIncrement(1);
    SpinEdit1->setValue(10);
    Label10 = label(GroupBox3, QStringLiteral("Seconds"), 84, 64);
    cbStop = checkBox(GroupBox3, QStringLiteral("Stop on error"), 12, 100, 85);
    cbMinimize = checkBox(GroupBox3, QStringLiteral("Minimize to tray"), 12, 124, 97);
    cbStart = checkBox(GroupBox3, QStringLiteral("Start minimized"), 12, 148, 97);
    SpeedButton1 = place(new QToolButton(GroupBox3), 112, 156, 21, 21);
    SpeedButton1->setText(QStringLiteral("?"));
    SpeedButton1->setFocusPolicy(Qt::NoFocus);
    SpeedButton1->setAutoRaise(true);
    {
        QFont bold = font;
        bold.setBold(true);
        SpeedButton1->setFont(bold);
    }

    Button1 = pushButton(leftPane_, QStringLiteral("Test"), 358, 284);
    btnStart = pushButton(leftPane_, QStringLiteral("Start"), 358, 328);

    for (QLabel *text : {Label1, Label2, Label3, Label4, Label5, Label6, Label7, Label9, Label10, Panel1, Panel2})
        text->setFocusPolicy(Qt::NoFocus);
    GroupBox1->setFocusPolicy(Qt::NoFocus);
    GroupBox2->setFocusPolicy(Qt::NoFocus);
    GroupBox3->setFocusPolicy(Qt::NoFocus);
    buildStatusBand(bandTop);
    notifyEveryCheckBox = checkBox(alertsGroup, QStringLiteral("Notify on every failed check"), 10, 74, 200);
    localBox = checkBox(alertsGroup, QStringLiteral("Server on this network"), 266, 74, 180);
    localBox->setObjectName(QStringLiteral("localBox"));
    localBox->setToolTip(QStringLiteral("Alarm also when this computer cannot reach the internet: the reference "
                                        "hosts are not asked about this monitor's failures."));
    buildConditionsRow(conditionsRowTop);
    alertsGroup->resize(alertsGroup->width(), alertsGroup->height() + alertsLastRow + conditionsRow);
    statusGroup->move(statusGroup->x(), statusGroup->y() + alertsLastRow + conditionsRow);
    buildMonitorList();
    applySettingRanges();
    setTabOrder();

    Timer2 = new QTimer(this);
    Timer2->setInterval(10);

    PopupMenu1 = new QMenu(this);
    RestoreCorvane1 = PopupMenu1->addAction(QStringLiteral("Restore Corvane"));
    HistoryCorvane1 = PopupMenu1->addAction(QStringLiteral("History..."));
    StartAll1 = PopupMenu1->addAction(QStringLiteral("Start all"));
    StopAll1 = PopupMenu1->addAction(QStringLiteral("Stop all"));
    ExitCorvane1 = PopupMenu1->addAction(QStringLiteral("Exit Corvane"));

    TrayIcon = new ::TrayIcon(this);
    TrayIcon->setPopupMenu(PopupMenu1);
    router_ = new NoticeRouter(
        *TrayIcon,
        [this](const QString &id, const Notice &notice) {
            if (const MonitorRunner *runner = monitors_->find(id))
                queueMailNotice(runner->settings(), notice);
        },
        this);
    buildChannels();

    setMinimumSize(200, 150);
    placeOnScreen();
}

void TForm1::placeOnScreen()
{
    const QScreen *where = screen() ? screen() : QGuiApplication::primaryScreen();
    if (!where) {
        move(firstPosition);
        return;
    }
    // Before the window is shown its frame is not known: the title bar and
    // borders of a usual window manager are taken instead.
    QSize frameExtra = frameGeometry().size() - geometry().size();
    if (frameExtra.isEmpty())
        frameExtra = QSize(8, 32);
    const WindowPlacement place = placeWindow(QSize(clientWidth + listWidth, leftPane_->height()), frameExtra,
                                              where->availableGeometry(), firstPosition, minimumSize());
    resize(place.clientSize);
    move(place.frameTopLeft);
}

QWidget *TForm1::controlsPane() const
{
    return leftPane_;
}

void TForm1::extendControls(int extra)
{
    leftPane_->setFixedHeight(leftPane_->height() + extra);
    controlsPane_->setMinimumHeight(leftPane_->height());
    placeOnScreen();
}

void TForm1::setTabOrder()
{
    const QList<QWidget *> order
        = {btnStart, Edit1, MailTo, Server, MailFrom, Subject, Authentication, UserName, Password, Button2, cbEnable,
           SpinEdit1, cbMinimize, cbStart, cbStop, Button1,
           // The band's controls come after all of the original ones.
           failuresBeforeNoticeBox, noticeOnRecoveryBox, remindEveryHoursBox, certificateWarningDaysBox,
           notifyEveryCheckBox, localBox, conditionsButton, notifyButton, historyButton,
           // Then the monitor list and its controls.
           monitorList, nameBox, addButton, removeButton, upButton, downButton, pasteButton, resumeGraceBox,
           referenceHostsBox};
    for (qsizetype i = 0; i + 1 < order.size(); ++i)
        QWidget::setTabOrder(order[i], order[i + 1]);
    btnStart->setFocus();
}
