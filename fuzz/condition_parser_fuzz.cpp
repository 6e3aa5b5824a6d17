// Feeds arbitrary text to the condition parser as if a settings file or the
// box held it. Every input must be read or refused with a column inside the
// text (or just past it), and what is read must be evaluated against a
// small answer without a crash.
#include "check/conditions/condition_evaluator.h"
#include "check/conditions/condition_parser.h"
#include "net/outside_text.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

void check(bool condition)
{
    if (!condition)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    const corvane::ConditionParse parsed = corvane::parseCondition(text);
    if (!parsed.condition) {
        check(!parsed.error.isEmpty());
        check(parsed.column >= 1 && parsed.column <= text.size() + 1);
        return 0;
    }
    check(parsed.condition->value.path.size() <= corvane::kMaxJsonPathSteps);
    const auto set = corvane::ConditionSet::fromTexts({text});
    check(set.has_value());
    corvane::ConditionInput input;
    input.status = 200;
    input.responseTimeMs = 123;
    input.body = R"({"status":"UP","items":[1,2,{"a":"b"}]})";
    input.headers = {{"Content-Type", "application/json"}};
    input.connected = true;
    const auto results = set->evaluate(input);
    check(results.size() == 1);
    check(results[0].observed.size() <= 2 + corvane::kMaxQuotedOutsideText + 1);
    return 0;
}
