/*
 * Turns a monitor's condition texts into a compiled set and judges them against one check's
 * answer. fromTexts parses each text and, for matches and !matches, compiles its bounded pattern
 * once. evaluate makes one Answer per call, which reads each condition's value from the input into
 * an Observed value, decoding the body and parsing its JSON at most once. Each operator then
 * compares that value with the operand. A value that cannot be found makes its condition fail
 * whatever the operator. firstFailed and firstHolding pick results out of the list evaluate
 * returns.
 */
#include "check/conditions/condition_evaluator.h"

#include "check/conditions/condition_messages.h"
#include "check/conditions/condition_parser.h"
#include "check/conditions/json_path.h"
#include "net/outside_text.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>
#include <memory>

namespace corvane {

namespace {

namespace M = ConditionMessages;

// A value as the operators see it.
struct Observed
{
    enum class Type { Number, Text, Boolean, None };
    // None marks a value that could not be found; its reason is in missing and every other field
    // stays empty.
    Type type = Type::None;
    double number = 0;
    QString text; // the text form of any type
    bool boolean = false;
    QString shown;   // for the user
    QString missing; // why there is none (Type::None)
};

// Whole finite values below 9e15 print without a fraction or exponent, and the bound keeps the
// cast inside qint64: 200.0 gives "200". Anything else gets 15 significant digits: 0.1 gives
// "0.1", 1e20 gives "1e+20".
QString numberText(double value)
{
    if (std::isfinite(value) && std::floor(value) == value && std::fabs(value) < 9.0e15)
        return QString::number(static_cast<qint64>(value));
    return QString::number(value, 'g', 15);
}

// shown falls back to the plain text form; ResponseTime and CertificateExpiration pass a formatted
// one instead.
Observed number(double value, QString shown = {})
{
    Observed o;
    o.type = Observed::Type::Number;
    o.number = value;
    o.text = numberText(value);
    o.shown = shown.isEmpty() ? o.text : std::move(shown);
    return o;
}

Observed text(QString value)
{
    Observed o;
    o.type = Observed::Type::Text;
    // shown is built before value is moved into text; the other order would quote an empty string.
    // text keeps the raw value for comparing, and shown is only for display.
    o.shown = M::quoted(displayableOutsideText(value));
    o.text = std::move(value);
    return o;
}

Observed boolean(bool value)
{
    Observed o;
    o.type = Observed::Type::Boolean;
    o.boolean = value;
    o.text = value ? QStringLiteral("true") : QStringLiteral("false");
    o.shown = o.text;
    return o;
}

Observed none(QString why)
{
    Observed o;
    o.missing = std::move(why);
    return o;
}

// With len, an array or object counts its items, a string counts its UTF-16 code units, and any
// other value counts the characters of its text form: 12.5 gives 4, true gives 4.
Observed fromJson(const QJsonValue &value, bool length)
{
    if (length) {
        if (value.isArray())
            return number(static_cast<double>(value.toArray().size()));
        if (value.isObject())
            return number(static_cast<double>(value.toObject().size()));
        if (value.isString())
            return number(static_cast<double>(value.toString().size()));
        return number(static_cast<double>(fromJson(value, false).text.size()));
    }
    switch (value.type()) {
    case QJsonValue::String:
        return text(value.toString());
    case QJsonValue::Double:
        return number(value.toDouble());
    case QJsonValue::Bool:
        return boolean(value.toBool());
    case QJsonValue::Null:
        // A JSON null is compared as the text "null".
        return text(QStringLiteral("null"));
    case QJsonValue::Array:
        // Arrays and objects compare as compact JSON text: [1, 2] becomes "[1,2]".
        return text(QString::fromUtf8(QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact)));
    case QJsonValue::Object:
        return text(QString::fromUtf8(QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact)));
    case QJsonValue::Undefined:
        break;
    }
    return none(M::bodyNotJson());
}

// The body and its JSON, each worked out at most once per evaluation.
class Answer
{
public:
    // Keeps a reference to the input, so an Answer must not outlive it; evaluate keeps it local.
    explicit Answer(const ConditionInput &input)
        : input_(input)
    {
    }

