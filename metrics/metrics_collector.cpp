/*
 * Turns a MonitorSet's signals into per-monitor tallies and, on request, into a MetricsSnapshot of
 * the whole set. Each signal ends in changed(), which starts the single-shot publish timer only
 * when a sink is set and the timer is idle; when the timer fires, one snapshot of everything up to
 * then goes to the sink. Tallies live in a hash keyed by monitorIdKey, while snapshot() walks the
 * set in its order and reads each runner's settings and last result directly.
 */
#include "metrics/metrics_collector.h"

#include "check/monitor_set.h"
#include "settings/monitor_ids.h"

#ifndef CORVANE_VERSION
#define CORVANE_VERSION "unknown"
#endif

namespace {

// The state is decided in order: stopped, then no result or a not-checked one, then ok (slow or
// up), then a failure. With failuresBeforeNotice 3, a failuresInRow of 2 shows Confirming and 3
// shows Down.
MonitorStateFigure stateOf(const MonitorRunner &runner)
{
    if (!runner.checking())
        return MonitorStateFigure::Stopped;
    const std::optional<CheckResult> &last = runner.monitor().lastResult();
    if (!last || last->notChecked)
        return MonitorStateFigure::NotChecked;
    if (last->ok)
        return last->slow ? MonitorStateFigure::Slow : MonitorStateFigure::Up;
    // Failures short of the notice are still being confirmed.
    return runner.monitor().failuresInRow() < runner.settings().alerts.failuresBeforeNotice
        ? MonitorStateFigure::Confirming
        : MonitorStateFigure::Down;
}

} // namespace

MetricsCollector::MetricsCollector(MonitorSet &monitors, ExposedId exposedId, QObject *parent)
    : QObject(parent)
    , monitors_(monitors)
    , exposedId_(std::move(exposedId))
{
    // Checks arriving in the 250 ms after the first change all land in the one snapshot taken when
    // the timer fires.
    publishTimer_.setSingleShot(true);
    publishTimer_.setInterval(publishDelay);
    connect(&publishTimer_, &QTimer::timeout, this, [this] {
        if (sink_)
            sink_(snapshot());
    });
    connect(&monitors_, &MonitorSet::checkFinished, this, &MetricsCollector::onCheck);
    connect(&monitors_, &MonitorSet::checkingChanged, this, &MetricsCollector::changed);
    connect(&monitors_, &MonitorSet::added, this, &MetricsCollector::changed);
    connect(&monitors_, &MonitorSet::moved, this, &MetricsCollector::changed);
    // A monitor added later under the same key starts again from zero.
    connect(&monitors_, &MonitorSet::removed, this, [this](const QString &id) {
        tallies_.remove(corvane::monitorIdKey(id));
        changed();
    });
}

void MetricsCollector::setSink(Sink sink)
{
    sink_ = std::move(sink);
    if (sink_)
        sink_(snapshot());
}

void MetricsCollector::setFixedLabels(std::vector<std::pair<std::string, std::string>> labels)
{
    fixedLabels_ = std::move(labels);
    changed();
}

void MetricsCollector::countNotice(const QString &id, const QString &channel, const QString &outcome)
{
    // One tally per channel and outcome pair; a pair not seen before is appended with a count of
    // 1.
    std::vector<NoticeTally> &notices = tallies_[corvane::monitorIdKey(id)].notices;
    const std::string channelText = channel.toStdString();
    const std::string outcomeText = outcome.toStdString();
    const auto found = std::find_if(notices.begin(), notices.end(), [&](const NoticeTally &tally) {
        return tally.channel == channelText && tally.outcome == outcomeText;
    });
    if (found != notices.end())
        ++found->count;
    else
        notices.push_back({channelText, outcomeText, 1});
    changed();
}

void MetricsCollector::onCheck(const QString &id, const CheckResult &result)
{
    Tallies &tallies = tallies_[corvane::monitorIdKey(id)];
    // A slow check is up, but has a row of its own.
    const CheckTally tally = result.ok ? (result.slow ? CheckTally::Slow : CheckTally::Success)
        : result.notChecked            ? CheckTally::NotChecked
                                       : CheckTally::Failure;
    // The enum's value is the array index, and the array has CheckTally::Count entries.
    ++tallies.checks[static_cast<std::size_t>(tally)];
    changed();
}

void MetricsCollector::changed()
{
    // Without a sink nothing is scheduled; setSink hands over a fresh snapshot itself, so earlier
    // changes still reach it.
    if (sink_ && !publishTimer_.isActive())
        publishTimer_.start();
}

std::shared_ptr<const MetricsSnapshot> MetricsCollector::snapshot() const
{
    auto snapshot = std::make_shared<MetricsSnapshot>();
    snapshot->version = CORVANE_VERSION;
    snapshot->fixedLabels = fixedLabels_;
    snapshot->monitors.reserve(static_cast<std::size_t>(monitors_.size()));
    for (int i = 0; i < monitors_.size(); ++i) {
        const MonitorRunner &runner = *monitors_.at(i);
        const MonitorSettings &settings = runner.settings();
        MonitorFigures figures;
        // With no exposedId function, the set's own id is shown.
        figures.id = exposedId_ ? exposedId_(settings.id).toStdString() : settings.id.toStdString();
        // A monitor without a name goes by its address, as in the list.
        figures.name = (settings.name.isEmpty() ? settings.url : settings.name).toStdString();
        figures.url = settings.url.toStdString();
        figures.state = stateOf(runner);
        if (const std::optional<CheckResult> &last = runner.monitor().lastResult()) {
            // Set for not-checked results too; the figures below come only from a real check.
            figures.lastCheckSeconds = static_cast<double>(last->time.toMSecsSinceEpoch()) / 1000.0;
            if (!last->notChecked) {
                figures.success = last->ok;
                // A latency of 1500 ms gives 1.5 seconds.
                figures.durationSeconds = static_cast<double>(last->latencyMs) / 1000.0;
                figures.httpStatus = last->httpStatus;
                // An expiry is taken only from a successful check.
                if (last->ok && last->certificateExpiry.isValid())
                    figures.certificateExpiry = last->certificateExpiry.toSecsSinceEpoch();
            }
        }
        // A monitor with no check or notice yet keeps the figures' defaults.
        if (const auto found = tallies_.constFind(corvane::monitorIdKey(settings.id)); found != tallies_.cend()) {
            figures.checks = found->checks;
            figures.notices = found->notices;
        }
        snapshot->monitors.push_back(std::move(figures));
    }
    return snapshot;
}
