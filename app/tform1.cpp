#include "app/tform1.h"

#include "app/application_title.h"
#include "app/channels_window.h"
#include "app/conditions_dialog.h"
#include "app/mail_outcome_box.h"
#include "app/monitor_list_model.h"
#include "app/monitor_summaries.h"
#include "app/notice_router.h"
#include "app/notify_button.h"
#include "app/spin_edit.h"
#include "channels/channel_dispatcher.h"
#include "channels/channel_store.h"
#include "check/monitor.h"
#include "check/monitor_set.h"
#include "check/this_computer_watch.h"
#include "history/history.h"
#include "history/history_window.h"
#include "history/notice_record.h"
#include "mail/mail_failure_messages.h"
#include "mail/mail_notice.h"
#include "mail/mail_notice_builder.h"
#include "mail/mail_notifier.h"
#include "mail/notice_body.h"
#include "metrics/metrics_endpoint.h"
#include "net/network_thread.h"
#include "net/outside_text.h"
#include "settings/settings_location.h"
#include "settings/settings_store.h"
#include "tray/tray_icon.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QEventLoop>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QSessionManager>
#include <QSpinBox>
#include <QTableView>
#include <QTimer>
#include <QToolButton>

#include <cstdio>
#include <vector>

using corvane::BalloonIcon;
using corvane::noticeMonitorLine;
using corvane::noticeName;

TForm1::TForm1(const QString &settingsPath, QWidget *parent)
    : QWidget(parent)
    , settingsPath_(settingsPath)
    , network_(std::make_unique<NetworkThread>())
{
    // The program ends through the close query alone (closed() quits it).
    // With the window hidden in the tray, Qt would otherwise end it the
    // moment the History window or a message box closes, unsaved.
    QGuiApplication::setQuitOnLastWindowClosed(false);
    SMTP = new MailNotifier(*network_, this);
    if (settingsPath_.isEmpty())
        settingsPath_ = settingsLocation(QCoreApplication::applicationFilePath());
    monitors_ = std::make_unique<MonitorSet>(*network_, settingsPath_, QCoreApplication::applicationFilePath());
    summaries_ = std::make_unique<MonitorSummaries>(*monitors_);
    buildControls();
    wireHandlers();
    FormCreate();
}

TForm1::~TForm1()
{
    // Hiding the window below moves the focus out of the interval box, whose
    // correction on leaving would call back into this half-destroyed window.
    SpinEdit1->disconnect(this);
    if (monitorList && monitorList->selectionModel())
        monitorList->selectionModel()->disconnect(this);
    monitors_->disconnect(this);
    // The endpoint reads the set: it goes first, its listener with it.
    delete metrics_;
    metrics_ = nullptr;
    // Stop the network first: only then is nobody writing to the scratch
    // files, which checks cut short by the close still delete. Cancelled
    // exchanges end at once; what does not (a name lookup that cannot be
    // cancelled) is left behind after a short grace, so the program ends
    // within two seconds of its save whatever the network is doing.
    network_->shutdown(std::chrono::milliseconds(500));
    monitors_->abandonChecks();
    // The window reads the record: it goes first; the record then finishes
    // the write under way.
    delete historyWindow_;
    history_.reset();
    // The clients go before the network thread they were made for.
    delete SMTP;
    SMTP = nullptr;
    delete channelsWindow_;
    delete conditionsDialog_;
    delete channels_;
    channels_ = nullptr;
    IdHTTP1 = nullptr;
    // The list reads the set: it goes first.
    delete monitorList;
    monitorList = nullptr;
    delete listModel_;
    listModel_ = nullptr;
    monitors_.reset();
}

