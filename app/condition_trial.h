#pragma once
// "Try it" in the "Conditions…" box: one check of an address, judged by the
// conditions as typed exactly as the monitor judges its checks, and what
// the box shows of it. Nothing is recorded, notified or kept: the body goes
// through the part the conditions read and is thrown away.
#include "check/http_probe_client.h"

#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <vector>

class QObject;

namespace corvane {
class ConditionSet;
}

// Runs the check on `client` (off the GUI thread); `done` runs on the GUI
// thread unless `context` is gone by then.
void tryConditions(HttpProbeClient &client, const QString &urlText, const corvane::ConditionSet &up,
                   const corvane::ConditionSet &slow, QObject *context, std::function<void(const ProbeResult &)> done);

struct ConditionTrialLine
{
    enum class State {
        Holds,
        DoesNotHold,
        // The condition had no value to compare (a missing field, no JSON).
        NotEvaluated,
        // The check failed before this condition was looked at.
        NotJudged,
    };
    QString condition;
    bool slowCondition = false;
    State state = State::NotJudged;
    // "was \"DOWN\"", or why there was no value.
    QString detail;
};

struct ConditionTrialReport
{
    enum class Outcome { Up, Slow, Down };
    Outcome outcome = Outcome::Down;
    // The failure's message, or the slow condition with what was seen.
    QString why;
    int httpStatus = 0;
    std::chrono::milliseconds elapsed{0};
    std::vector<ConditionTrialLine> lines;
};

// What `result` says of each of the conditions `up` and `slow` it was judged by.
ConditionTrialReport conditionTrialReport(const ProbeResult &result, const QStringList &up, const QStringList &slow);