    Observed value(const ConditionValue &value)
    {
        switch (value.subject) {
        case ConditionSubject::Status:
            // A status of 0 means no status line was read, so there is no value rather than the
            // number 0.
            return input_.status > 0 ? number(input_.status) : none(M::noStatus());
        case ConditionSubject::ResponseTime:
            return number(static_cast<double>(input_.responseTimeMs), M::milliseconds(input_.responseTimeMs));
        case ConditionSubject::CertificateExpiration:
            return input_.certificateDaysLeft
                ? number(static_cast<double>(*input_.certificateDaysLeft), M::days(*input_.certificateDaysLeft))
                : none(M::noCertificate());
        case ConditionSubject::Connected:
            return input_.connected ? boolean(*input_.connected) : none(M::notConnectionCheck());
        case ConditionSubject::Header:
            return header(value.header);
        case ConditionSubject::Body:
            break;
        }
        // Without a path the body is its UTF-8 decoding; len counts UTF-16 code units, not bytes.
        if (value.path.empty()) {
            const QString &whole = bodyText();
            return value.length ? number(static_cast<double>(whole.size())) : text(whole);
        }
        // The JSON is parsed only when a condition first needs a path, then kept for the rest of
        // the evaluation.
        const JsonBody &body = json();
        if (body.state() == JsonBody::State::TooDeep)
            return none(M::bodyTooDeep(kMaxJsonDepth));
        if (body.state() == JsonBody::State::NotJson)
            return none(M::bodyNotJson());
        const std::optional<QJsonValue> found = body.at(value.path);
        if (!found)
            return none(M::noSuchField(QStringLiteral("[BODY]") + jsonPathText(value.path)));
        return fromJson(*found, value.length);
    }

private:
    // Repeated fields are one list, as RFC 9110 section 5.3 combines them.
    Observed header(const QString &name) const
    {
        // Field names match in any letter case, and values are trimmed and joined with ", ". Two
        // Cache-Control fields, "no-cache" and "max-age=0", give "no-cache, max-age=0".
        QStringList values;
        for (const auto &[field, content] : input_.headers) {
            if (QString::fromLatin1(field).compare(name, Qt::CaseInsensitive) == 0)
                values << QString::fromUtf8(content).trimmed();
        }
        if (values.isEmpty())
            return none(M::noSuchHeader(name));
        return text(values.join(QStringLiteral(", ")));
    }

    const QString &bodyText()
    {
        if (!bodyDecoded_) {
            bodyText_ = QString::fromUtf8(input_.body);
            bodyDecoded_ = true;
        }
        return bodyText_;
    }

    const JsonBody &json()
    {
        if (!json_)
            json_ = std::make_unique<JsonBody>(input_.body);
        return *json_;
    }

    const ConditionInput &input_;
    bool bodyDecoded_ = false;
    QString bodyText_;
    std::unique_ptr<JsonBody> json_;
};

// A text read as a number: numbers in JSON strings and headers count.
std::optional<double> asNumber(const Observed &value)
{
    // Text is trimmed before parsing, so " 42 " reads as 42. "inf" and "nan" may parse but are
    // refused by the finiteness test. Booleans and missing values give nothing, so an ordering
    // operator never holds on them.
    if (value.type == Observed::Type::Number)
        return value.number;
    if (value.type != Observed::Type::Text)
        return std::nullopt;
    bool ok = false;
    const double parsed = value.text.trimmed().toDouble(&ok);
    return ok && std::isfinite(parsed) ? std::optional<double>(parsed) : std::nullopt;
}

bool equals(const Observed &value, const ConditionOperand &operand)
{
    switch (operand.kind) {
    // A value that reads as a number compares numerically, so "200.0" in a JSON string equals 200.
    // Otherwise it falls back to comparing text with the operand as typed.
    case OperandKind::Number:
        if (const std::optional<double> n = asNumber(value))
            return *n == operand.number;
        return value.text == operand.text;
    case OperandKind::Boolean:
        // Matches a JSON boolean, or text such as "True" in any letter case; a number never
        // matches.
        if (value.type == Observed::Type::Boolean)
            return value.boolean == operand.boolean;
        return value.type == Observed::Type::Text && value.text.compare(operand.text, Qt::CaseInsensitive) == 0;
    case OperandKind::Text:
        return value.text == operand.text;
    // Both ends count: 299 lies in 200-299, and 299.5 does not.
    case OperandKind::Range: {
        const std::optional<double> n = asNumber(value);
        return n && *n >= operand.low && *n <= operand.high;
    }
    // Holds when any item is equal; an empty item list never holds.
    case OperandKind::Any:
        for (const ConditionOperand &item : operand.items) {
            if (equals(value, item))
                return true;
        }
        return false;
    }
    return false;
}

} // namespace

