/*
 * Runs the monitors of a settings file with no window. start() loads the file, gives the first
 * monitor a run-made id, starts the monitors, loads channels and tells the history which monitors
 * exist. Each check result goes through onCheck, which appends it to the history and logs only
 * changes of state. Each notice goes through onNotice, which logs it, mails it when mail is
 * enabled and dispatches it to channels. reload() compares the file with the running monitors by
 * id key. stop() ends checking, then waits until mail, channels and pending secret reads are idle,
 * or the exit timer fires, before emitting finished() once.
 */
#include "service/headless_service.h"

#include "channels/channel_dispatcher.h"
#include "channels/channel_queue.h"
#include "channels/channel_store.h"
#include "channels/channel_texts.h"
#include "channels/undelivered_record.h"
#include "check/monitor_set.h"
#include "check/this_computer_watch.h"
#include "history/history.h"
#include "history/notice_record.h"
#include "mail/mail_failure_messages.h"
#include "mail/mail_notice_builder.h"
#include "mail/mail_notifier.h"
#include "mail/notice_body.h"
#include "metrics/metrics_endpoint.h"
#include "net/network_thread.h"
#include "net/outside_text.h"
#include "service/credential_file.h"
#include "service/journal_log.h"
#include "service/secret_source.h"
#include "service/service_messages.h"
#include "settings/monitor_ids.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QTimer>

using corvane::monitorIdKey;
namespace Texts = corvane::ServiceTexts;

namespace {

// Kept in loggedState_ as an int. Only the checkingChanged handler records Stopped; onCheck never
// works it out.
enum class LoggedState { Up, Confirming, Down, NotChecked, Stopped };

// Both settings are taken by value so their copies can be blanked. Only the fields compared here
// count as a change for reload().
bool sameExceptChecking(MonitorSettings a, MonitorSettings b)
{
    a.checking = b.checking = false;
    // The ids are made equal, so an id never counts as a difference.
    a.id = b.id;
    return a.name == b.name && a.url == b.url && a.interval == b.interval && a.stopOnError == b.stopOnError
        && a.alerts.failuresBeforeNotice == b.alerts.failuresBeforeNotice
        && a.alerts.noticeOnRecovery == b.alerts.noticeOnRecovery
        && a.alerts.remindEveryHours == b.alerts.remindEveryHours
        && a.alerts.notifyEveryCheck == b.alerts.notifyEveryCheck
        && a.certificateWarningDays == b.certificateWarningDays && a.local == b.local;
}

} // namespace

HeadlessService::HeadlessService(Options options, QObject *parent)
    : QObject(parent)
    , options_(std::move(options))
    , network_(std::make_unique<NetworkThread>())
{
    // The path is made absolute once, before it goes to MonitorSet, SecretSource and ChannelStore,
    // so each of them works with the same full path.
    options_.settingsPath = QFileInfo(options_.settingsPath).absoluteFilePath();
    mail_ = new MailNotifier(*network_, this);
    monitors_ = std::make_unique<MonitorSet>(*network_, options_.settingsPath, QCoreApplication::applicationFilePath());
    secrets_ = std::make_unique<SecretSource>(options_.settingsPath, options_.credentialsDirectory,
                                              SecretSource::sessionBusOffered());
    channels_ = new ChannelDispatcher(*network_, this);
    channelStore_ = std::make_unique<ChannelStore>(options_.settingsPath);
    connect(channels_, &ChannelDispatcher::outcomeChanged, this, &HeadlessService::channelOutcome);
    connect(
        channels_, &ChannelDispatcher::notDelivered, this,
        [this](const QString &channelName, const ChannelNotice &notice) { recordUndelivered(channelName, notice); });
    thisComputer_ = new ThisComputerWatch(*network_, this);
    monitors_->setThisComputer(thisComputer_->computer());
    monitors_->setReferenceCheck(thisComputer_->referenceCheck());
    // The lambda maps ids as the history does, so the metrics know the first monitor by an empty
    // id, just as the history does.
    metrics_ = new MetricsEndpoint(
        *monitors_, [this](const QString &id) { return historyId(id); }, this);
    connect(monitors_.get(), &MonitorSet::checkFinished, this, &HeadlessService::onCheck);
    connect(monitors_.get(), &MonitorSet::notice, this, &HeadlessService::onNotice);
    // A monitor that stops checking outside stop() is logged as Stopped. Recording that state
    // means its next result differs from it and is logged again.
    connect(monitors_.get(), &MonitorSet::checkingChanged, this, [this](const QString &id, bool checking) {
        if (!checking && !stopping_) {
            loggedState_[monitorIdKey(id)] = static_cast<int>(LoggedState::Stopped);
            journalLog(LogPriority::Warning, Texts::stateStopped(monitorWords(id)));
        }
    });
}