void TForm1::wireHandlers()
{
    connect(SpeedButton1, &QToolButton::clicked, this, &TForm1::SpeedButton1Click);
    connect(SpinEdit1, &SpinEdit::changed, this, &TForm1::SpinEdit1Change);
    connect(btnStart, &QPushButton::clicked, this, &TForm1::btnStartClick);
    connect(qApp, &QGuiApplication::commitDataRequest, this, [this](QSessionManager &manager) {
        if (!saveBeforeSessionEnd()) {
            if (manager.allowsInteraction())
                manager.cancel();
            return;
        }
        waitForMailBeforeSessionEnd();
    });
    connect(Button1, &QPushButton::clicked, this, &TForm1::Timer1Timer);
    connect(Button2, &QPushButton::clicked, this, &TForm1::Button2Click);
    connect(ExitCorvane1, &QAction::triggered, this, &TForm1::ExitCorvane1Click);
    connect(RestoreCorvane1, &QAction::triggered, this, &TForm1::TrayIconDblClick);
    connect(StartAll1, &QAction::triggered, this, [this] {
        for (qsizetype i = 0; i < monitors_->size(); ++i)
            startRunner(*monitors_->at(static_cast<int>(i)));
    });
    connect(StopAll1, &QAction::triggered, this, [this] { monitors_->stopAll(); });
    connect(TrayIcon, &::TrayIcon::OnClick, this, &TForm1::TrayIconDblClick);
    connect(TrayIcon, &::TrayIcon::OnDblClick, this, &TForm1::TrayIconDblClick);
    connect(Timer2, &QTimer::timeout, this, &TForm1::Timer2Timer);
    // Every change of the box counts, the user's click and the settings load.
    connect(cbMinimize, &QCheckBox::toggled, this, &TForm1::cbMinimizeClick);
    connect(cbEnable, &QCheckBox::toggled, this, [this](bool on) { router_->setMailEnabled(on); });

    connect(monitors_.get(), &MonitorSet::checkFinished, this, &TForm1::presentCheck);
    connect(monitors_.get(), &MonitorSet::notice, this, &TForm1::presentNotice);
    connect(monitors_.get(), &MonitorSet::checkingChanged, this, &TForm1::checkingChanged);
    connect(router_, &NoticeRouter::flagChanged, Panel2, &QWidget::setVisible);

    // An edit of a bound control is an edit of the selected monitor.
    const auto edited = [this] { storeSelectedMonitor(); };
    connect(Edit1, &QLineEdit::textChanged, this, edited);
    connect(nameBox, &QLineEdit::textChanged, this, edited);
    connect(SpinEdit1, &SpinEdit::changed, this, edited);
    for (QCheckBox *box : {cbStop, noticeOnRecoveryBox, notifyEveryCheckBox, localBox})
        connect(box, &QCheckBox::toggled, this, edited);
    for (QSpinBox *box : {failuresBeforeNoticeBox, remindEveryHoursBox, certificateWarningDaysBox})
        connect(box, &QSpinBox::valueChanged, this, edited);
    connect(notifyButton, &NotifyButton::edited, this, edited);
}

void TForm1::FormCreate()
{
    if (!history_) {
        // The record of an earlier, one-monitor layout is the first monitor's.
        history_ = std::make_unique<History>(History::pathForSettings(settingsPath_), QString());
        summaries_->setHistory(history_.get(), [this](const QString &id) { return historyId(id); });
        connect(history_.get(), &History::changed, this, &TForm1::showStatus);
        connect(history_.get(), &History::summaryChanged, this, [this](const QString &historyMonitorId) {
            const QString id = historyMonitorId.isEmpty() ? firstMonitorId_ : historyMonitorId;
            if (monitors_->find(id))
                listModel_->refresh(id);
        });
        connect(history_.get(), &History::loaded, this, [this] {
            // Ids the record knows stay used: a new monitor never inherits
            // the checks of one removed before.
            QStringList known;
            for (const History::MonitorInfo &monitor : history_->monitors()) {
                if (!monitor.id.isEmpty())
                    known << monitor.id;
            }
            monitors_->markIdsUsed(known);
        });
        for (auto signal : {&MonitorSet::added, &MonitorSet::removed})
            connect(monitors_.get(), signal, this, &TForm1::followFirstMonitor);
        connect(monitors_.get(), &MonitorSet::moved, this, &TForm1::followFirstMonitor);
        connect(history_.get(), &History::problemChanged, this, [this](const QString &problem) {
            historyProblem_ = problem;
            showStatus();
        });
        connect(historyButton, &QPushButton::clicked, this, &TForm1::showHistory);
        connect(HistoryCorvane1, &QAction::triggered, this, &TForm1::showHistory);
    }
    loadSettings();
    // The settings may not have changed the boxes, and so raised nothing.
    applyThisComputer();
    thisComputer_->start();
    followFirstMonitor();
    tellHistoryMonitors();
    configureMetrics();
    history_->setRetentionDays(loaded_.program.historyDays);
    // The readout and the step follow the loaded interval even when loading
    // left the box's text as it was and so raised no change.
    SpinEdit1Change();
    TrayIcon->setMinimizeToTray(cbMinimize->isChecked());
    router_->setMailEnabled(cbEnable->isChecked());
    // The monitors that were checking at the last close check again.
    for (qsizetype i = 0; i < monitors_->size(); ++i) {
        MonitorRunner *runner = monitors_->at(static_cast<int>(i));
        if (runner->settings().checking)
            startRunner(*runner);
    }
    showStatus();
    if (cbStart->isChecked())
        Timer2->start();
    else
        Timer2->stop();
}

