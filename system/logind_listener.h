#pragma once
// LogindListener: the bus side of SleepWatcher. It lives on a thread of its
// own, because reaching the system bus at all (connecting, saying hello,
// adding a match rule) waits for the bus daemon, and a daemon that hangs
// must hold no thread the user sees. What it learns it says in signals,
// which the watcher receives queued on the GUI thread.
#include <QObject>
#include <QString>

#include <chrono>

class QDBusPendingCallWatcher;

class LogindListener : public QObject
{
    Q_OBJECT
public:
    explicit LogindListener(std::chrono::milliseconds retryInterval, QObject *parent = nullptr);

    // Connects to the system bus and listens; call on the listener's thread.
    // A bus that does not answer is asked again after the retry interval.
    Q_INVOKABLE void listen();

Q_SIGNALS:
    // logind's PrepareForSleep: true before a sleep, false after the wake
    // (or after a sleep that failed).
    void prepareForSleep(bool sleeping);
    // logind is on the bus and its signals will reach us.
    void present();
    // Nothing more will come until present() again.
    void absent(const QString &why);

private Q_SLOTS:
    void onPrepareForSleep(bool sleeping);
    void onBusDisconnected();

private:
    void askWhetherPresent();

    std::chrono::milliseconds retryInterval_;
};
