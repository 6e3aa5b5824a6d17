#pragma once
// ConditionSet: a monitor's conditions, read and compiled once per change,
// and their evaluation against one check's answer. Evaluation runs on the
// network thread or the GUI thread alike; it is bounded by the body's cap,
// the JSON reader's limits and each pattern's match limit.
#include "check/conditions/bounded_regex.h"
#include "check/conditions/condition.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>
#include <vector>

namespace corvane {

// The most of a body kept for conditions: [BODY] is its first 1 MiB.
constexpr std::uint64_t kMaxConditionBody = std::uint64_t{1024} * 1024;

// What one check saw, as the conditions read it.
struct ConditionInput
{
    int status = 0; // 0: no status line (tcp:// and tls:// checks)
    qint64 responseTimeMs = 0;
    QByteArray body; // at most kMaxConditionBody
    // Every header field as received, in order; names in any letter case.
    QList<QPair<QByteArray, QByteArray>> headers;
    std::optional<qint64> certificateDaysLeft;
    std::optional<bool> connected;
};

struct ConditionResult
{
    QString condition; // as typed
    bool holds = false;
    // What the value was, fit to be shown ("DOWN" in quotes, 2,431 ms), or
    // empty when there was none.
    QString observed;
    // Between the failure message's parentheses: "was ..." or why there
    // was no value.
    QString detail;

    // "Condition failed: <condition> (<detail>)".
    QString failureMessage() const;
};

class ConditionSet
{
public:
    ConditionSet() = default;

    // Reads every text; the first that cannot be read is returned in
    // `error` (with `failedIndex`, from 0) and the set is empty.
    static std::optional<ConditionSet> fromTexts(const QStringList &texts, QString *error = nullptr,
                                                 qsizetype *failedIndex = nullptr);

    bool isEmpty() const { return conditions_.empty(); }
    qsizetype size() const { return std::ssize(conditions_); }
    // Whether any condition reads the body or its headers, so the check
    // must keep them.
    bool needsBody() const;

    // One result per condition, in order.
    std::vector<ConditionResult> evaluate(const ConditionInput &input) const;

private:
    struct Compiled
    {
        Condition condition;
        BoundedRegex regex; // for matches and !matches
    };
    std::vector<Compiled> conditions_;
};

// The first failed result of `results`, or null.
const ConditionResult *firstFailed(const std::vector<ConditionResult> &results);
// The first result that holds, or null.
const ConditionResult *firstHolding(const std::vector<ConditionResult> &results);

} // namespace corvane