void TForm1::SpinEdit1Change()
{
    const int value = SpinEdit1->value();
    SpinEdit1->setIncrement(value >= 0 && value <= 59 ? 1 : value >= 60 && value <= 599 ? 10 : 30);
    const int seconds = SpinEdit1->value();
    Panel1->setText(QStringLiteral("%1 min : %2 sec").arg(seconds / 60).arg(seconds % 60));
}

// Starts or stops the selected monitors, as the current one's state says.
void TForm1::btnStartClick()
{
    // The controls as they stand now: the interval is read at the start.
    storeSelectedMonitor();
    const bool start = !selectedRunner()->checking();
    for (MonitorRunner *runner : selectedRunners()) {
        if (start)
            startRunner(*runner);
        else
            runner->stop();
    }
}

void TForm1::startRunner(MonitorRunner &runner)
{
    // One monitor keeps its first check one interval after the start; many
    // spread their first checks over their intervals.
    runner.setFirstCheck(monitors_->size() == 1 ? MonitorRunner::FirstCheck::AtInterval
                                                : MonitorRunner::FirstCheck::Staggered);
    runner.start();
}

// One check of the selected monitor now; dropped while one of it is waiting
// or under way.
void TForm1::Timer1Timer()
{
    storeSelectedMonitor();
    selectedRunner()->checkNow();
}

bool TForm1::checkUnderWay() const
{
    for (qsizetype i = 0; i < monitors_->size(); ++i) {
        const MonitorRunner *runner = monitors_->at(static_cast<int>(i));
        if (runner->checkUnderWay() || runner->checkWaiting())
            return true;
    }
    return false;
}

void TForm1::presentNotice(const QString &id, const Notice &notice)
{
    const MonitorRunner *runner = monitors_->find(id);
    if (!runner)
        return;
    router_->route(id, MonitorListModel::displayName(runner->settings()), monitors_->size() > 1, notice);
    queueChannelNotice(id, notice);
}

void TForm1::checkingChanged(const QString &id, bool checking)
{
    // A start takes the monitor's flag down, as it always has.
    if (checking) {
        router_->clearFlag(id);
        Panel2->setVisible(router_->flagUp());
    }
    listModel_->refresh(id);
    if (MonitorRunner *runner = monitors_->find(id); runner && runner == selectedRunner())
        btnStart->setText(checking ? QStringLiteral("Stop") : QStringLiteral("Start"));
    showTray();
}

void TForm1::recordCheck(const QString &id, const CheckResult &result)
{
    history_->append(historyId(id), result);
}

QString TForm1::historyId(const QString &id) const
{
    return id == firstMonitorId_ ? QString() : id;
}

void TForm1::followFirstMonitor()
{
    if (monitors_->size() == 0)
        return;
    const QString first = monitors_->at(0)->id();
    if (first == firstMonitorId_)
        return;
    // At the load, the first monitor's record is the first place's already:
    // its id for this run names nothing in the record.
    if (firstMonitorId_.isEmpty()) {
        firstMonitorId_ = first;
        tellHistoryMonitors();
        return;
    }
    // The first place's record goes with the monitor that had it: under its
    // own id from now on. The new first monitor's record becomes the first
    // place's. Both at once, so nothing is counted twice.
    const HistoryStore::MonitorRenames renames{{QString(), firstMonitorId_}, {first, QString()}};
    firstMonitorId_ = first;
    if (history_)
        history_->renameMonitors(renames);
    tellHistoryMonitors();
}

