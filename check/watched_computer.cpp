/*
 * Answers the monitors' questions about this computer from a sleep watcher and an online watcher,
 * either of which may be null, and forwards their signals as ThisComputer's own. Because both are
 * held by QPointer, a watcher destroyed later reads as absent here rather than dangling.
 */
#include "check/watched_computer.h"

#include "system/online_watcher.h"
#include "system/sleep_watcher.h"

using corvane::NotCheckedReason;

WatchedComputer::WatchedComputer(SleepWatcher *sleep, OnlineWatcher *online, QObject *parent)
    : ThisComputer(parent)
    , sleep_(sleep)
    , online_(online)
{
    if (sleep) {
        connect(sleep, &SleepWatcher::goingToSleep, this, &ThisComputer::goingToSleep);
        connect(sleep, &SleepWatcher::checksMayResume, this, &ThisComputer::checksMayResume);
    }
    if (online)
        connect(online, &OnlineWatcher::cameBackOnline, this, &ThisComputer::cameBackOnline);
}

std::optional<NotCheckedReason> WatchedComputer::holdReason() const
{
    if (sleep_) {
        // Sleep is asked before the network, so a computer that is both asleep and offline reports
        // GoingToSleep.
        switch (sleep_->state()) {
        case SleepWatcher::State::Sleeping:
            return NotCheckedReason::GoingToSleep;
        case SleepWatcher::State::WakingUp:
            return NotCheckedReason::JustWoke;
        case SleepWatcher::State::Awake:
            break;
        }
    }
    if (online_ && online_->offline())
        return NotCheckedReason::Offline;
    return std::nullopt;
}

bool WatchedComputer::announcesSleep() const
{
    // With no sleep watcher there is no announcement, so the check timers fall back on reading the
    // clocks.
    return sleep_ && sleep_->hasSleepInformation();
}

void WatchedComputer::wakeSeen()
{
    if (sleep_)
        sleep_->wakeSeen();
}
