/*
 * Keeps the Awake, Sleeping and WakingUp state from the listener's queued signals and two
 * single-shot timers. PrepareForSleep(true) moves to Sleeping and starts the preparation timer; a
 * wake from logind, wakeSeen(), that timer running out, or logind going absent mid-sleep all go
 * through enterWakingUp(), which starts the grace timer, and endGrace() returns to Awake. Losing
 * logind is logged once; its return is logged only after such a loss.
 */
#include "system/sleep_watcher.h"

#include "system/logind_listener.h"
#include "system/system_messages.h"

#include <QDeadlineTimer>
#include <QThread>

#include <algorithm>

SleepWatcher::SleepWatcher(QObject *parent)
    : QObject(parent)
{
    graceTimer_.setSingleShot(true);
    // A precise timer, so a long grace ends when set rather than within a coarse timer's margin.
    graceTimer_.setTimerType(Qt::PreciseTimer);
    connect(&graceTimer_, &QTimer::timeout, this, &SleepWatcher::endGrace);
    preparationTimer_.setSingleShot(true);
    preparationTimer_.setInterval(corvane::kLongestSleepPreparation);
    // Bounds a Sleeping state whose wake never came: when it runs out, the sleep is logged as
    // unfinished and treated as a wake.
    connect(&preparationTimer_, &QTimer::timeout, this, [this] {
        qWarning("Corvane: %s", qUtf8Printable(corvane::SystemMessages::sleepNeverEnded()));
        enterWakingUp();
    });
}

SleepWatcher::~SleepWatcher()
{
    if (!thread_)
        return;
    thread_->quit();
    // A listener stuck in a hung bus daemon's handshake cannot hear quit();
    // the process is ending, so it is left running rather than waited for
    // (destroying a running QThread would abort).
    if (thread_->wait(QDeadlineTimer(corvane::kBusCallLimit)))
        delete thread_;
}

void SleepWatcher::start()
{
    if (thread_)
        return;
    thread_ = new QThread;
    thread_->setObjectName(QStringLiteral("logind"));
    listener_ = new LogindListener(retryInterval_);
    listener_->moveToThread(thread_);
    connect(thread_, &QThread::finished, listener_, &QObject::deleteLater);
    connect(listener_, &LogindListener::prepareForSleep, this, &SleepWatcher::onPrepareForSleep);
    connect(listener_, &LogindListener::present, this, &SleepWatcher::onPresent);
    connect(listener_, &LogindListener::absent, this, &SleepWatcher::onAbsent);
    thread_->start();
    QMetaObject::invokeMethod(listener_, &LogindListener::listen, Qt::QueuedConnection);
}

void SleepWatcher::setResumeGrace(std::chrono::milliseconds grace)
{
    // Values outside the limits are pulled to the nearest one; a running grace timer keeps its
    // interval, and the new value applies from the next wake.
    grace_ = std::clamp<std::chrono::milliseconds>(grace, std::chrono::seconds(corvane::kResumeGraceLowestSeconds),
                                                   std::chrono::seconds(corvane::kResumeGraceHighestSeconds));
}

void SleepWatcher::setLongestSleepPreparation(std::chrono::milliseconds limit)
{
    preparationTimer_.setInterval(limit);
}

void SleepWatcher::wakeSeen()
{
    enterWakingUp();
}

void SleepWatcher::onPrepareForSleep(bool sleeping)
{
    // A false announcement counts as a wake even when no sleep was seen, so it always opens a
    // grace.
    if (!sleeping) {
        enterWakingUp();
        return;
    }
    // A repeated announcement leaves the preparation timer running from the first one.
    if (state_ == State::Sleeping)
        return;
    state_ = State::Sleeping;
    graceTimer_.stop();
    preparationTimer_.start();
    Q_EMIT goingToSleep();
}

void SleepWatcher::onPresent()
{
    // Only the first present() after an absence counts; the return is logged only when a loss was
    // logged before.
    if (informed_)
        return;
    informed_ = true;
    if (lossLogged_)
        qInfo("Corvane: %s", qUtf8Printable(corvane::SystemMessages::sleepInformationBack()));
}

void SleepWatcher::onAbsent(const QString &why)
{
    informed_ = false;
    // Whoever would have told the wake is gone: a sleep it announced counts
    // as over, or every check would stay held.
    if (state_ == State::Sleeping)
        enterWakingUp();
    if (lossLogged_)
        return;
    lossLogged_ = true;
    qWarning("Corvane: %s", qUtf8Printable(corvane::SystemMessages::noSleepInformation(why)));
    Q_EMIT sleepInformationLost(why);
}

void SleepWatcher::enterWakingUp()
{
    preparationTimer_.stop();
    lastWake_ = BootClock::now();
    state_ = State::WakingUp;
    Q_EMIT woke();
    // Restarting on each wake measures the grace from the latest wake, whatever the state was.
    graceTimer_.start(grace_);
}

void SleepWatcher::endGrace()
{
    state_ = State::Awake;
    Q_EMIT checksMayResume();
}
