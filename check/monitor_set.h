#pragma once
// MonitorSet: every monitor of the program, in the user's order, over the
// one network thread. It adds, removes and reorders runners, finds them by
// id, starts and stops them all, and holds the cap on checks under way at
// once (check_gate.h) and the one scheduler of their timers
// (check_scheduler.h). Its signals carry the monitor's id, so a front end
// connects once, whatever the number of monitors.
//
// The window and a headless front end use it alike. A runner starts with
// checking off and staggered first checks; a front end that loads a file
// starts the monitors that were checking, and gives the one monitor of a
// one-monitor file its first check at the interval, as it always had.
// At the program's end: shut the network thread down, abandonChecks(),
// then destroy the set. QtCore only.
//
// This computer's sleep and network come in through setThisComputer(): at
// goingToSleep every timer pauses; when the checks may resume after a
// wake, and when the network is back, the checking monitors check at once,
// spread over a few seconds (resumeSpread), and their periods run on from
// there. Without it the set checks as if awake and online.
#include "check/check_gate.h"
#include "check/check_result.h"
#include "check/check_scheduler.h"
#include "check/http_probe_client.h"
#include "check/monitor.h"
#include "check/monitor_runner.h"
#include "check/monitor_settings.h"
#include "check/notice.h"
#include "settings/monitor_ids.h"
#include "system/wake_detector.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <vector>

class NetworkThread;
class ReferenceCheck;
class ThisComputer;

class MonitorSet : public QObject
{
    Q_OBJECT
public:
    // A bound on what a pasted list or a hand-written file can make us hold.
    static constexpr int maxMonitors = 5000;
    // After a wake or the network's return every checking monitor is due
    // at once. Their checks are spread over this span, each monitor at the
    // place its id fixes (first_check_offset.h): enough to part a burst of
    // thousands of lookups and connections into steps of a few, short
    // enough that an outage that began during the sleep is told within
    // seconds of the grace. The gate's cap bounds what is under way anyway.
    static constexpr std::chrono::milliseconds resumeSpread{5000};

    // settingsPath and programPath decide where scratch files go (see
    // scratch_path.h). The network thread must outlive the set.
    MonitorSet(NetworkThread &network, QString settingsPath, QString programPath, QObject *parent = nullptr,
               int maxChecksUnderWay = CheckGate::defaultCapacity);
    ~MonitorSet() override;

    // The bounds of the downloads of runners added from now on.
    void setProbeLimits(const HttpProbeClient::Limits &limits) { limits_ = limits; }
    const HttpProbeClient::Limits &probeLimits() const { return limits_; }
    // The monotonic clock of the timers; tests pin it and call
    // scheduler().processDue().
    void setClock(CheckScheduler::Clock clock) { scheduler_.setClock(std::move(clock)); }
    // The wall clock that stamps checks (UTC), for every runner.
    void setWallClock(Monitor::Clock clock);
    // The clock of outages and reminders, and the clocks a tick reads to
    // tell a wake, for every runner; tests move them.
    void setBootClock(std::function<BootClock::time_point()> boot);
    void setWakeClocks(WakeDetector::Clocks clocks);

    // This computer's sleep and network (null: awake and online), and the
    // reference hosts' answer (null: none set). Both outlive the set or are
    // null; set before the monitors are added or at any time after.
    void setThisComputer(ThisComputer *computer);
    void setReferenceCheck(ReferenceCheck *reference);
    CheckScheduler &scheduler() { return scheduler_; }
    const CheckGate &gate() const { return gate_; }

    // An id no monitor of the set has had. Ids a file used before (of
    // monitors since removed) are told with markIdsUsed(), so they are
    // never given out again.
    QString freshId() { return ids_.fresh(); }
    void markIdsUsed(const QStringList &ids);

    // Adds a runner for `settings` at `index` (at the end when out of
    // range). Null, and nothing added, when the id is not valid, another
    // monitor has it (in any letter case), or the set is full. The runner
    // starts with checking off.
    MonitorRunner *add(const MonitorSettings &settings, int index = -1);
    // Removes the monitor; its check under way ends in the background within
    // its own limits, deletes its scratch file and reports nothing.
    bool remove(const QString &id);
    // Moves the monitor to `index` (clamped), the others keeping their order.
    bool move(const QString &id, int index);

    MonitorRunner *find(const QString &id) const;
    int indexOf(const QString &id) const;
    int size() const { return static_cast<int>(order_.size()); }
    MonitorRunner *at(int index) const { return order_.at(static_cast<std::size_t>(index)); }
    QStringList ids() const;

    void startAll();
    void stopAll();

    // Every timer stops; checking states stay (this computer goes to sleep).
    void pauseAll();
    // Each checking monitor checks within resumeSpread, its period running
    // on from there (the checks may resume after a wake).
    void resumeAll();
    // The same for the checking monitors whose last check was not checked
    // or that are paused (the network is back).
    void resumeHeld();

    // Checks holding a slot (including those of removed monitors still
    // ending), and checks waiting for one.
    int checksUnderWay() const { return gate_.underWay(); }
    int checksWaiting() const { return gate_.waiting(); }

    // At the program's end, once the network thread has stopped: starts no
    // more checks and ends those cut short, deleting their scratch files.
    void abandonChecks();

Q_SIGNALS:
    void added(const QString &id, int index);
    void removed(const QString &id, int index);
    void moved(const QString &id, int from, int to);
    void checkingChanged(const QString &id, bool checking);
    // Synchronous, while the check holds its scratch file: hand it on
    // before returning (see MonitorRunner::notice).
    void notice(const QString &id, const Notice &notice);
    void checkFinished(const QString &id, const CheckResult &result);

private:
    void resumeRunner(MonitorRunner *runner);
    void onWakeSuspected();

    NetworkThread &network_;
    QString settingsPath_;
    QString programPath_;
    HttpProbeClient::Limits limits_;
    Monitor::Clock wallClock_;
    std::function<BootClock::time_point()> bootClock_;
    std::optional<WakeDetector::Clocks> wakeClocks_;
    QPointer<ThisComputer> computer_;
    QPointer<ReferenceCheck> reference_;
    CheckScheduler scheduler_;
    CheckGate gate_;
    MonitorIds ids_;
    // Children of the set; deleted in the destructor, before the scheduler
    // and the gate they use.
    std::vector<MonitorRunner *> order_;
    QHash<QString, MonitorRunner *> byKey_; // by monitorIdKey()
    // Removed, their check still under way.
    std::vector<QPointer<MonitorRunner>> retiring_;
};