HeadlessService::~HeadlessService()
{
    // Disconnecting first keeps any late check or notice from reaching onCheck or onNotice while
    // history_, metrics_ and mail_ are torn down below.
    monitors_->disconnect(this);
    delete metrics_;
    metrics_ = nullptr;
    delete channels_;
    channels_ = nullptr;
    // The network thread gets up to 500 ms to shut down before the checks still under way are
    // abandoned.
    network_->shutdown(std::chrono::milliseconds(500));
    monitors_->abandonChecks();
    history_.reset();
    delete mail_;
    mail_ = nullptr;
    monitors_.reset();
}

QString HeadlessService::historyPath(const Options &options)
{
    // With no StateDirectory, the history sits where History::pathForSettings puts it beside the
    // settings file.
    QString beside = History::pathForSettings(QFileInfo(options.settingsPath).absoluteFilePath());
    if (options.stateDirectory.isEmpty())
        return beside;
    // systemd may list several directories; the first is this service's.
    const QString directory = options.stateDirectory.section(u':', 0, 0);
    // Only the file name is kept. With "/var/lib/a:/var/lib/b", the history goes to /var/lib/a
    // under that name.
    return QDir(directory).filePath(QFileInfo(beside).fileName());
}

void HeadlessService::start()
{
    // An unreadable file only draws a warning; start goes on with whatever loadSettingsFile
    // returns.
    if (!QFileInfo(options_.settingsPath).isReadable())
        journalLog(LogPriority::Warning, Texts::settingsMissing(options_.settingsPath));
    SettingsFileContents contents = loadSettingsFile(options_.settingsPath);
    for (const QString &line : std::as_const(contents.skipped))
        journalLog(LogPriority::Warning, Texts::skippedMonitor(line));
    history_ = std::make_unique<History>(historyPath(options_), QString());
    connect(history_.get(), &History::problemChanged, this, [](const QString &problem) {
        if (!problem.isEmpty())
            journalLog(LogPriority::Error, Texts::historyProblem(problem));
    });
    // Once the history has loaded, the ids it already holds are marked used in MonitorSet, so none
    // of them is handed out again.
    connect(history_.get(), &History::loaded, this, [this] {
        QStringList known;
        for (const History::MonitorInfo &monitor : history_->monitors()) {
            if (!monitor.id.isEmpty())
                known << monitor.id;
        }
        monitors_->markIdsUsed(known);
    });
    QStringList used;
    for (const MonitorSettings &monitor : std::as_const(contents.monitors))
        used << monitor.id;
    // unreadMonitors is split on commas and each part trimmed, so "a, b" marks "a" and "b" as
    // used.
    for (const QString &id : contents.unreadMonitors.split(u','))
        used << id.trimmed();
    monitors_->markIdsUsed(used);
    // firstId_ is drawn after all the file's ids are marked used.
    firstId_ = monitors_->freshId();
    for (qsizetype i = 0; i < contents.monitors.size(); ++i)
        addMonitor(contents.monitors[i], i == 0);
    applyProgram(contents.program);
    loadChannels();
    thisComputer_->start();
    // Runs after every monitor is added, because tellHistory lists whatever MonitorSet holds at
    // that moment.
    tellHistory();
    // A service that starts (a boot, a restart after an update) has been
    // away: every monitor checks within a few seconds, spread by its id,
    // rather than a whole interval later.
    monitors_->resumeAll();
    // Counted after resumeAll, so the log reports the monitors actually checking.
    int running = 0;
    for (int i = 0; i < monitors_->size(); ++i)
        running += monitors_->at(i)->checking() ? 1 : 0;
    journalLog(LogPriority::Info, Texts::started(options_.settingsPath, running, monitors_->size()));
}

