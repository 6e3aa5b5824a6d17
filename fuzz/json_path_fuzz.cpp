// Feeds arbitrary bytes to the JSON path reader as a server's body, with a
// path taken from the input's first bytes. The body is hostile by nature:
// any nesting, any bytes. Reading must end, deeper-than-allowed nesting must
// be refused before Qt parses it, and a value found must be one Qt made.
#include "check/conditions/condition_evaluator.h"
#include "check/conditions/json_path.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

void check(bool condition)
{
    if (!condition)
        std::abort();
}

// Up to eight steps from the first byte of each pair: even bytes name a
// member of one letter, odd ones an index.
corvane::JsonPath pathFrom(const std::uint8_t *&data, std::size_t &size)
{
    corvane::JsonPath path;
    const std::size_t steps = size > 0 ? data[0] % 9 : 0;
    if (size > 0) {
        ++data;
        --size;
    }
    for (std::size_t i = 0; i < steps && size > 0; ++i, ++data, --size) {
        if (data[0] % 2 == 0)
            path.emplace_back(QString(QChar(u'a' + (data[0] / 2) % 26)));
        else
            path.emplace_back(static_cast<std::int64_t>(data[0] / 2 % 8));
    }
    return path;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const corvane::JsonPath path = pathFrom(data, size);
    const QByteArrayView body(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    const int depth = corvane::jsonNestingDepth(body);
    check(depth >= 0 && depth <= corvane::kMaxJsonDepth + 1);
    const corvane::JsonBody json(body);
    if (depth > corvane::kMaxJsonDepth)
        check(json.state() == corvane::JsonBody::State::TooDeep);
    const auto value = json.at(path);
    if (value)
        check(json.state() == corvane::JsonBody::State::Ok);

    // The same body through the evaluator, as a check would read it.
    corvane::ConditionInput input;
    input.body = body.toByteArray();
    const auto set = corvane::ConditionSet::fromTexts(
        {QStringLiteral("[BODY]") + corvane::jsonPathText(path) + QStringLiteral(" == x"),
         QStringLiteral("len([BODY]") + corvane::jsonPathText(path) + QStringLiteral(") > 1")});
    // A one-letter member or a small index is always a readable path.
    check(set.has_value());
    check(set->evaluate(input).size() == 2);
    return 0;
}
