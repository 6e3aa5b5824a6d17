#include "check/check_scheduler.h"

#include <algorithm>

using std::chrono::milliseconds;

namespace {
// A wake-up further off than this is cut short; it then finds nothing due
// and arms again. Keeps the Qt timer's interval well inside an int.
constexpr milliseconds kLongestSleep{3600 * 1000};
} // namespace

CheckScheduler::CheckScheduler(QObject *parent)
    : QObject(parent)
{
    wake_.setSingleShot(true);
    wake_.setTimerType(Qt::PreciseTimer);
    connect(&wake_, &QTimer::timeout, this, &CheckScheduler::processDue);
}

CheckScheduler::~CheckScheduler()
{
    // Timers still armed belong to runners that outlive us by mistake; they
    // must not reach into a table that is gone.
    for (auto &entry : armed_)
        entry.second->active_ = false;
}

void CheckScheduler::setClock(Clock clock)
{
    clock_ = std::move(clock);
    rearm();
}

void CheckScheduler::processDue()
{
    // A timer's handler may start a check that ends at once and arms more
    // timers; the loop below picks those up.
    if (processing_)
        return;
    processing_ = true;
    // One moment for the whole pass, so a periodic timer fires at most once
    // in it however far the clock has moved.
    const TimePoint now = clock_();
    while (!armed_.empty() && armed_.begin()->first <= now) {
        const auto first = armed_.begin();
        ScheduledTimer *timer = first->second;
        const TimePoint due = first->first;
        armed_.erase(first);
        timer->active_ = false;
        timer->fire(due);
    }
    processing_ = false;
    rearm();
}

std::optional<CheckScheduler::TimePoint> CheckScheduler::nextDue() const
{
    if (armed_.empty())
        return std::nullopt;
    return armed_.begin()->first;
}

CheckScheduler::Table::iterator CheckScheduler::insert(TimePoint due, ScheduledTimer *timer)
{
    // Equal times keep the order of arming: multimap inserts after its equals.
    const auto it = armed_.emplace(due, timer);
    if (it == armed_.begin())
        rearm();
    return it;
}

void CheckScheduler::erase(Table::iterator it)
{
    // The wake-up stays armed: if it comes early it finds nothing and arms
    // again, which is cheaper than re-arming at every stop.
    armed_.erase(it);
}

void CheckScheduler::rearm()
{
    if (processing_)
        return;
    if (armed_.empty()) {
        wake_.stop();
        return;
    }
    const auto wait = std::chrono::ceil<milliseconds>(armed_.begin()->first - clock_());
    wake_.start(std::clamp(wait, milliseconds(0), kLongestSleep));
}

ScheduledTimer::ScheduledTimer(CheckScheduler &scheduler, std::function<void()> onDue)
    : scheduler_(scheduler)
    , onDue_(std::move(onDue))
{
}

ScheduledTimer::~ScheduledTimer()
{
    stop();
}

void ScheduledTimer::startAt(CheckScheduler::TimePoint due)
{
    stop();
    period_ = milliseconds(0);
    arm(due);
}

void ScheduledTimer::startEvery(CheckScheduler::TimePoint first, milliseconds period)
{
    stop();
    // A period of nothing would fire for ever within one pass.
    period_ = std::max(period, milliseconds(1));
    arm(first);
}

void ScheduledTimer::arm(CheckScheduler::TimePoint due)
{
    due_ = due;
    entry_ = scheduler_.insert(due, this);
    active_ = true;
}

void ScheduledTimer::stop()
{
    if (!active_)
        return;
    scheduler_.erase(entry_);
    active_ = false;
}

void ScheduledTimer::fire(CheckScheduler::TimePoint wasDue)
{
    if (period_ > milliseconds(0)) {
        // The phase holds: the next tick is one period after this one was
        // due. Ticks the clock has already passed are skipped.
        CheckScheduler::TimePoint next = wasDue + period_;
        if (const CheckScheduler::TimePoint now = scheduler_.now(); next <= now)
            next = now + period_;
        arm(next);
    }
    // Last: the handler may stop or re-arm this timer.
    onDue_();
}