bool HeadlessService::shouldRun(const MonitorSettings &monitor) const
{
    return options_.checkAll || monitor.checking;
}

void HeadlessService::addMonitor(MonitorSettings monitor, bool first)
{
    // The first section names no id, so the run's id replaces whatever it carries. A later monitor
    // whose key matches firstId_ is skipped with a warning.
    if (first)
        monitor.id = firstId_;
    else if (monitorIdKey(monitor.id) == monitorIdKey(firstId_)) {
        journalLog(LogPriority::Warning, Texts::firstIdTaken(monitor.id));
        return;
    }
    MonitorRunner *runner = monitors_->add(monitor);
    // MonitorSet may decline to add a monitor; nothing is started then.
    if (!runner)
        return;
    if (shouldRun(monitor)) {
        runner->setFirstCheck(MonitorRunner::FirstCheck::Staggered);
        runner->start();
    }
}

void HeadlessService::applyProgram(const ProgramSettings &program)
{
    program_ = program;
    thisComputer_->apply(program.resumeGraceSeconds, program.referenceHosts);
    for (const QString &problem : thisComputer_->problems())
        journalLog(LogPriority::Warning, problem);
    // The settings file's password is handed to SecretSource here, before any secret read below or
    // in mailNotice.
    secrets_->setFilePassword(program.password);
    if (history_)
        history_->setRetentionDays(program.historyDays);
    MetricsEndpoint::Settings settings{program.metricsAddress, program.metricsLabels, program.metricsUser, {}};
    const auto configure = [this](const MetricsEndpoint::Settings &withPassword) {
        const MetricsEndpoint::Outcome outcome = metrics_->configure(withPassword);
        for (const QString &warning : outcome.warnings)
            journalLog(LogPriority::Warning, warning);
        if (!outcome.message.isEmpty())
            journalLog(outcome.open ? LogPriority::Info : LogPriority::Error, outcome.message);
    };
    // Without an address or a user no password is needed, so the endpoint is set up at once.
    if (settings.address.trimmed().isEmpty() || settings.user.isEmpty()) {
        configure(settings);
        return;
    }
    // The read is asynchronous. settings is captured by value and the lambda is mutable, so the
    // password lands in that copy. If the read fails, the endpoint is still set up without a
    // password and the reason is logged.
    secrets_->read(SecretSource::Secret::MetricsPassword, this,
                   [configure, settings](std::optional<QString> password, const QString &why) mutable {
                       if (password)
                           settings.password = *password;
                       else
                           journalLog(LogPriority::Error, why);
                       configure(settings);
                   });
}