void TForm1::tellHistoryMonitors()
{
    if (!history_)
        return;
    // Edits come a key at a time; the record hears of them once they settle,
    // as a new address makes it read that monitor's figures again.
    if (!historyMonitorsTimer_) {
        historyMonitorsTimer_ = new QTimer(this);
        historyMonitorsTimer_->setSingleShot(true);
        historyMonitorsTimer_->setInterval(std::chrono::milliseconds(800));
        connect(historyMonitorsTimer_, &QTimer::timeout, this, [this] {
            std::vector<History::MonitorInfo> monitors;
            monitors.reserve(static_cast<std::size_t>(monitors_->size()));
            for (qsizetype i = 0; i < monitors_->size(); ++i) {
                const MonitorSettings &settings = monitors_->at(static_cast<int>(i))->settings();
                monitors.push_back({historyId(settings.id), MonitorListModel::displayName(settings), settings.url});
            }
            history_->setMonitors(monitors);
        });
    }
    historyMonitorsTimer_->start();
}

void TForm1::presentCheck(const QString &id, const CheckResult &result)
{
    recordCheck(id, result);
    noteCheckForChannels(id, result);
    summaries_->record(id, result);
    listModel_->refresh(id);
    if (MonitorRunner *runner = monitors_->find(id); runner && runner == selectedRunner())
        showStatus();
    else
        showTray();
    emit checkFinished();
}

void TForm1::queueMailNotice(const MonitorSettings &monitor, const Notice &notice)
{
    // With several monitors the mail names its monitor, and notices that
    // wait together share a mail; with one it is as it always was.
    const QString line = monitors_->size() > 1 ? noticeMonitorLine(monitor.name, monitor.url) : QString();
    sendMailNotice(notice.text, {monitor.url, historyId(monitor.id), line},
                   [this, id = monitor.id](const MailOutcome &outcome) {
                       if (metrics_)
                           metrics_->collector().countNotice(id, NoticeChannel::mail(),
                                                             outcome.delivered ? QStringLiteral("delivered")
                                                                               : QStringLiteral("failed"));
                   });
}

void TForm1::SendMail(const QString &text, std::function<void()> done)
{
    sendMailNotice(text, {selectedRunner()->settings().url, historyId(selectedRunner()->id()), {}},
                   [done = std::move(done)](const MailOutcome &) {
                       if (done)
                           done();
                   });
}

void TForm1::sendMailNotice(const QString &text, const MailAbout &about, std::function<void(const MailOutcome &)> done)
{
    corvane::MailSettings settings;
    settings.server = Server->text();
    if (smtpPort_ != 0)
        settings.server += u':' + QString::number(smtpPort_);
    settings.mailFrom = MailFrom->text();
    settings.mailTo = MailTo->text();
    settings.subject = Subject->text();
    settings.authentication = Authentication->isChecked();
    settings.userName = UserName->text();
    settings.password = Password->text();
    MailNotice notice = corvane::makeMailNotice(settings, text, {about.url, about.historyId, about.monitorLine},
                                                QDateTime::currentDateTime(), QLocale());
    auto over = [this, done = std::move(done)](const MailOutcome &outcome) {
        lastMail_ = outcome;
        showStatus();
        done(outcome);
        if (testMailsPending_ == 0)
            Button2->setEnabled(true);
    };
    corvane::queueMailNotice(*SMTP, settings, std::move(notice), over);
}

void TForm1::Button2Click()
{
    Button2->setEnabled(false);
    ++testMailsPending_;
    sendMailNotice(QStringLiteral("Test Message"),
                   {selectedRunner()->settings().url, historyId(selectedRunner()->id()), {}},
                   [this](const MailOutcome &outcome) {
                       --testMailsPending_;
                       showMailOutcomeBox(this, outcome);
                   });
}

void TForm1::SpeedButton1Click()
{
    // Application-modal but not a nested loop: timers and checks go on
    // while the box is open.
    auto *about = new QMessageBox(QMessageBox::NoIcon, applicationTitle(),
                                  QStringLiteral("Corvane keeps an eye on your web server.\n"
                                                 "v1.0 - 2nd Aug 2005"),
                                  QMessageBox::Ok, this);
    about->setObjectName(QStringLiteral("AboutBox"));
    about->setAttribute(Qt::WA_DeleteOnClose);
    about->setWindowModality(Qt::ApplicationModal);
    about->show();
    // Centred on the screen, not over the window: a box with a parent would
    // otherwise place itself over it. Its size is known once it shows.
    const QRect screenArea = (screen() ? screen() : QGuiApplication::primaryScreen())->availableGeometry();
    about->move(screenArea.center() - about->frameGeometry().center() + about->pos());
}

void TForm1::ExitCorvane1Click()
{
    close();
}

