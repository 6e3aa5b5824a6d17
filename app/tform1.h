#pragma once
// The main window. It owns every control and component, and every setting
// and every piece of run-time state lives in those controls; the handlers
// below read them at the moment they act.
#include "app/status_texts.h"
#include "settings/settings_file.h"
#include <QPointer>

#include <QWidget>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class History;
class HistoryWindow;
class HttpProbeClient;
class MailNotifier;
struct MailOutcome;
class Monitor;
class NetworkThread;
struct CheckResult;
struct Notice;
class QAction;
class QCheckBox;
class QCloseEvent;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QMessageBox;
class QPushButton;
class QSpinBox;
class QTimer;
class QToolButton;
class SettingsStore;
class SpinEdit;
class StatusLine;
struct SaveOutcome;
struct StoredSettings;
class TrayIcon;

class TForm1 : public QWidget
{
    Q_OBJECT
public:
    // settingsPath overrides where the settings file lies (tests); empty
    // means where settingsLocation() puts it.
    explicit TForm1(const QString &settingsPath = QString(), QWidget *parent = nullptr);
    ~TForm1() override;

    const QString &settingsPath() const { return settingsPath_; }

    // Controls, named as the rest of the program knows them.
    QGroupBox *GroupBox1;
    QLabel *Label2;
    QLineEdit *Edit1;
    QLabel *Panel2;
    QGroupBox *GroupBox2;
    QLabel *Label1;
    QLineEdit *MailTo;
    QLabel *Label3;
    QLineEdit *Server;
    QLabel *Label4;
    QLineEdit *MailFrom;
    QLabel *Label5;
    QLineEdit *Subject;
    QCheckBox *Authentication;
    QLabel *Label6;
    QLineEdit *UserName;
    QLabel *Label7;
    QLineEdit *Password;
    QPushButton *Button2;
    QCheckBox *cbEnable;
    QGroupBox *GroupBox3;
    QLabel *Label9;
    QLabel *Panel1;
    SpinEdit *SpinEdit1;
    QLabel *Label10;
    QCheckBox *cbStop;
    QCheckBox *cbMinimize;
    QCheckBox *cbStart;
    QToolButton *SpeedButton1;
    QPushButton *Button1;
    QPushButton *btnStart;
    // Opens the History window, from the status band.
    QPushButton *historyButton = nullptr;

    // The band below: the alert settings, then the status at a glance. Its
    // controls come after the ones above in the tab order.
    QGroupBox *alertsGroup;
    QSpinBox *failuresBeforeNoticeBox;
    QSpinBox *remindEveryHoursBox;
    QCheckBox *noticeOnRecoveryBox;
    QSpinBox *certificateWarningDaysBox;
    QCheckBox *notifyEveryCheckBox;
    QGroupBox *statusGroup;
    StatusLine *lastCheckText;
    StatusLine *failuresInRowText;
    StatusLine *uptimeText;
    StatusLine *lastMailText;
    // The last certificate warning, until the server shows another certificate.
    StatusLine *certificateText;

    // Components without a face of their own.
    QTimer *Timer1;
    QTimer *Timer2;
    QMenu *PopupMenu1;
    QAction *RestoreCorvane1;
    QAction *ExitCorvane1;
    // Opens the History window, from the tray menu.
    QAction *HistoryCorvane1 = nullptr;
    ::TrayIcon *TrayIcon;
    // The monitor's client: every check's download goes through it.
    HttpProbeClient *IdHTTP1;
    MailNotifier *SMTP;

public slots:
    void FormCreate();
    void SpeedButton1Click();
    void SpinEdit1Change();
    void btnStartClick();
    void Timer1Timer();
    void Button2Click();
    void ExitCorvane1Click();
    void TrayIconDblClick();
    void Timer2Timer();
    void cbMinimizeClick();

public:
    // Sends one mail notice with the mail settings as they stand now. Notices
    // go out one at a time; `done` runs once this one is over, delivered or
    // not (nobody is told which).
    void SendMail(const QString &text, std::function<void()> done = {});
    // Tests of the window: this port whatever the Smtp server box says.
    void setSmtpPortForTesting(quint16 port) { smtpPort_ = port; }
    MailNotifier *mailNotifier() const { return SMTP; }