QString ConditionResult::failureMessage() const
{
    return M::conditionFailed(condition, detail);
}

// Stops at the first text that fails to parse, and the conditions parsed before it are dropped.
// error and failedIndex are written only on failure.
std::optional<ConditionSet> ConditionSet::fromTexts(const QStringList &texts, QString *error, qsizetype *failedIndex)
{
    ConditionSet set;
    for (qsizetype i = 0; i < texts.size(); ++i) {
        ConditionParse parsed = parseCondition(texts[i]);
        if (!parsed.condition) {
            if (error)
                *error = parsed.error;
            if (failedIndex)
                *failedIndex = i;
            return std::nullopt;
        }
        Compiled compiled{std::move(*parsed.condition), {}};
        // Only matches and !matches compile a pattern; other conditions keep an empty BoundedRegex
        // that is never used.
        if (compiled.condition.op == ConditionOperator::Matches
            || compiled.condition.op == ConditionOperator::NotMatches)
            compiled.regex = BoundedRegex(compiled.condition.operand.text);
        set.conditions_.push_back(std::move(compiled));
    }
    return set;
}

// Header counts too, because headers are kept together with the body.
bool ConditionSet::needsBody() const
{
    for (const Compiled &compiled : conditions_) {
        const ConditionSubject subject = compiled.condition.value.subject;
        if (subject == ConditionSubject::Body || subject == ConditionSubject::Header)
            return true;
    }
    return false;
}

std::vector<ConditionResult> ConditionSet::evaluate(const ConditionInput &input) const
{
    // One Answer for the whole pass shares the decoded body and parsed JSON across all conditions.
    Answer answer(input);
    std::vector<ConditionResult> results;
    results.reserve(conditions_.size());
    for (const Compiled &compiled : conditions_) {
        const Condition &condition = compiled.condition;
        ConditionResult result;
        result.condition = condition.text;
        const Observed value = answer.value(condition.value);
        if (value.type == Observed::Type::None) {
            // Nothing to compare: no operator holds, not even a negated one,
            // so a missing field never passes for a healthy one.
            result.detail = value.missing;
            results.push_back(std::move(result));
            continue;
        }
        result.observed = value.shown;
        result.detail = M::was(value.shown);
        // Computed once for the four ordering operators. They compare with operand.number whatever
        // the operand's kind, and a text value that is not a number makes all four fail.
        const std::optional<double> n = asNumber(value);
        switch (condition.op) {
        case ConditionOperator::Equal:
            result.holds = equals(value, condition.operand);
            break;
        case ConditionOperator::NotEqual:
            result.holds = !equals(value, condition.operand);
            break;
        case ConditionOperator::Less:
            result.holds = n && *n < condition.operand.number;
            break;
        case ConditionOperator::LessOrEqual:
            result.holds = n && *n <= condition.operand.number;
            break;
        case ConditionOperator::Greater:
            result.holds = n && *n > condition.operand.number;
            break;
        case ConditionOperator::GreaterOrEqual:
            result.holds = n && *n >= condition.operand.number;
            break;
        case ConditionOperator::Contains:
            // Compares the text form, with letter case, so a response time of 2431 contains "43".
            result.holds = value.text.contains(condition.operand.text);
            break;
        case ConditionOperator::NotContains:
            result.holds = !value.text.contains(condition.operand.text);
            break;
        case ConditionOperator::Matches:
        case ConditionOperator::NotMatches: {
            const BoundedRegex::Outcome outcome = compiled.regex.match(value.text);
            // holds stays false for both operators; observed keeps the value, while detail reports
            // the limit.
            if (outcome == BoundedRegex::Outcome::LimitReached) {
                // Neither a match nor none: the condition fails either way.
                result.detail = M::matchLimitReached();
                break;
            }
            const bool matched = outcome == BoundedRegex::Outcome::Match;
            result.holds = condition.op == ConditionOperator::Matches ? matched : !matched;
            break;
        }
        }
        results.push_back(std::move(result));
    }
    return results;
}

// The pointer refers into results and stays valid only while that vector is left unchanged.
const ConditionResult *firstFailed(const std::vector<ConditionResult> &results)
{
    for (const ConditionResult &result : results) {
        if (!result.holds)
            return &result;
    }
    return nullptr;
}

// Like firstFailed, the pointer points into results.
const ConditionResult *firstHolding(const std::vector<ConditionResult> &results)
{
    for (const ConditionResult &result : results) {
        if (result.holds)
            return &result;
    }
    return nullptr;
}

} // namespace corvane