void HeadlessService::reload()
{
    // Once stopping, a reload would start monitors that stop() has just stopped.
    if (stopping_)
        return;
    // A file gone or unreadable at the reload (a tool halfway through
    // replacing it) must not stop every monitor: the running ones stay.
    if (!QFileInfo(options_.settingsPath).isReadable()) {
        journalLog(LogPriority::Error, Texts::reloadSkipped(options_.settingsPath));
        return;
    }
    const SettingsFileContents contents = loadSettingsFile(options_.settingsPath);
    for (const QString &line : std::as_const(contents.skipped))
        journalLog(LogPriority::Warning, Texts::skippedMonitor(line));
    QStringList used;
    for (const MonitorSettings &monitor : contents.monitors)
        used << monitor.id;
    monitors_->markIdsUsed(used);

    // The first section takes firstId_ again, so across reloads it keeps the same run id and
    // history. A later monitor whose key clashes with firstId_ is dropped.
    QHash<QString, MonitorSettings> wanted; // by the run's id key
    QStringList order;
    for (qsizetype i = 0; i < contents.monitors.size(); ++i) {
        MonitorSettings monitor = contents.monitors[i];
        if (i == 0)
            monitor.id = firstId_;
        else if (monitorIdKey(monitor.id) == monitorIdKey(firstId_))
            continue;
        wanted.insert(monitorIdKey(monitor.id), monitor);
        order << monitor.id;
    }
    int added = 0;
    int removed = 0;
    int changed = 0;
    // Removals come first, so the move positions below count only monitors that are kept. Dropping
    // loggedState_ lets a monitor added back later log its first state.
    for (const QString &id : monitors_->ids()) {
        if (!wanted.contains(monitorIdKey(id))) {
            monitors_->remove(id);
            loggedState_.remove(monitorIdKey(id));
            ++removed;
        }
    }
    // The loop follows file order. With the file at [A,B] and the run at [B,A], A moves to 0 and B
    // to 1. A monitor that addMonitor declined is not found, so it is not moved.
    for (qsizetype i = 0; i < order.size(); ++i) {
        const MonitorSettings &monitor = wanted[monitorIdKey(order[i])];
        MonitorRunner *runner = monitors_->find(monitor.id);
        if (!runner) {
            addMonitor(monitor, false);
            if (monitors_->find(monitor.id))
                monitors_->move(monitor.id, static_cast<int>(i));
            ++added;
            continue;
        }
        monitors_->move(monitor.id, static_cast<int>(i));
        // setSettings updates a runner that already exists, so its alert state carries over. A
        // changed interval forces the restart below even while checking.
        const bool settingsChanged = !sameExceptChecking(runner->settings(), monitor);
        const bool intervalChanged = runner->settings().interval != monitor.interval;
        if (settingsChanged) {
            runner->setSettings(monitor);
            ++changed;
        }
        // The interval takes effect at a start; the alert state stays.
        if (shouldRun(monitor) && (!runner->checking() || intervalChanged)) {
            runner->stop();
            runner->setFirstCheck(MonitorRunner::FirstCheck::Staggered);
            runner->start();
        } else if (!shouldRun(monitor) && runner->checking()) {
            runner->stop();
        }
    }
    // The program settings, channels and the history's monitor list are refreshed after the
    // monitors, so they see the new set.
    applyProgram(contents.program);
    loadChannels();
    tellHistory();
    journalLog(LogPriority::Info, Texts::reloaded(added, removed, changed));
}

void HeadlessService::tellHistory()
{
    std::vector<History::MonitorInfo> infos;
    infos.reserve(static_cast<std::size_t>(monitors_->size()));
    for (int i = 0; i < monitors_->size(); ++i) {
        const MonitorSettings &settings = monitors_->at(i)->settings();
        // historyId leaves the first monitor's id empty in the history, as in onCheck.
        infos.push_back({historyId(settings.id), settings.name, settings.url});
    }
    history_->setMonitors(infos);
}

QString HeadlessService::historyId(const QString &id) const
{
    // Any id whose key matches firstId_ maps to an empty string; every other id is returned as it
    // is.
    return monitorIdKey(id) == monitorIdKey(firstId_) ? QString() : id;
}

QString HeadlessService::monitorWords(const QString &id) const
{
    const MonitorRunner *runner = monitors_->find(id);
    if (!runner)
        return id;
    const MonitorSettings &settings = runner->settings();
    // Both name and address are outside text, passed through displayableOutsideText. Name "Shop"
    // with address U gives "Shop (U)"; with no name, just U; with an unknown id, the id itself.
    QString address = corvane::displayableOutsideText(settings.url);
    if (settings.name.isEmpty())
        return address;
    return QStringLiteral("%1 (%2)").arg(corvane::displayableOutsideText(settings.name), address);
}

