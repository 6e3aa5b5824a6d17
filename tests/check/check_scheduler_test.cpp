// The one timer table of the monitors: order, phase, skipped ticks, and the
// Qt timer that wakes it on time.
#include "check/check_scheduler.h"
#include "tests/check/scheduler_clock.h"
#include "tests/support/event_wait.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace std::chrono_literals;
using std::chrono::milliseconds;

namespace {

class Scheduler : public ::testing::Test
{
protected:
    // A timer that logs "<name>@<ms since the start>" each time it fires.
    std::unique_ptr<ScheduledTimer> timer(const std::string &name)
    {
        return std::make_unique<ScheduledTimer>(
            scheduler, [this, name] { log.push_back(name + "@" + std::to_string(clock.elapsed().count())); });
    }

    CheckScheduler scheduler;
    SchedulerClock clock{scheduler};
    std::vector<std::string> log;
};

TEST_F(Scheduler, TimersDueTogetherFireInTheOrderTheyWereArmed)
{
    auto c = timer("c");
    auto a = timer("a");
    auto b = timer("b");
    c->startAt(clock.now() + 5s);
    a->startAt(clock.now() + 3s);
    b->startAt(clock.now() + 3s);
    clock.advance(10s);
    EXPECT_EQ(log, (std::vector<std::string>{"a@3000", "b@3000", "c@5000"}));
    EXPECT_FALSE(a->isActive());
    EXPECT_EQ(scheduler.armedCount(), 0u);
}

TEST_F(Scheduler, PeriodicTimerKeepsItsPhaseAndSkipsWhatTheClockJumpedOver)
{
    auto tick = timer("t");
    tick->startEvery(clock.now() + 2s, 10s);
    clock.advance(25s);
    EXPECT_EQ(log, (std::vector<std::string>{"t@2000", "t@12000", "t@22000"}));
    // The process stood still for a minute: one tick, not six, and the
    // period runs from then.
    log.clear();
    scheduler.setClock([this] { return clock.now() + 60s; });
    scheduler.processDue();
    EXPECT_EQ(log.size(), 1u);
    EXPECT_EQ(tick->due(), clock.now() + 70s);
}

TEST_F(Scheduler, StoppedOrDestroyedTimersNeverFire)
{
    auto stopped = timer("stopped");
    auto destroyed = timer("destroyed");
    auto kept = timer("kept");
    stopped->startEvery(clock.now() + 1s, 1s);
    destroyed->startAt(clock.now() + 1s);
    kept->startAt(clock.now() + 2s);
    stopped->stop();
    destroyed.reset();
    clock.advance(3s);
    EXPECT_EQ(log, (std::vector<std::string>{"kept@2000"}));
}

TEST_F(Scheduler, AHandlerMayStopOrReArmTimers)
{
    auto other = timer("other");
    std::unique_ptr<ScheduledTimer> self;
    self = std::make_unique<ScheduledTimer>(scheduler, [&] {
        log.push_back("self@" + std::to_string(clock.elapsed().count()));
        self->stop();                // a periodic timer stopping itself
        other->startAt(clock.now()); // due at once: fires in the same pass
    });
    self->startEvery(clock.now() + 1s, 1s);
    clock.advance(5s);
    EXPECT_EQ(log, (std::vector<std::string>{"self@1000", "other@1000"}));
}

TEST(SchedulerOnTheRealClock, TheQtTimerWakesItWhenATimerIsDue)
{
    CheckScheduler scheduler;
    bool fired = false;
    ScheduledTimer soon(scheduler, [&] { fired = true; });
    const auto armed = std::chrono::steady_clock::now();
    soon.startAt(armed + 50ms);
    ASSERT_TRUE(waitUntil([&] { return fired; }, 5s));
    // Never early: a check must not come before its time.
    EXPECT_GE(std::chrono::steady_clock::now() - armed, 50ms);
}

} // namespace
