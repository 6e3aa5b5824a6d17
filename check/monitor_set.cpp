/*
 * Keeps the runners in two views: order_ holds the user's order, and byKey_ finds a runner by its
 * case-folded id key. Clocks, this computer and the reference check are stored here as well as
 * handed to every runner, so that add() can give a later runner the same ones. Each runner's
 * signals are forwarded unchanged with its id, except wakeSuspected, which is screened here before
 * it reaches this computer. A removed runner with a check under way lives on in retiring_ until
 * checkFinished. abandonChecks() reaches both live and retiring runners.
 */
#include "check/monitor_set.h"

#include "check/first_check_offset.h"
#include "check/reference_check.h"
#include "check/this_computer.h"

#include <algorithm>

using corvane::firstCheckOffset;
using corvane::isValidMonitorId;
using corvane::monitorIdKey;

// The gate caps how many checks hold a slot at once across every runner of the set.
MonitorSet::MonitorSet(NetworkThread &network, QString settingsPath, QString programPath, QObject *parent,
                       int maxChecksUnderWay)
    : QObject(parent)
    , network_(network)
    , settingsPath_(std::move(settingsPath))
    , programPath_(std::move(programPath))
    , gate_(maxChecksUnderWay)
{
}

MonitorSet::~MonitorSet()
{
    // The runners use the scheduler and the gate, members that go before
    // the QObject children would.
    qDeleteAll(findChildren<MonitorRunner *>(Qt::FindDirectChildrenOnly));
}

void MonitorSet::setWallClock(Monitor::Clock clock)
{
    wallClock_ = std::move(clock);
    for (MonitorRunner *runner : order_)
        runner->setWallClock(wallClock_);
}

void MonitorSet::setBootClock(std::function<BootClock::time_point()> boot)
{
    bootClock_ = std::move(boot);
    for (MonitorRunner *runner : order_)
        runner->setBootClock(bootClock_);
}

void MonitorSet::setWakeClocks(WakeDetector::Clocks clocks)
{
    wakeClocks_ = std::move(clocks);
    for (MonitorRunner *runner : order_)
        runner->setWakeClocks(*wakeClocks_);
}

void MonitorSet::setThisComputer(ThisComputer *computer)
{
    // Only the old computer's connections to this set are dropped, so its sleep and network
    // signals no longer pause or resume these runners.
    if (computer_)
        computer_->disconnect(this);
    computer_ = computer;
    for (MonitorRunner *runner : order_)
        runner->setThisComputer(computer);
    // With a null computer the runners are told null, meaning awake and online, and no sleep or
    // network signal is connected.
    if (!computer)
        return;
    connect(computer, &ThisComputer::goingToSleep, this, &MonitorSet::pauseAll);
    connect(computer, &ThisComputer::checksMayResume, this, &MonitorSet::resumeAll);
    connect(computer, &ThisComputer::cameBackOnline, this, &MonitorSet::resumeHeld);
}

void MonitorSet::setReferenceCheck(ReferenceCheck *reference)
{
    reference_ = reference;
    for (MonitorRunner *runner : order_)
        runner->setReferenceCheck(reference);
}

void MonitorSet::markIdsUsed(const QStringList &ids)
{
    for (const QString &id : ids)
        ids_.markUsed(id);
}

MonitorRunner *MonitorSet::add(const MonitorSettings &settings, int index)
{
    // Refused in this order: an invalid id, an id whose key another runner has (so "Web" and "web"
    // collide), or a set already at maxMonitors.
    if (!isValidMonitorId(settings.id) || byKey_.contains(monitorIdKey(settings.id)) || size() >= maxMonitors)
        return nullptr;
    auto *runner = new MonitorRunner(settings, network_, scheduler_, gate_, settingsPath_, programPath_, limits_, this);
    // An empty clock is not passed on, so the runner keeps the clock it was built with.
    if (wallClock_)
        runner->setWallClock(wallClock_);
    if (bootClock_)
        runner->setBootClock(bootClock_);
    if (wakeClocks_)
        runner->setWakeClocks(*wakeClocks_);
    runner->setThisComputer(computer_);
    runner->setReferenceCheck(reference_);
    connect(runner, &MonitorRunner::wakeSuspected, this, &MonitorSet::onWakeSuspected);
    connect(runner, &MonitorRunner::checkingChanged, this, &MonitorSet::checkingChanged);
    connect(runner, &MonitorRunner::notice, this, &MonitorSet::notice);
    connect(runner, &MonitorRunner::checkFinished, this, &MonitorSet::checkFinished);
    // Marked used so that freshId() never hands this id out again, even after the monitor is
    // removed.
    ids_.markUsed(settings.id);
    // With 3 runners, an index of 7 or -1 becomes 3, which appends the runner.
    if (index < 0 || index > size())
        index = size();
    order_.insert(order_.begin() + index, runner);
    byKey_.insert(monitorIdKey(settings.id), runner);
    Q_EMIT added(runner->id(), index);
    return runner;
}