void HeadlessService::onCheck(const QString &id, const CheckResult &result)
{
    // The result is kept in the history even when the runner can no longer be found.
    history_->append(historyId(id), result);
    const MonitorRunner *runner = monitors_->find(id);
    if (!runner)
        return;
    LoggedState state = LoggedState::Up;
    if (result.notChecked)
        state = LoggedState::NotChecked;
    else if (!result.ok)
        state = runner->monitor().failuresInRow() < runner->settings().alerts.failuresBeforeNotice
            ? LoggedState::Confirming
            : LoggedState::Down;
    const QString key = monitorIdKey(id);
    const auto before = loggedState_.constFind(key);
    // A state equal to the one last logged writes nothing, so a steady monitor logs only its
    // changes.
    if (before != loggedState_.cend() && *before == static_cast<int>(state))
        return;
    loggedState_[key] = static_cast<int>(state);
    const QString who = monitorWords(id);
    const QString why = result.message;
    switch (state) {
    case LoggedState::Up:
        journalLog(LogPriority::Info, Texts::stateUp(who));
        break;
    case LoggedState::Confirming:
        journalLog(LogPriority::Warning, Texts::stateConfirming(who, why));
        break;
    case LoggedState::Down:
        journalLog(LogPriority::Error, Texts::stateDown(who, why));
        break;
    case LoggedState::NotChecked:
        journalLog(LogPriority::Warning, Texts::stateNotChecked(who, why));
        break;
    case LoggedState::Stopped:
        break;
    }
}

void HeadlessService::onNotice(const QString &id, const Notice &notice)
{
    // Failure and Reminder log as errors, CertificateWarning and SlowWarning as warnings, and
    // every other kind as info.
    const LogPriority priority = notice.kind == NoticeKind::Failure || notice.kind == NoticeKind::Reminder
        ? LogPriority::Error
        : notice.kind == NoticeKind::CertificateWarning || notice.kind == NoticeKind::SlowWarning ? LogPriority::Warning
                                                                                                  : LogPriority::Info;
    journalLog(priority, Texts::notice(monitorWords(id), notice.text));
    if (program_.enableMail)
        mailNotice(id, notice);
    // Channels get each notice whether or not mail is enabled.
    deliverToChannels(id, notice);
}

void HeadlessService::deliverToChannels(const QString &id, const Notice &notice)
{
    const MonitorRunner *runner = monitors_->find(id);
    // With no channels, no notice is built.
    if (!runner || channels_->channels().isEmpty())
        return;
    ChannelNotice out;
    out.kind = corvane::channelKindFor(notice.kind);
    out.title = corvane::noticeTitle(notice.kind);
    out.text = notice.text;
    out.monitorName = runner->settings().name;
    out.monitorUrl = runner->settings().url;
    out.monitorId = id;
    out.time = QDateTime::currentDateTimeUtc();
    if (const std::optional<CheckResult> &last = runner->monitor().lastResult()) {
        out.latencyMs = last->latencyMs;
        // A status is set only for a positive httpStatus, so a check that got no HTTP answer sends
        // none.
        if (last->httpStatus > 0)
            out.status = last->httpStatus;
    }
    // The monitor's notify setting goes with the notice to dispatch.
    channels_->dispatch(out, runner->settings().notify);
}

void HeadlessService::loadChannels()
{
    const ChannelList list = channelStore_->load();
    // The channels are set before their secrets, which arrive afterwards, some of them
    // asynchronously.
    channels_->setChannels(list.channels);
    QList<ChannelSettings> fromStore;
    for (const ChannelSettings &channel : list.channels) {
        const CredentialFile file
            = readCredentialFile(options_.credentialsDirectory, QStringLiteral("channel-") + channel.id);
        // A credential file wins. A Refused or Unreadable file logs its reason and falls back to
        // the store; a Missing one falls back without a word.
        if (file.status == CredentialFile::Status::Found) {
            channels_->setSecret(channel.id, file.secret);
            continue;
        }
        if (file.status != CredentialFile::Status::Missing)
            journalLog(LogPriority::Error, file.why);
        fromStore << channel;
    }
    // The store is asked only when the session bus is offered. Its callback sets each secret as it
    // comes.
    if (!fromStore.isEmpty() && SecretSource::sessionBusOffered())
        channelStore_->loadSecrets(fromStore, this, [this](const QString &channelId, const QString &secret) {
            channels_->setSecret(channelId, secret);
        });
}

