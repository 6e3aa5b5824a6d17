#include "check/monitor_runner.h"

#include "check/check_gate.h"
#include "check/conditions/condition_messages.h"
#include "check/first_check_offset.h"
#include "check/probe_address.h"

#include <algorithm>

using corvane::firstCheckOffset;
using std::chrono::milliseconds;

namespace {
// A period below a second is taken as a second: a broken value must not
// turn the monitor into a loop that checks without pause.
constexpr milliseconds kShortestPeriod{1000};

milliseconds periodFor(const MonitorSettings &settings)
{
    return std::max(settings.interval, kShortestPeriod);
}

// The set of the non-empty texts, or the first one that cannot be read,
// named by its key ("Condition" + its place).
std::optional<corvane::ConditionSet> conditionSetOf(const QStringList &texts, const QString &stem, QString &error)
{
    QStringList given;
    QList<qsizetype> places;
    for (qsizetype i = 0; i < texts.size(); ++i) {
        if (!texts[i].trimmed().isEmpty()) {
            given << texts[i];
            places << i + 1;
        }
    }
    QString why;
    qsizetype failed = -1;
    std::optional<corvane::ConditionSet> set = corvane::ConditionSet::fromTexts(given, &why, &failed);
    if (!set)
        error = corvane::ConditionMessages::unreadableSetting(stem + QString::number(places.value(failed)), why);
    return set;
}
} // namespace

MonitorRunner::MonitorRunner(const MonitorSettings &settings, NetworkThread &network, CheckScheduler &scheduler,
                             CheckGate &gate, const QString &settingsPath, const QString &programPath,
                             HttpProbeClient::Limits limits, QObject *parent)
    : QObject(parent)
    , settings_(settings)
    , scheduler_(scheduler)
    , gate_(gate)
    , monitor_(std::make_unique<Monitor>(network, settingsPath, programPath, nullptr, limits))
    , period_(periodFor(settings))
    , periodTimer_(scheduler, [this] { tick(); })
    , recheckTimer_(scheduler, [this] { recheckDue(); })
{
    // "Stop on error" counts as it stands when the notice comes: the box may
    // change while a slow server fails.
    monitor_->setStopOnErrorReader([this] { return settings_.stopOnError; });
    connect(monitor_.get(), &Monitor::notice, this, &MonitorRunner::onNotice);
    connect(monitor_.get(), &Monitor::checkFinished, this, &MonitorRunner::onFinished);
    readConditions();
}

void MonitorRunner::readConditions()
{
    conditionsError_.clear();
    const std::optional<corvane::ConditionSet> up
        = conditionSetOf(settings_.conditions, QStringLiteral("Condition"), conditionsError_);
    const std::optional<corvane::ConditionSet> slow
        = up ? conditionSetOf(settings_.degraded, QStringLiteral("Degraded"), conditionsError_) : std::nullopt;
    monitor_->setConditions(up && slow ? *up : corvane::ConditionSet(), slow ? *slow : corvane::ConditionSet());
}

MonitorRunner::~MonitorRunner()
{
    if (phase_ == Phase::Waiting)
        gate_.cancel(this);
    if (phase_ == Phase::UnderWay && monitor_->underWay()) {
        // Destroyed while its download is still on the network thread, which
        // writes to the scratch file until the download ends. The monitor
        // lives on until then and deletes its file; its slot is given back
        // now, as the gate may not outlive us. MonitorSet never gets here: it
        // keeps a removed runner until its check has ended.
        Monitor *orphan = monitor_.release();
        orphan->disconnect(this);
        // Its reader of "Stop on error" asks us: the settings given with
        // the check hold instead.
        orphan->setStopOnErrorReader({});
        connect(orphan, &Monitor::checkFinished, orphan, &QObject::deleteLater);
        gate_.release();
    }
}

void MonitorRunner::setSettings(const MonitorSettings &settings)
{
    const QString id = settings_.id;
    settings_ = settings;
    settings_.id = id;
    readConditions();
}

void MonitorRunner::start()
{
    if (checking_ || !conditionsError_.isEmpty())
        return;
    checking_ = true;
    // The interval is read now: a cycle that runs keeps its period.
    period_ = periodFor(settings_);
    paused_ = false;
    const milliseconds first
        = firstCheck_ == FirstCheck::AtInterval ? period_ : firstCheckOffset(settings_.id, period_);
    armPeriod(first);
    Q_EMIT checkingChanged(settings_.id, true);
}

void MonitorRunner::armPeriod(milliseconds first)
{
    periodTimer_.startEvery(scheduler_.now() + first, period_);
    wake_.arm(first);
}

