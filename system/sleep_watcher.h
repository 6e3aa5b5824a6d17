#pragma once
// SleepWatcher: whether this computer is asleep, or woke so recently that a
// failed check says more about its Wi-Fi than about the server.
//
// Sleep and wake come from systemd-logind's PrepareForSleep on the system
// bus, heard on a thread of its own (logind_listener.h): start() returns at
// once, and nothing here ever waits for the bus. Without logind (another
// init, no system bus, a bus that hangs) the watcher has no sleep
// information, says so once in the log, and holds no check; the check
// timers then tell a wake by the clocks (wake_detector.h) and report it with
// wakeSeen().
//
// After a wake the watcher holds checks for the resume grace, measured on
// the steady clock (CLOCK_MONOTONIC, which QTimer runs on): the grace is
// time the computer spends awake getting its network back, so a second
// sleep must not use it up, and a second sleep restarts it anyway.
// Durations the user reads are measured on BootClock instead
// (boot_clock.h), which counts the sleep.
#include "system/boot_clock.h"
#include "system/this_computer_limits.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <chrono>

class LogindListener;
class QThread;

class SleepWatcher : public QObject
{
    Q_OBJECT
public:
    enum class State {
        Awake,
        Sleeping,
        // Woke less than the resume grace ago.
        WakingUp,
    };

    explicit SleepWatcher(QObject *parent = nullptr);
    ~SleepWatcher() override;
    SleepWatcher(const SleepWatcher &) = delete;
    SleepWatcher &operator=(const SleepWatcher &) = delete;

    // Starts listening to logind; returns at once.
    void start();
    // How soon a bus that did not answer is asked again
    // (this_computer_limits.h); shorter in tests. Set before start().
    void setBusRetryInterval(std::chrono::milliseconds interval) { retryInterval_ = interval; }

    // ResumeGraceSeconds, kept within 0 to 600 s; a grace under way keeps
    // its end.
    void setResumeGrace(std::chrono::milliseconds grace);
    std::chrono::milliseconds resumeGrace() const { return grace_; }
    // How long a sleep announcement may go unanswered while the computer
    // visibly runs (this_computer_limits.h); shorter in tests.
    void setLongestSleepPreparation(std::chrono::milliseconds limit);

    State state() const { return state_; }
    // Whether a check ending now ends as not checked.
    bool holdsChecks() const { return state_ != State::Awake; }
    // Whether logind is being heard; false until it has answered.
    bool hasSleepInformation() const { return informed_; }
    // When the last wake was seen, by BootClock; the epoch before any.
    BootClock::time_point lastWake() const { return lastWake_; }

    // A wake told by the clocks (no logind): holds checks for the grace as a
    // wake from logind does.
    void wakeSeen();

Q_SIGNALS:
    // Every timer pauses.
    void goingToSleep();
    // The computer woke; checks are held for the grace.
    void woke();
    // The grace is over: each checking monitor runs one check at once.
    void checksMayResume();
    // No sleep information from now on; logged once however often it is
    // lost again.
    void sleepInformationLost(const QString &why);

private:
    void onPrepareForSleep(bool sleeping);
    void onPresent();
    void onAbsent(const QString &why);
    void enterWakingUp();
    void endGrace();

    State state_ = State::Awake;
    bool informed_ = false;
    bool lossLogged_ = false;
    std::chrono::milliseconds grace_{std::chrono::seconds(corvane::kResumeGraceDefaultSeconds)};
    BootClock::time_point lastWake_{};
    QTimer graceTimer_;
    QTimer preparationTimer_;
    std::chrono::milliseconds retryInterval_ = corvane::kBusRetryInterval;
    QThread *thread_ = nullptr;
    LogindListener *listener_ = nullptr;
};
