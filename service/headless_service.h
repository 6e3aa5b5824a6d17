#pragma once
// HeadlessService: Corvane without a window, tray or display. It runs the
// monitors of a settings file on the same engine as the window (MonitorSet,
// History, MailNotifier), logs to the journal, serves the metrics endpoint,
// and never writes the settings file: a configuration tool owns it.
//
//   reload()  SIGHUP: the file read again; monitors added, removed and
//             changed; a monitor whose id stays keeps its history and
//             alert state.
//   stop()    SIGTERM, SIGINT: no more checks; the notices already queued
//             go out within mailExitBudget, then finished().
#include "settings/settings_file.h"

#include <QHash>
#include <QObject>
#include <QString>

#include <chrono>
#include <memory>

class ChannelDispatcher;
struct ChannelNotice;
class ChannelStore;
class History;
class ThisComputerWatch;
class MailNotifier;
class MetricsEndpoint;
class MonitorRunner;
class MonitorSet;
class NetworkThread;
class SecretSource;
class QTimer;
struct CheckResult;
struct MailOutcome;
struct Notice;

class HeadlessService : public QObject
{
    Q_OBJECT
public:
    // The notices' time at the end, as the window has it at its close.
    static constexpr std::chrono::milliseconds mailExitBudget{15000};

    struct Options
    {
        QString settingsPath;
        // Every monitor runs, whatever its Checking says.
        bool checkAll = false;
        // systemd's StateDirectory (the history goes there) and
        // CredentialsDirectory; empty when not given.
        QString stateDirectory;
        QString credentialsDirectory;
        std::chrono::milliseconds mailExitBudget = HeadlessService::mailExitBudget;
    };

    explicit HeadlessService(Options options, QObject *parent = nullptr);
    ~HeadlessService() override;

    void start();
    void reload();
    void stop();

    // Where the history is kept for these options.
    static QString historyPath(const Options &options);

Q_SIGNALS:
    void finished();

private:
    void applyProgram(const ProgramSettings &program);
    bool shouldRun(const MonitorSettings &monitor) const;
    void addMonitor(MonitorSettings monitor, bool first);
    void onCheck(const QString &id, const CheckResult &result);
    void onNotice(const QString &id, const Notice &notice);
    void mailNotice(const QString &id, const Notice &notice);
    // Where further channels (ntfy, webhooks, chat) take their notices,
    // beside the mail; each counts its outcome under its own channel name.
    void deliverToChannels(const QString &id, const Notice &notice);
    // The channels of the settings file and their secrets: systemd's
    // credential "channel-<id>" first, then the credential store.
    void loadChannels();
    void channelOutcome(const QString &channelId);
    void mailOver(const QString &id, const QString &monitor, const MailOutcome &outcome);
    void recordUndelivered(const QString &monitorUrl, const QString &historyId, const QString &headline);
    void recordUndelivered(const QString &channelName, const ChannelNotice &notice);
    void tellHistory();
    void finishWhenIdle();
    void giveUpOnMail();
    void finish();
    QString historyId(const QString &id) const;
    QString monitorWords(const QString &id) const;
    QString settingsKey(const QString &settingsId) const;

    Options options_;
    std::unique_ptr<NetworkThread> network_;
    MailNotifier *mail_ = nullptr;
    std::unique_ptr<MonitorSet> monitors_;
    std::unique_ptr<History> history_;
    MetricsEndpoint *metrics_ = nullptr;
    ChannelDispatcher *channels_ = nullptr;
    std::unique_ptr<ChannelStore> channelStore_;
    // Sleep, the network and the reference hosts, as in the window.
    ThisComputerWatch *thisComputer_ = nullptr;
    std::unique_ptr<SecretSource> secrets_;
    ProgramSettings program_;
    // The run's id of the first monitor, whose section names none.
    QString firstId_;
    // By monitor id key: the state last logged.
    QHash<QString, int> loggedState_;
    int secretsPending_ = 0;
    bool stopping_ = false;
    bool finished_ = false;
    QTimer *exitTimer_ = nullptr;
};
