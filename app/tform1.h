#pragma once
// The main window. It presents the monitors (check/monitor_set.h) and edits
// the selected one with the controls; the monitors own their timers and
// running state, and the notice router decides how a notice is shown. The
// mail group and the tray's settings are the program's.
#include "app/status_texts.h"
#include "channels/channel_notice.h"
#include "settings/settings_file.h"
#include <QPointer>

#include <QWidget>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class ChannelDispatcher;
class ChannelStore;
class ChannelsWindow;
class ConditionsDialog;
class History;
class HistoryWindow;
class HttpProbeClient;
class MailNotifier;
class MetricsEndpoint;
struct MailOutcome;
class Monitor;
class MonitorListModel;
class MonitorRunner;
class MonitorSet;
class MonitorSummaries;
struct MonitorSettings;
class NetworkThread;
class NoticeRouter;
class NotifyButton;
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
class QScrollArea;
class QSpinBox;
class QTableView;
class QTimer;
class QToolButton;
class SettingsStore;
class SpinEdit;
class StatusLine;
struct SaveOutcome;
struct StoredSettings;
class ThisComputerWatch;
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

    // Where the original controls sit; a row added below them (Start at
    // login) goes here, after extendControls() has made room for it.
    QWidget *controlsPane() const;
    void extendControls(int extra);
    // Scrolls the controls and the list when the screen is too small.
    QScrollArea *scrollArea() const { return controlsArea_; }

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
    // Opens the Channels window, beside "Test E-mail".
    QPushButton *channelsButton = nullptr;
    // The channels' last trouble, in the status band.
    StatusLine *channelsText = nullptr;

    // The band below: the alert settings, then the status at a glance. Its
    // controls come after the ones above in the tab order.
    QGroupBox *alertsGroup;
    QSpinBox *failuresBeforeNoticeBox;
    QSpinBox *remindEveryHoursBox;
    QCheckBox *noticeOnRecoveryBox;
    QSpinBox *certificateWarningDaysBox;
    QCheckBox *notifyEveryCheckBox;
    // The monitor's server is on this network: it alarms also when this
    // computer cannot reach the internet.
    QCheckBox *localBox = nullptr;
    // Opens the selected monitor's "Conditions…" box; beside it, what they
    // are at a glance.
    QPushButton *conditionsButton = nullptr;
    StatusLine *conditionsText = nullptr;
    // Which channels the selected monitor's notices go to.
    NotifyButton *notifyButton = nullptr;
    QGroupBox *statusGroup;
    StatusLine *lastCheckText;
    StatusLine *failuresInRowText;
    StatusLine *uptimeText;
    StatusLine *lastMailText;
    // The last certificate warning, until the server shows another certificate.
    StatusLine *certificateText;

    // The monitor list, to the right of the controls above, and the
    // controls under it. They come last in the tab order.
    QTableView *monitorList = nullptr;
    QLineEdit *nameBox = nullptr;
    QPushButton *addButton = nullptr;
    QPushButton *removeButton = nullptr;
    QPushButton *upButton = nullptr;
    QPushButton *downButton = nullptr;
    QPushButton *pasteButton = nullptr;
    // The band's warning when the file lists more monitors than are read.
    QLabel *unreadMonitorsText = nullptr;
    // This computer's part in the checks, under the list: how long checks
    // wait after a wake, the reference hosts, and how the computer stands.
    QGroupBox *thisComputerGroup = nullptr;
    QSpinBox *resumeGraceBox = nullptr;
    QLineEdit *referenceHostsBox = nullptr;
    QLabel *thisComputerText = nullptr;
    // Why the metrics endpoint that the settings ask for is not open.
    QLabel *metricsText = nullptr;
    // The port the metrics endpoint listens on; 0 when it is not open.
    unsigned short metricsPort() const;

    // Components without a face of their own.
    QTimer *Timer2;
    QMenu *PopupMenu1;
    QAction *RestoreCorvane1;
    QAction *ExitCorvane1;
    // Opens the History window, from the tray menu.
    QAction *HistoryCorvane1 = nullptr;
    // Opens the Channels window, from the tray menu.
    QAction *ChannelsCorvane1 = nullptr;
    QAction *StartAll1 = nullptr;
    QAction *StopAll1 = nullptr;
    ::TrayIcon *TrayIcon;
    // The selected monitor's client: its checks' downloads go through it.
    HttpProbeClient *IdHTTP1 = nullptr;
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
    // The list's buttons.
    void addMonitorClick();
    void removeMonitorClick();
    void moveMonitorClick(int step);
    void pasteAddressesClick();
    void conditionsClick();