bool MonitorSet::remove(const QString &id)
{
    const int index = indexOf(id);
    if (index < 0)
        return false;
    MonitorRunner *runner = at(index);
    order_.erase(order_.begin() + index);
    byKey_.remove(monitorIdKey(id));
    // Nothing more of it reaches the front end.
    runner->disconnect(this);
    if (runner->retire()) {
        // Its download still writes to the scratch file; the runner goes
        // when the check has ended, which also gives its slot back.
        connect(runner, &MonitorRunner::checkFinished, runner, &QObject::deleteLater);
        // Entries whose runner has already been deleted read as null through QPointer; they are
        // purged here so that retiring_ only grows with checks still under way.
        retiring_.erase(std::remove(retiring_.begin(), retiring_.end(), nullptr), retiring_.end());
        retiring_.emplace_back(runner);
    } else {
        // Later: remove() may be called from one of the runner's own signals.
        runner->deleteLater();
    }
    // The runner is still alive here because deletion is deferred, so its id can be read.
    Q_EMIT removed(runner->id(), index);
    return true;
}

bool MonitorSet::move(const QString &id, int index)
{
    const int from = indexOf(id);
    if (from < 0)
        return false;
    // The target is a position in the final order. With 4 runners, an index of 9 becomes 3, the
    // last place. size() is at least 1 because the id was found.
    const int to = std::clamp(index, 0, size() - 1);
    MonitorRunner *runner = at(from);
    order_.erase(order_.begin() + from);
    order_.insert(order_.begin() + to, runner);
    if (from != to)
        Q_EMIT moved(runner->id(), from, to);
    return true;
}

MonitorRunner *MonitorSet::find(const QString &id) const
{
    return byKey_.value(monitorIdKey(id), nullptr);
}

int MonitorSet::indexOf(const QString &id) const
{
    MonitorRunner *runner = find(id);
    if (!runner)
        return -1;
    // The position is found by a linear scan of order_, since byKey_ holds no positions.
    return static_cast<int>(std::find(order_.begin(), order_.end(), runner) - order_.begin());
}

QStringList MonitorSet::ids() const
{
    QStringList list;
    list.reserve(size());
    for (const MonitorRunner *runner : order_)
        list << runner->id();
    return list;
}

void MonitorSet::startAll()
{
    for (MonitorRunner *runner : order_)
        runner->start();
}

void MonitorSet::stopAll()
{
    for (MonitorRunner *runner : order_)
        runner->stop();
}

void MonitorSet::pauseAll()
{
    for (MonitorRunner *runner : order_)
        runner->pause();
}

void MonitorSet::resumeRunner(MonitorRunner *runner)
{
    // The delay is the id's fixed offset within the shorter of resumeSpread and the runner's
    // period. A 2 s period therefore spreads over 2000 ms, not 5000 ms.
    runner->resume(firstCheckOffset(runner->id(), std::min(resumeSpread, runner->period())));
}

void MonitorSet::resumeAll()
{
    for (MonitorRunner *runner : order_)
        resumeRunner(runner);
}

void MonitorSet::resumeHeld()
{
    // Asleep or waking: the grace's end brings every check, and a check now
    // would only be held again.
    if (computer_) {
        const std::optional<corvane::NotCheckedReason> held = computer_->holdReason();
        if (held == corvane::NotCheckedReason::GoingToSleep || held == corvane::NotCheckedReason::JustWoke)
            return;
    }
    for (MonitorRunner *runner : order_) {
        const std::optional<CheckResult> &last = runner->monitor().lastResult();
        // Only runners that are paused, or whose last check was not checked, are resumed. A runner
        // with checking off ignores resume().
        if (runner->paused() || (last && last->notChecked))
            resumeRunner(runner);
    }
}

void MonitorSet::onWakeSuspected()
{
    // logind tells a wake itself; and a wake already being waited out is
    // not a new one (every monitor's tick after it sees the same wake).
    if (!computer_ || computer_->announcesSleep())
        return;
    const std::optional<corvane::NotCheckedReason> held = computer_->holdReason();
    if (held == corvane::NotCheckedReason::JustWoke || held == corvane::NotCheckedReason::GoingToSleep)
        return;
    computer_->wakeSeen();
}

void MonitorSet::abandonChecks()
{
    // The gate is closed before any runner abandons, so no further check starts while the others
    // end.
    gate_.close();
    for (MonitorRunner *runner : order_)
        runner->abandon();
    // Retiring runners also hold scratch files; one already deleted reads as null and is skipped.
    for (const QPointer<MonitorRunner> &runner : retiring_) {
        if (runner)
            runner->abandon();
    }
}
