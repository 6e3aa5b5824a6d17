#pragma once
// Turns SIGTERM, SIGINT and SIGHUP into a signal on the main thread, so that
// being told to end (a log-out without session management, `kill`, Ctrl+C in
// a terminal) goes through the ordinary close and its save instead of losing
// the settings.
#include <QObject>

class QSocketNotifier;

class TerminationSignals : public QObject
{
    Q_OBJECT
public:
    // One instance per process; it takes over the three signals until it is
    // destroyed, when their default handling comes back.
    explicit TerminationSignals(QObject *parent = nullptr);
    ~TerminationSignals() override;

signals:
    void received(int signalNumber);

private:
    void readPending();

    QSocketNotifier *notifier_ = nullptr;
};