public:
    // Sends one mail notice with the mail settings as they stand now. Notices
    // go out one at a time; `done` runs once this one is over, delivered or
    // not (nobody is told which).
    void SendMail(const QString &text, std::function<void()> done = {});
    // Tests of the window: this port whatever the Smtp server box says.
    void setSmtpPortForTesting(quint16 port) { smtpPort_ = port; }
    MailNotifier *mailNotifier() const { return SMTP; }

    // Every monitor, in the list's order.
    MonitorSet &monitors() const { return *monitors_; }
    MonitorListModel *monitorListModel() const { return listModel_; }
    // The monitor the controls show (the list's current row); never null.
    MonitorRunner *selectedRunner() const;
    // The selected monitor's checks.
    const Monitor &monitor() const;
    // Selects the monitors at these rows; the first becomes the current one.
    void selectRows(const QList<int> &rows);
    // Whether a check of any monitor is waiting or under way.
    bool checkUnderWay() const;
    // Closed and saved, out of sight while its last notices go out: no
    // longer checking, and ending as soon as they are over.
    bool closingDown() const { return waitingForMail_; }
    NoticeRouter *noticeRouter() const { return router_; }
    // Sleep, network and reference hosts, as the monitors ask them.
    ThisComputerWatch *thisComputer() const { return thisComputer_; }
    ChannelDispatcher *channelDispatcher() const { return channels_; }
    // The "Conditions…" box while it is open; null otherwise.
    ConditionsDialog *conditionsDialog() const;
    void showChannels();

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
    SettingsFileContents settingsFromControls() const;
    // The selected monitor into the bound controls, and back.
    void showSelectedMonitor();
    void storeSelectedMonitor();
    void selectionChanged();
    void updateListButtons();
    // Every result of every monitor goes into the record through here.
    void recordCheck(const QString &id, const CheckResult &result);
    // The id the record keeps a monitor's checks under.
    QString historyId(const QString &id) const;
    // After the list changed: the record follows a new first monitor, and
    // learns names and addresses.
    void followFirstMonitor();
    void tellHistoryMonitors();
    // Opens the metrics endpoint as the loaded settings say (tform1_metrics.cpp).
    void configureMetrics();
    void presentCheck(const QString &id, const CheckResult &result);
    void presentNotice(const QString &id, const Notice &notice);
    void checkingChanged(const QString &id, bool checking);
    // Builds and queues the mail for a monitor's notice.
    void queueMailNotice(const MonitorSettings &monitor, const Notice &notice);
    // The channels' button, tray entry and status row, and the channels
    // from the file and the credential store.
    void buildChannels();
    // Queues the notice for the channels the monitor's "Notify" names.
    void queueChannelNotice(const QString &id, const Notice &notice);
    void noteCheckForChannels(const QString &id, const CheckResult &result);
    void showChannelStatus();
    // Mail or a channel still has a notice to deliver.
    bool noticesUnderWay() const;
    void giveUpOnChannels();
    void startRunner(MonitorRunner &runner);
    // Ids no monitor has had and no section of the file uses.
    QStringList freshIds(int count);
    // Adds monitors after the selected one and selects them.
    void addMonitors(const QList<MonitorSettings> &settings);
    QList<MonitorRunner *> selectedRunners() const;
    void showTray();
    // Keeps the whole window on the screen's available area.
    void placeOnScreen();
    void showSaveError(const QString &message);
    void saveAnswered(const SaveOutcome &outcome);
    void askToCloseWithoutPassword(const SaveOutcome &outcome);
    // Which monitor a mail notice is about: its address and record id for
    // the record, and the line that names it (empty: no line, and the
    // notice goes out in a mail of its own).
    struct MailAbout
    {
        QString url;
        QString historyId;
        QString monitorLine;
    };
    void sendMailNotice(const QString &text, const MailAbout &about, std::function<void(const MailOutcome &)> done);
    void buildStatusBand(int top);
    void buildMonitorList();
    void buildThisComputerGroup();
    // The Alerts band's row of conditions (tform1_conditions.cpp).
    void buildConditionsRow(int top);
    void showConditionsSummary();
    // OK in the "Conditions…" box: the monitor's conditions, as any edit of
    // its settings goes in.
    void storeConditions(const QString &id, const QStringList &conditions, const QStringList &degraded);
    // The program's "This computer" settings, from their controls.
    void applyThisComputer();
    void showThisComputer();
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
    std::unique_ptr<MonitorSet> monitors_;
    std::unique_ptr<MonitorSummaries> summaries_;
    // The monitor in the first place, whose record goes by the empty id (the
    // settings file names it by its place, not by an id).
    QString firstMonitorId_;
    // Tells the record the monitors' names and addresses once edits settle.
    QTimer *historyMonitorsTimer_ = nullptr;
    MonitorListModel *listModel_ = nullptr;
    NoticeRouter *router_ = nullptr;
    ThisComputerWatch *thisComputer_ = nullptr;
    // The monitor the controls show.
    QString selectedId_;
    // Set while the selected monitor is put into the controls: their change
    // signals then edit nothing.
    bool showingMonitor_ = false;
    // The window's controls and bands, scrolled when the screen is too small.
    QScrollArea *controlsArea_ = nullptr;
    QWidget *controlsPane_ = nullptr;
    // The original controls, at their places, and the list beside them.
    QWidget *leftPane_ = nullptr;
    QWidget *listPane_ = nullptr;
    // Every finished check is kept; the window opens on demand.
    std::unique_ptr<History> history_;
    QPointer<HistoryWindow> historyWindow_;
    QString historyProblem_;
    MetricsEndpoint *metrics_ = nullptr;
    // As loaded: settings without a control of their own are saved unchanged,
    // and the monitors the file lists past the limit are kept.
    SettingsFileContents loaded_;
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
    std::unique_ptr<ChannelStore> channelStore_;
    ChannelDispatcher *channels_ = nullptr;
    QPointer<ChannelsWindow> channelsWindow_;
    QPointer<ConditionsDialog> conditionsDialog_;
    // Notices on their way to the channels, waiting for their check's end.
    struct WaitingChannelNotice
    {
        QString id;
        ChannelNotice notice;
        QString notify;
    };
    QList<WaitingChannelNotice> channelNoticesWaiting_;
    // A save is under way: further close requests wait for its answer.
    bool saving_ = false;
    // The settings are saved: the next close request goes through.
    bool closeApproved_ = false;
    // Set while a close asked for from outside waits for its save.
    std::function<void(const QStringList &errors)> unattendedFailed_;
    // Open while the user decides whether to close without the password.
    QPointer<QMessageBox> passwordBox_;
};