void MonitorRunner::pause()
{
    paused_ = true;
    periodTimer_.stop();
    recheckTimer_.stop();
}

void MonitorRunner::resume(milliseconds after)
{
    paused_ = false;
    if (!checking_)
        return;
    recheckTimer_.stop();
    armPeriod(after);
}

void MonitorRunner::stop()
{
    if (!checking_)
        return;
    checking_ = false;
    paused_ = false;
    periodTimer_.stop();
    recheckTimer_.stop();
    if (phase_ == Phase::Waiting && waitingFromTimer_ && gate_.cancel(this))
        phase_ = Phase::Idle;
    Q_EMIT checkingChanged(settings_.id, false);
}

void MonitorRunner::toggle()
{
    if (checking_)
        stop();
    else
        start();
}

bool MonitorRunner::checkNow()
{
    return request(false);
}

std::optional<CheckScheduler::TimePoint> MonitorRunner::nextCheckDue() const
{
    if (!checking_ || paused_)
        return std::nullopt;
    if (recheckTimer_.isActive() && recheckTimer_.due() < periodTimer_.due())
        return recheckTimer_.due();
    return periodTimer_.due();
}

bool MonitorRunner::retire()
{
    periodTimer_.stop();
    recheckTimer_.stop();
    if (phase_ == Phase::Waiting && gate_.cancel(this))
        phase_ = Phase::Idle;
    return phase_ == Phase::UnderWay;
}

void MonitorRunner::abandon()
{
    // The checking state stays as it is, to be saved; only the timers go,
    // so nothing starts on a network thread that has ended.
    periodTimer_.stop();
    recheckTimer_.stop();
    if (phase_ == Phase::Waiting)
        gate_.cancel(this);
    // A download's cancellation may still be on its way to the GUI thread;
    // a check cut short by the program's end is no failure to report.
    monitor_->disconnect(this);
    monitor_->abandon();
    if (phase_ == Phase::UnderWay)
        gate_.release();
    phase_ = Phase::Idle;
}

void MonitorRunner::tick()
{
    // Before the check, so a check that a wake makes meaningless is held.
    const bool slept = wake_.fired();
    wake_.arm(period_);
    if (slept)
        Q_EMIT wakeSuspected();
    request(true);
}

void MonitorRunner::recheckDue()
{
    // The period runs again from this check, so the confirming checks are
    // not followed at once by the ordinary tick.
    armPeriod(period_);
    request(true);
}

bool MonitorRunner::request(bool fromTimer)
{
    if (phase_ != Phase::Idle || !conditionsError_.isEmpty())
        return false;
    phase_ = Phase::Waiting;
    waitingFromTimer_ = fromTimer;
    gate_.request(this, [this] { begin(); });
    return true;
}

void MonitorRunner::begin()
{
    phase_ = Phase::UnderWay;
    // The settings are read when the check runs, as the window reads its
    // controls at the moment it acts.
    AlertSettings alerts = settings_.alerts;
    alerts.stopOnError = settings_.stopOnError;
    alerts.interval = period_;
    monitor_->setAlertSettings(alerts);
    monitor_->setCertificateWarningDays(settings_.certificateWarningDays);
    monitor_->setLocal(settings_.local);
    const QString host = corvane::splitProbeAddress(corvane::probeAddressFor(settings_.url)).host;
    monitor_->setName(!settings_.name.trimmed().isEmpty() ? settings_.name : host.isEmpty() ? settings_.url : host);
    if (!monitor_->check(settings_.url)) {
        // Only the runner starts checks, so this is a check it does not
        // know of; give the slot back rather than wait for nothing.
        phase_ = Phase::Idle;
        gate_.release();
    }
}

void MonitorRunner::onNotice(const Notice &notice)
{
    Q_EMIT this->notice(settings_.id, notice);
    // After the notice is on its way, as the window's toggle came last. A
    // failed "Test" while off thus starts the checking, as it always has.
    if (notice.stopChecking)
        toggle();
}

void MonitorRunner::onFinished(const CheckResult &result)
{
    phase_ = Phase::Idle;
    // While a failure is being confirmed the next check comes sooner than
    // the period, and the period then runs from that check. Not while this
    // computer sleeps: the resume brings the check.
    const milliseconds recheck = monitor_->recheckAfter();
    if (recheck > milliseconds(0) && checking_ && !paused_ && recheck < period_)
        recheckTimer_.startAt(scheduler_.now() + recheck);
    Q_EMIT checkFinished(settings_.id, result);
    // Last: the next check waiting may start inside this call and end at
    // once, and its result must come after this one.
    gate_.release();
}
