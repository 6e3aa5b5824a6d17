#pragma once
// ThisComputerWatch: everything that tells a failure of this computer from a
// failure of a server, set up from the program's settings. It owns the sleep
// and network watchers, the computer the monitors ask (watched_computer.h),
// the shared reference hosts' probe and the watch on the wall clock. The
// window and the headless service each keep one and give it to their
// monitors; nothing here knows a widget.
#include "system/clock_jump.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <memory>
#include <optional>

class NetworkThread;
class OnlineWatcher;
class ReferenceCheck;
class SleepWatcher;
class ThisComputer;

class ThisComputerWatch : public QObject
{
    Q_OBJECT
public:
    // `net` outlives this object.
    explicit ThisComputerWatch(NetworkThread &net, QObject *parent = nullptr);
    ~ThisComputerWatch() override;

    // Starts listening to the system's services; returns at once.
    void start();

    // ResumeGraceSeconds and ReferenceHosts as they stand now. The reference
    // hosts that cannot be used are listed in problems().
    void apply(int resumeGraceSeconds, const QString &referenceHosts);
    const QStringList &problems() const { return problems_; }

    ThisComputer *computer() const { return computer_; }
    ReferenceCheck *referenceCheck() const { return reference_; }
    SleepWatcher *sleepWatcher() const { return sleep_; }
    OnlineWatcher *onlineWatcher() const { return online_; }

    // The last jump of the wall clock worth naming ("The computer's clock
    // moved forward by 400 days."), until the program ends.
    const QString &clockJump() const { return clockJump_; }
    // Reads the clocks now (the watch also does every minute); tests call it
    // after moving the wall clock.
    void readClock();

Q_SIGNALS:
    void clockJumped(const QString &text);

private:
    SleepWatcher *sleep_ = nullptr;
    OnlineWatcher *online_ = nullptr;
    ThisComputer *computer_ = nullptr;
    ReferenceCheck *reference_ = nullptr;
    QStringList problems_;
    ClockJumpWatch clockWatch_;
    QTimer clockTimer_;
    QString clockJump_;
};