void TForm1::TrayIconDblClick()
{
    TrayIcon->RestoreMainWindow();
    TrayIcon->setIconVisible(false);
}

void TForm1::Timer2Timer()
{
    Timer2->stop();
    // The title bar's minimize button does no more than this.
    setWindowState(windowState() | Qt::WindowMinimized);
}

void TForm1::cbMinimizeClick()
{
    TrayIcon->setMinimizeToTray(cbMinimize->isChecked());
}

// Starts the save and refuses this close request; once everything is kept,
// the request is made again and goes through. A failed save leaves the
// window open with an error box, and the next close request tries again.
bool TForm1::FormCloseQuery()
{
    if (closeApproved_)
        return true;
    if (saving_)
        return false;
    // A box still asks whether to close without the password: it answers
    // this request too.
    if (passwordBox_) {
        passwordBox_->activateWindow();
        return false;
    }
    saving_ = true;
    settingsStore_->save(settingsFromControls(), this, [this](const SaveOutcome &outcome) { saveAnswered(outcome); });
    return false;
}

void TForm1::closeUnattended(std::function<void(const QStringList &errors)> failed)
{
    unattendedFailed_ = std::move(failed);
    // A save under way (from a close request a moment ago) answers for this
    // one as well.
    if (saving_)
        return;
    if (!closeApproved_) {
        saving_ = true;
        settingsStore_->save(settingsFromControls(), this,
                             [this](const SaveOutcome &outcome) { saveAnswered(outcome); });
        return;
    }
    close();
}

void TForm1::saveAnswered(const SaveOutcome &outcome)
{
    saving_ = false;
    if (outcome.kept()) {
        closeApproved_ = true;
        close();
        return;
    }
    // Nobody is there to answer a box: the one try has failed.
    if (unattendedFailed_) {
        const auto failed = std::exchange(unattendedFailed_, {});
        failed(outcome.errors());
        return;
    }
    if (!outcome.fileError.isEmpty()) {
        for (const QString &error : outcome.errors())
            showSaveError(error);
        return;
    }
    askToCloseWithoutPassword(outcome);
}

// Everything but the password is saved, and the store that should keep it
// cannot (none installed, or it does not answer). Closing must stay possible:
// the user chooses between closing without the password and staying open.
void TForm1::askToCloseWithoutPassword(const SaveOutcome &outcome)
{
    const QString consequence = outcome.passwordStaysInFile
        ? QStringLiteral("If you close now, the password stays in the settings file as it was written "
                         "there, in clear text.")
        : QStringLiteral("If you close now, the password is not kept: you will have to type it in again "
                         "after the next start.");
    auto *box = new QMessageBox(QMessageBox::Warning, applicationTitle(),
                                outcome.storeError + QStringLiteral("\n\n") + consequence, QMessageBox::NoButton, this);
    box->setObjectName(QStringLiteral("PasswordNotKeptBox"));
    QPushButton *closeAnyway = box->addButton(
        outcome.passwordStaysInFile ? QStringLiteral("Close") : QStringLiteral("Close without the password"),
        QMessageBox::AcceptRole);
    QPushButton *stay = box->addButton(QStringLiteral("Stay open"), QMessageBox::RejectRole);
    box->setDefaultButton(stay);
    box->setEscapeButton(stay);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::ApplicationModal);
    connect(box, &QMessageBox::buttonClicked, this, [this, closeAnyway](QAbstractButton *clicked) {
        if (clicked != closeAnyway)
            return;
        closeApproved_ = true;
        // After the box has gone, so that its own closing is over first.
        QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
    });
    passwordBox_ = box;
    box->show();
}

bool TForm1::saveBeforeSessionEnd(int limitMs)
{
    struct Answer
    {
        bool given = false;
        QStringList errors;
    };
    auto answer = std::make_shared<Answer>();
    QEventLoop loop;
    // The answer may come after we stopped waiting, when the loop is gone.
    QPointer<QEventLoop> waiting(&loop);
    settingsStore_->save(settingsFromControls(), this, [answer, waiting, this](const SaveOutcome &outcome) {
        answer->given = true;
        answer->errors = outcome.errors();
        if (waiting)
            waiting->quit();
        for (const QString &error : answer->errors)
            showSaveError(error);
    });
    QTimer::singleShot(limitMs, &loop, &QEventLoop::quit);
    if (!answer->given)
        loop.exec();
    // A late answer still shows its errors, but the session has had its no.
    return answer->given && answer->errors.isEmpty();
}