void HeadlessService::channelOutcome(const QString &channelId)
{
    const ChannelQueue *queue = channels_->queue(channelId);
    if (!queue || !queue->lastOutcome())
        return;
    const ChannelOutcome &outcome = *queue->lastOutcome();
    const ChannelSettings &channel = queue->settings();
    const QString &name = channel.displayName();
    const QString line = corvane::ChannelTexts::statusBand(name, outcome.text);
    // A non-final outcome is only logged as a warning and is not counted.
    if (!outcome.final) {
        journalLog(LogPriority::Warning, line);
        return;
    }
    journalLog(outcome.delivered ? LogPriority::Info : LogPriority::Error, line);
    metrics_->collector().countNotice(outcome.monitorId, name,
                                      outcome.delivered ? QStringLiteral("delivered") : QStringLiteral("failed"));
    // While stopping, each final outcome may be the last delivery that finishWhenIdle waits for.
    if (stopping_)
        finishWhenIdle();
}

void HeadlessService::mailNotice(const QString &id, const Notice &notice)
{
    const MonitorRunner *runner = monitors_->find(id);
    if (!runner)
        return;
    const MonitorSettings &monitor = runner->settings();
    const QString who = monitorWords(id);
    // Without a server or a recipient the notice is only warned about; it is neither counted nor
    // recorded.
    if (program_.smtpServer.trimmed().isEmpty() || program_.mailTo.trimmed().isEmpty()) {
        journalLog(LogPriority::Warning, Texts::mailNotSet(who));
        return;
    }
    corvane::MailSettings settings{program_.smtpServer,
                                   program_.mailFrom,
                                   program_.mailTo,
                                   program_.subject,
                                   program_.authentication,
                                   program_.userName,
                                   {}};
    // A line naming the monitor is added only when more than one monitor runs.
    const QString line = monitors_->size() > 1 ? corvane::noticeMonitorLine(monitor.name, monitor.url) : QString();
    MailNotice mail = corvane::makeMailNotice(settings, notice.text, {monitor.url, historyId(id), line},
                                              QDateTime::currentDateTime(), QLocale());
    const auto queue = [this, id, who](const corvane::MailSettings &withSecret, MailNotice ready) {
        corvane::queueMailNotice(*mail_, withSecret, std::move(ready),
                                 [this, id, who](const MailOutcome &outcome) { mailOver(id, who, outcome); });
    };
    if (!settings.authentication) {
        queue(settings, std::move(mail));
        return;
    }
    // secretsPending_ counts password reads in flight, so finishWhenIdle does not finish while one
    // of them could still queue mail.
    ++secretsPending_;
    secrets_->read(SecretSource::Secret::MailPassword, this,
                   [this, id, who, settings, mail, queue](std::optional<QString> password, const QString &why) mutable {
                       // Decremented first, so every path below sees the count without this read.
                       --secretsPending_;
                       if (!password) {
                           journalLog(LogPriority::Error, Texts::mailNotDelivered(who, why));
                           metrics_->collector().countNotice(id, NoticeChannel::mail(), QStringLiteral("failed"));
                           recordUndelivered(mail.monitorUrl, mail.monitorId, mail.headline);
                           // This read may have been the last thing stop() waited for.
                           if (stopping_)
                               finishWhenIdle();
                           return;
                       }
                       settings.password = *password;
                       // The password is set on both the settings and the notice before queueing.
                       mail.password = *password;
                       queue(settings, std::move(mail));
                   });
}