    // Runs the checks; the window hands it the URL text and presents what
    // it reports.
    Monitor &monitor() const { return *monitor_; }
    // Whether a check (its download, or the handing on of its notice) is
    // under way.
    bool checkUnderWay() const;
    // Closed and saved, out of sight while its last notices go out: no
    // longer checking, and ending as soon as they are over.
    bool closingDown() const { return waitingForMail_; }
    // Runs the sooner check while a failure is being confirmed.
    const QTimer *confirmTimer() const { return recheckTimer_; }

    // Log-off or shut-down: the session wants an answer before it ends the
    // program, so the save is waited for here (at most `limit`). Returns
    // whether everything was kept; otherwise the error boxes are up and the
    // program should not agree to end.
    bool saveBeforeSessionEnd(int limitMs = 10000);
    // Then the notices still queued or under way are given what is left of
    // the mail's time at exit (mailExitBudget), and no more.
    void waitForMailBeforeSessionEnd();

    // At a close, a signal or a log-off, the notices still to go get this
    // long in all; what is not delivered by then is named on standard error
    // and given up. Tests shorten it.
    static constexpr std::chrono::milliseconds mailExitBudget{15000};
    void setMailExitBudgetForTesting(std::chrono::milliseconds budget) { mailExitBudget_ = budget; }

    // Told to end from outside (SIGTERM and the like): one save and no box,
    // as nobody may be there to answer one. Once everything is kept, the
    // window closes as usual; otherwise `failed` gets the error texts and
    // the window stays as it is.
    void closeUnattended(std::function<void(const QStringList &errors)> failed);

signals:
    // A check has run to its end, scratch file deleted.
    void checkFinished();
    // The close went through with the settings saved. The main window's
    // close ends the program, also when it sits hidden in the tray and so is
    // no "last visible window".
    void closed();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void buildControls();
    void wireHandlers();
    void setTabOrder();
    bool FormCloseQuery();
    void loadSettings();
    // Gives each number box the range of its setting.
    void applySettingRanges();
    StoredSettings settingsFromControls() const;
    void showSaveError(const QString &message);
    void saveAnswered(const SaveOutcome &outcome);
    void askToCloseWithoutPassword(const SaveOutcome &outcome);
    void failureNotice(const QString &message);
    void endCheck();
    void sendMailNotice(const QString &text, std::function<void(const MailOutcome &)> done);
    void presentNotice(const Notice &notice);
    void presentResult(const CheckResult &result);
    void buildStatusBand(int top);
    void showStatus();
    void showHistory();
    // The window goes out of sight and the checks stop while the notices
    // still to go are delivered; the mail's time at exit starts.
    void startWaitingForMail();
    void giveUpOnMail();

    QString settingsPath_;
    // Outlives the clients that use it: the destructor lets them go first.
    std::unique_ptr<NetworkThread> network_;
    // Made after the network thread and let go before it.
    std::unique_ptr<Monitor> monitor_;
    // Every finished check is kept; the window opens on demand.
    std::unique_ptr<History> history_;
    QPointer<HistoryWindow> historyWindow_;
    QString historyProblem_;
    // As loaded: settings without a control of their own are saved unchanged.
    StoredSettings loaded_;
    // While a failure is being confirmed, the next check comes sooner.
    QTimer *recheckTimer_ = nullptr;
    // The last mail notice's outcome, for the status.
    std::optional<MailOutcome> lastMail_;
    // Which picture the tray icon shows; none set yet at first.
    std::optional<bool> trayShowsFailure_;
    // "Test E-mail" notices asked for and not yet over: the button stays
    // disabled until the last of them ends.
    int testMailsPending_ = 0;
    quint16 smtpPort_ = 0; // 0: the port the Smtp server box names
    // Closed with notices still to go: hidden until they are over.
    bool waitingForMail_ = false;
    std::chrono::milliseconds mailExitBudget_ = mailExitBudget;
    QTimer *mailExitTimer_ = nullptr;
    std::unique_ptr<SettingsStore> settingsStore_;
    // A save is under way: further close requests wait for its answer.
    bool saving_ = false;
    // The settings are saved: the next close request goes through.
    bool closeApproved_ = false;
    // Set while a close asked for from outside waits for its save.
    std::function<void(const QStringList &errors)> unattendedFailed_;
    // Open while the user decides whether to close without the password.
    QPointer<QMessageBox> passwordBox_;
};