void TForm1::waitForMailBeforeSessionEnd()
{
    if (!noticesUnderWay())
        return;
    // The session ends the program when we answer: the notices under way
    // get as long as the session waits for that answer. A close request
    // meanwhile (a second signal) ends the wait at once.
    QEventLoop loop;
    const auto quitWhenOver = [this, &loop] {
        if (!noticesUnderWay())
            loop.quit();
    };
    connect(SMTP, &MailNotifier::idle, &loop, quitWhenOver);
    connect(channels_, &ChannelDispatcher::idle, &loop, quitWhenOver);
    connect(this, &TForm1::closed, &loop, &QEventLoop::quit);
    closeApproved_ = true;
    startWaitingForMail();
    // The time is up: what is still under way is given up on below.
    connect(mailExitTimer_, &QTimer::timeout, &loop, &QEventLoop::quit);
    loop.exec();
    if (SMTP && noticesUnderWay())
        giveUpOnMail();
}

void TForm1::startWaitingForMail()
{
    if (waitingForMail_)
        return;
    waitingForMail_ = true;
    monitors_->stopAll();
    hide();
    // A channel's retry waits no longer: its next try goes now, and is its last.
    channels_->hurry();
    // However slow the mail server, the program ends: a log-off or a
    // service manager will not wait for ever, and would kill it unsaved.
    mailExitTimer_ = new QTimer(this);
    mailExitTimer_->setSingleShot(true);
    connect(mailExitTimer_, &QTimer::timeout, this, [this] {
        giveUpOnMail();
        close();
    });
    mailExitTimer_->start(mailExitBudget_);
}

void TForm1::giveUpOnMail()
{
    giveUpOnChannels();
    std::vector<NoticeRecord> undelivered;
    for (const MailNotice &notice : SMTP->abandon()) {
        const QString line = corvane::MailTexts::notDeliveredAtExit(noticeName(notice));
        std::fprintf(stderr, "%s: %s\n", qPrintable(applicationTitle()), qPrintable(line));
        const QDateTime time = notice.askedAt.isValid() ? notice.askedAt : QDateTime::currentDateTimeUtc();
        undelivered.push_back({time.toMSecsSinceEpoch(), notice.monitorUrl, NoticeChannel::mail(),
                               NoticeOutcome::notDelivered(), corvane::displayableOutsideText(notice.headline),
                               notice.monitorId});
    }
    std::fflush(stderr);
    // Queued ahead of the record's own wait at exit, which then covers
    // these rows too: the way out grows by nothing when the file is free
    // and by that wait at most when it is not.
    if (history_)
        history_->appendNotices(undelivered);
}

void TForm1::closeEvent(QCloseEvent *event)
{
    if (!FormCloseQuery()) {
        event->ignore();
        return;
    }
    // Saved. A notice still queued or under way is delivered first, within
    // its own limits, out of sight; the next close request (a second one, or
    // ours when the mail is over) ends the program.
    if (!waitingForMail_ && noticesUnderWay()) {
        startWaitingForMail();
        const auto closeWhenOver = [this] {
            if (!noticesUnderWay())
                close();
        };
        connect(SMTP, &MailNotifier::idle, this, closeWhenOver, Qt::QueuedConnection);
        connect(channels_, &ChannelDispatcher::idle, this, closeWhenOver, Qt::QueuedConnection);
        event->ignore();
        return;
    }
    // A second close while the mail is still under way ends the program at
    // once; what did not go out is named all the same.
    if (waitingForMail_ && noticesUnderWay())
        giveUpOnMail();
    event->accept();
    emit closed();
}

void TForm1::showSaveError(const QString &message)
{
    auto *box = new QMessageBox(QMessageBox::Critical, applicationTitle(), message, QMessageBox::Ok, this);
    box->setObjectName(QStringLiteral("SaveErrorBox"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::ApplicationModal);
    box->show();
}

void TForm1::showHistory()
{
    if (!historyWindow_) {
        historyWindow_ = new HistoryWindow(*history_);
        historyWindow_->setAttribute(Qt::WA_DeleteOnClose);
    }
    if (const MonitorRunner *runner = listModel_ ? selectedRunner() : nullptr)
        historyWindow_->selectMonitor(historyId(runner->id()));
    historyWindow_->show();
    historyWindow_->raise();
    historyWindow_->activateWindow();
}
