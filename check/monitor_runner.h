#pragma once
// MonitorRunner: one monitor as the user runs it. It owns the Monitor (the
// checks and their alert policy), the period timer and the re-check timer,
// the checking state (on or off) and the monitor's settings, and it applies
// the re-check delay and "Stop on error" itself. It signals every notice and
// result with the monitor's id and never shows anything: the front end
// (the window, or a headless one) presents them.
//
// For the window: "Start"/"Stop" is toggle(), a tick of the period timer
// and "Test" are checkNow(), and checkingChanged() tells it the caption.
//
// A check does not start by itself: it asks the gate (check_gate.h) for a
// slot and may wait its turn there. The timers never wait for it.
//
// While this computer sleeps the timers pause (pause()); after the wake a
// resume() puts one check at once, and the period runs on from it.
//
// QtCore only; everything runs on the thread that made the runner.
#include "check/check_result.h"
#include "check/check_scheduler.h"
#include "check/monitor.h"
#include "check/monitor_settings.h"
#include "check/notice.h"
#include "system/wake_detector.h"

#include <QObject>

#include <chrono>
#include <memory>
#include <optional>

class CheckGate;
class NetworkThread;
class ReferenceCheck;
class ThisComputer;

class MonitorRunner : public QObject
{
    Q_OBJECT
public:
    // Where a start puts the first check.
    enum class FirstCheck {
        // One whole interval after the start, as the single monitor of a
        // one-monitor settings file always has had it.
        AtInterval,
        // At an offset within the interval fixed by the id, so monitors that
        // start together spread over their interval (first_check_offset.h).
        Staggered,
    };

    // The scheduler, the gate and the network thread must outlive the runner.
    MonitorRunner(const MonitorSettings &settings, NetworkThread &network, CheckScheduler &scheduler, CheckGate &gate,
                  const QString &settingsPath, const QString &programPath,
                  HttpProbeClient::Limits limits = HttpProbeClient::Limits(), QObject *parent = nullptr);
    ~MonitorRunner() override;

    const QString &id() const { return settings_.id; }
    const MonitorSettings &settings() const { return settings_; }
    // Takes effect at the next check; the interval at the next start. The id
    // stays what it is.
    void setSettings(const MonitorSettings &settings);

    // Why the monitor's conditions cannot be read ("Condition3 cannot be
    // read: Column 12: ..."), or empty. Such a monitor neither starts nor
    // checks: it would pass or fail by rules other than the user's.
    const QString &conditionsError() const { return conditionsError_; }

    FirstCheck firstCheck() const { return firstCheck_; }
    void setFirstCheck(FirstCheck firstCheck) { firstCheck_ = firstCheck; }

    // The wall clock that stamps checks and labels outages (UTC).
    void setWallClock(const Monitor::Clock &clock) { monitor_->setClock(clock); }
    // The clock that measures outages and reminders; tests move it.
    void setBootClock(const std::function<BootClock::time_point()> &boot) { monitor_->setBootClock(boot); }
    // The clocks a tick reads to tell a wake where none is announced.
    void setWakeClocks(const WakeDetector::Clocks &clocks) { wake_ = WakeDetector(clocks); }
    // What this computer says at each check's end, and who answers whether
    // it reaches the internet; null for "awake, online, no reference hosts".
    void setThisComputer(ThisComputer *computer) { monitor_->setThisComputer(computer); }
    void setReferenceCheck(ReferenceCheck *reference) { monitor_->setReferenceCheck(reference); }

    // The checking state. start() arms the period timer with the interval
    // as it stands (the first check comes as firstCheck() says, never at
    // once); stop() disarms both timers and drops a tick still waiting for
    // its slot. A check already under way runs to its end either way.
    bool checking() const { return checking_; }
    void start();
    void stop();
    // Start when off, stop when on: the window's "Start"/"Stop".
    void toggle();

    // This computer goes to sleep: the timers stop, the checking state
    // stays. A check waiting for its slot or under way runs to its end.
    void pause();
    // One check after `after` (a few seconds at most, spreading the monitors
    // that resume together), then the period runs on from it; nothing
    // while checking is off.
    void resume(std::chrono::milliseconds after);
    bool paused() const { return paused_; }

    // One check now, whether checking is on or off ("Test"), through the
    // gate. The schedule does not change. Returns false, and does nothing,
    // while a check of this monitor is waiting or under way: a second one
    // would only report on the same server.
    bool checkNow();

    bool checkWaiting() const { return phase_ == Phase::Waiting; }
    bool checkUnderWay() const { return phase_ == Phase::UnderWay; }
    // When the next check is due while checking: the re-check, if one is
    // armed before the next tick, else the next tick. None while paused.
    std::optional<CheckScheduler::TimePoint> nextCheckDue() const;
    // The interval the running cycle keeps (the settings' at the last start).
    std::chrono::milliseconds period() const { return period_; }

    // How the monitor stands: last result, failures in a row, uptime.
    const Monitor &monitor() const { return *monitor_; }
    // The download client, kept from one check to the next.
    HttpProbeClient &probeClient() { return monitor_->probeClient(); }

    // For good, without a signal: disarms the timers and drops a check
    // still waiting for its slot. Returns whether a check is under way; the
    // runner must then live until checkFinished(), as its download still
    // writes to the scratch file until then.
    bool retire();

    // At the program's end, once the network thread has stopped: disarms
    // the timers and ends a check cut short, closing and deleting its
    // scratch file. checking() keeps its value, for the settings to save.
    void abandon();

Q_SIGNALS:
    void checkingChanged(const QString &id, bool checking);
    // Emitted while the check still holds its scratch file: hand the notice
    // on (balloon, flag, mail queued) before returning. "Stop on error"
    // stops the runner right after the notice's slots have returned.
    void notice(const QString &id, const Notice &notice);
    // A check has run to its end, its scratch file deleted.
    void checkFinished(const QString &id, const CheckResult &result);
    // A tick came so late by the wall clock, or after the kernel counted
    // time asleep, that the computer must have slept (wake_detector.h).
    void wakeSuspected();

private:
    enum class Phase { Idle, Waiting, UnderWay };

    void tick();
    void recheckDue();
    bool request(bool fromTimer);
    void begin();
    void onNotice(const Notice &notice);
    void onFinished(const CheckResult &result);
    void armPeriod(std::chrono::milliseconds first);
    void readConditions();

    MonitorSettings settings_;
    CheckScheduler &scheduler_;
    CheckGate &gate_;
    std::unique_ptr<Monitor> monitor_;
    FirstCheck firstCheck_ = FirstCheck::Staggered;
    QString conditionsError_;

    bool checking_ = false;
    bool paused_ = false;
    std::chrono::milliseconds period_;
    WakeDetector wake_;
    ScheduledTimer periodTimer_;
    ScheduledTimer recheckTimer_;

    Phase phase_ = Phase::Idle;
    // The waiting check came from a timer (a stop drops it) rather than
    // from "Test" (which runs whatever the state).
    bool waitingFromTimer_ = false;
};
