/*
 * Runs a one-off GET against a URL, judging the response with the given up and slow condition
 * sets. Up to kMaxConditionBody of the body is kept for the judge. The result is then turned into
 * a report with one line per condition text. Texts are paired with results by position: the up
 * texts first, then the slow ones.
 */
#include "app/condition_trial.h"

#include "check/body_sink.h"
#include "check/conditions/condition_evaluator.h"
#include "check/conditions/condition_messages.h"
#include "check/monitor.h"

#include <memory>

void tryConditions(HttpProbeClient &client, const QString &urlText, const corvane::ConditionSet &up,
                   const corvane::ConditionSet &slow, QObject *context, std::function<void(const ProbeResult &)> done)
{
    // The same kept sink is captured by the judging callback, which reads the body it collected
    // once the response is in.
    auto kept = std::make_shared<KeepingSink>(std::make_shared<DiscardSink>(), corvane::kMaxConditionBody);
    client.get(
        urlText, kept, context, [done = std::move(done)](const ProbeResult &result) { done(result); },
        [up, slow, kept](ProbeResult &result) { judgeConditions(result, up, slow, kept->kept()); });
}

namespace {

ConditionTrialLine lineOf(const QString &condition, bool slow, const corvane::ConditionResult *result)
{
    ConditionTrialLine line;
    line.condition = condition;
    line.slowCondition = slow;
    // A condition with no result keeps the line's default state and an empty detail.
    if (!result)
        return line;
    line.detail = result->detail;
    if (result->holds)
        line.state = ConditionTrialLine::State::Holds;
    else if (result->observed.isEmpty())
        line.state = ConditionTrialLine::State::NotEvaluated;
    else
        line.state = ConditionTrialLine::State::DoesNotHold;
    return line;
}

} // namespace

ConditionTrialReport conditionTrialReport(const ProbeResult &result, const QStringList &up, const QStringList &slow)
{
    ConditionTrialReport report;
    report.httpStatus = result.httpStatus;
    report.elapsed = result.elapsed;
    // A failed probe keeps the report's default outcome, with the probe's message as the reason.
    if (!result.ok) {
        report.why = result.message;
    } else if (result.slowBy) {
        report.outcome = ConditionTrialReport::Outcome::Slow;
        report.why = corvane::ConditionMessages::conditionWithDetail(result.slowBy->condition, result.slowBy->detail);
    } else {
        report.outcome = ConditionTrialReport::Outcome::Up;
    }
    // The judge gives the up conditions' results first, then the slow
    // ones', and stops after the up conditions when one of them failed.
    const std::vector<corvane::ConditionResult> &judged = result.conditions;
    std::size_t next = 0;
    for (const QString &condition : up) {
        // A position past the results gives null: with 2 up texts, 1 slow text and only 2 results,
        // the slow line gets no result.
        report.lines.push_back(lineOf(condition, false, next < judged.size() ? &judged[next] : nullptr));
        ++next;
    }
    for (const QString &condition : slow) {
        report.lines.push_back(lineOf(condition, true, next < judged.size() ? &judged[next] : nullptr));
        ++next;
    }
    return report;
}