void HeadlessService::mailOver(const QString &id, const QString &monitor, const MailOutcome &outcome)
{
    if (outcome.delivered) {
        journalLog(LogPriority::Info, Texts::mailDelivered(monitor, outcome.server));
        metrics_->collector().countNotice(id, NoticeChannel::mail(), QStringLiteral("delivered"));
    } else {
        journalLog(LogPriority::Error, Texts::mailNotDelivered(monitor, outcome.why));
        metrics_->collector().countNotice(id, NoticeChannel::mail(), QStringLiteral("failed"));
        const MonitorRunner *runner = monitors_->find(id);
        // The monitor may have been removed meanwhile; the record then carries an empty address
        // and uses program_.subject as its headline.
        recordUndelivered(runner ? runner->settings().url : QString(), historyId(id), program_.subject);
    }
}

void HeadlessService::recordUndelivered(const QString &monitorUrl, const QString &historyId, const QString &headline)
{
    // Nothing is recorded before start() creates the history.
    if (!history_)
        return;
    history_->appendNotices({{QDateTime::currentDateTimeUtc().toMSecsSinceEpoch(), monitorUrl, NoticeChannel::mail(),
                              NoticeOutcome::notDelivered(), corvane::displayableOutsideText(headline), historyId}});
}

void HeadlessService::recordUndelivered(const QString &channelName, const ChannelNotice &notice)
{
    if (history_)
        history_->appendNotices({corvane::undeliveredChannelRecord(channelName, notice, historyId(notice.monitorId))});
}

void HeadlessService::stop()
{
    // A second stop gives up on pending deliveries at once, without waiting for the timer.
    if (stopping_) {
        // Told twice: what is still under way is given up on now.
        giveUpOnMail();
        finish();
        return;
    }
    stopping_ = true;
    journalLog(LogPriority::Info, Texts::ending());
    monitors_->stopAll();
    exitTimer_ = new QTimer(this);
    exitTimer_->setSingleShot(true);
    // When the budget runs out, whatever is still pending is abandoned and the service finishes.
    connect(exitTimer_, &QTimer::timeout, this, [this] {
        giveUpOnMail();
        finish();
    });
    exitTimer_->start(options_.mailExitBudget);
    // These are queued, so finishWhenIdle runs after the emitter has returned from signalling
    // idle.
    connect(mail_, &MailNotifier::idle, this, &HeadlessService::finishWhenIdle, Qt::QueuedConnection);
    connect(channels_, &ChannelDispatcher::idle, this, &HeadlessService::finishWhenIdle, Qt::QueuedConnection);
    // A retry that waits goes now, and is the last try.
    channels_->hurry();
    // With nothing pending, the service finishes at once.
    finishWhenIdle();
}

void HeadlessService::finishWhenIdle()
{
    // All three must be idle: mail, channels and secret reads.
    if (!mail_->busy() && !channels_->busy() && secretsPending_ == 0)
        finish();
}

void HeadlessService::giveUpOnMail()
{
    // Each abandoned delivery is logged and recorded in the history as not delivered.
    for (const auto &[channel, notice] : channels_->abandon()) {
        journalLog(LogPriority::Error, corvane::ChannelTexts::notDeliveredAtExit(channel, notice.title));
        recordUndelivered(channel, notice);
    }
    for (const MailNotice &notice : mail_->abandon()) {
        journalLog(LogPriority::Error, corvane::MailTexts::notDeliveredAtExit(corvane::noticeName(notice)));
        recordUndelivered(notice.monitorUrl, notice.monitorId, notice.headline);
    }
}

void HeadlessService::finish()
{
    // The timer, a second stop and the idle signals can all reach finish; only the first call logs
    // and emits.
    if (finished_)
        return;
    finished_ = true;
    if (exitTimer_)
        exitTimer_->stop();
    journalLog(LogPriority::Info, Texts::ended());
    Q_EMIT finished();
}
