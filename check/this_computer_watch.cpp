#include "check/this_computer_watch.h"

#include "check/reference_check.h"
#include "check/watched_computer.h"
#include "settings/reference_hosts.h"
#include "system/online_watcher.h"
#include "system/sleep_watcher.h"

#include <chrono>

namespace {
// The clock is read often enough to name a jump within a minute of it, and
// rarely enough to cost nothing.
constexpr std::chrono::minutes clockReadInterval{1};
} // namespace

ThisComputerWatch::ThisComputerWatch(NetworkThread &net, QObject *parent)
    : QObject(parent)
    , sleep_(new SleepWatcher(this))
    , online_(new OnlineWatcher(this))
    , computer_(new WatchedComputer(sleep_, online_, this))
    , reference_(new ReferenceCheck(net, this))
{
    clockTimer_.setInterval(clockReadInterval);
    connect(&clockTimer_, &QTimer::timeout, this, &ThisComputerWatch::readClock);
}

ThisComputerWatch::~ThisComputerWatch() = default;

void ThisComputerWatch::start()
{
    sleep_->start();
    online_->start();
    readClock();
    clockTimer_.start();
}

void ThisComputerWatch::apply(int resumeGraceSeconds, const QString &referenceHosts)
{
    sleep_->setResumeGrace(std::chrono::seconds(resumeGraceSeconds));
    corvane::ReferenceHostList list = corvane::parseReferenceHosts(referenceHosts);
    // A list that did not change keeps its last answer.
    if (list.hosts != reference_->hosts())
        reference_->setHosts(std::move(list.hosts));
    problems_ = std::move(list.problems);
}

void ThisComputerWatch::readClock()
{
    const std::optional<std::chrono::milliseconds> jump = clockWatch_.observe(ClockJumpWatch::now());
    if (!jump)
        return;
    clockJump_ = corvane::clockJumpText(*jump);
    qWarning("Corvane: %s", qUtf8Printable(clockJump_));
    Q_EMIT clockJumped(clockJump_);
}
