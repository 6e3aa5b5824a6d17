#pragma once
// CheckScheduler: every period and re-check timer of the monitors, kept in
// one ordered table and served by one Qt timer armed on the earliest due
// time.
//
// Why one timer and not a QTimer per monitor: each QTimer is a QObject of
// its own, registered with the event dispatcher, which keeps all timers in
// one list and inserts by a linear search at every re-arm; at 5,000
// monitors (two timers each) every tick would pay for that. A coarse timer
// wheel would make arming O(1) but rounds every time to its slot, and a
// default QTimer may be off by 5 % of its interval (three minutes of an
// hour). Here arming is O(log n), the one Qt timer is a precise one, so a
// check falls on its millisecond, and a tick costs one table lookup: about
// 0.1 µs at 1,000 monitors, against the tens of µs a check costs.
//
// A periodic timer keeps its phase: the next tick is due one period after
// the last one was due, not after it fired; ticks missed while the process
// stood still (a debugger, a stopped process) are skipped, not fired in a
// burst. The clock is monotonic and injected, so tests run hours at once.
#include <QObject>
#include <QTimer>

#include <chrono>
#include <functional>
#include <map>
#include <optional>

class ScheduledTimer;

class CheckScheduler : public QObject
{
    Q_OBJECT
public:
    using TimePoint = std::chrono::steady_clock::time_point;
    using Clock = std::function<TimePoint()>;

    explicit CheckScheduler(QObject *parent = nullptr);
    ~CheckScheduler() override;
    CheckScheduler(const CheckScheduler &) = delete;
    CheckScheduler &operator=(const CheckScheduler &) = delete;

    // Tests pin the clock, move it, and call processDue().
    void setClock(Clock clock);
    TimePoint now() const { return clock_(); }

    // Fires every timer that is due by now(), earliest first (timers due at
    // the same moment in the order they were armed), then re-arms the Qt
    // timer for the next one.
    void processDue();

    // When the earliest armed timer is due; none when nothing is armed.
    std::optional<TimePoint> nextDue() const;
    // How many timers are armed.
    std::size_t armedCount() const { return armed_.size(); }

private:
    friend class ScheduledTimer;
    using Table = std::multimap<TimePoint, ScheduledTimer *>;

    Table::iterator insert(TimePoint due, ScheduledTimer *timer);
    void erase(Table::iterator it);
    void rearm();

    Clock clock_ = &std::chrono::steady_clock::now;
    Table armed_;
    QTimer wake_;
    bool processing_ = false;
};

// One timer in a scheduler: single-shot, or periodic with startEvery().
// It belongs to the GUI thread, like the scheduler, and must not outlive it.
class ScheduledTimer
{
public:
    ScheduledTimer(CheckScheduler &scheduler, std::function<void()> onDue);
    ~ScheduledTimer();
    ScheduledTimer(const ScheduledTimer &) = delete;
    ScheduledTimer &operator=(const ScheduledTimer &) = delete;

    // Fires once at `due`.
    void startAt(CheckScheduler::TimePoint due);
    // Fires at `first`, then every `period` after it until stopped.
    void startEvery(CheckScheduler::TimePoint first, std::chrono::milliseconds period);
    void stop();

    bool isActive() const { return active_; }
    // When it fires next; meaningful only while active.
    CheckScheduler::TimePoint due() const { return due_; }

private:
    friend class CheckScheduler;
    void arm(CheckScheduler::TimePoint due);
    void fire(CheckScheduler::TimePoint wasDue);

    CheckScheduler &scheduler_;
    std::function<void()> onDue_;
    CheckScheduler::Table::iterator entry_;
    CheckScheduler::TimePoint due_;
    bool active_ = false;
    std::chrono::milliseconds period_{0};
};
