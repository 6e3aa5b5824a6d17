#pragma once
// One parsed condition: `<value> <operator> <operand>`, such as
// `[STATUS] == 200` or `[BODY].status == UP`. A value of this type is made
// only by the parser (condition_parser.h), so its parts always fit together.
#include "check/conditions/json_path.h"

#include <QString>

#include <array>
#include <optional>
#include <string_view>
#include <vector>

namespace corvane {

// What a condition looks at in a check's answer.
enum class ConditionSubject {
    Status,                // [STATUS]: the HTTP status code
    ResponseTime,          // [RESPONSE_TIME]: the whole check, in ms
    Body,                  // [BODY], or a JSON path into it: [BODY].a[0].b
    Header,                // [HEADER:Name]: every field of that name, any case
    CertificateExpiration, // [CERTIFICATE_EXPIRATION]: whole days left
    Connected,             // [CONNECTED]: a connection was opened
};

struct ConditionValue
{
    ConditionSubject subject = ConditionSubject::Status;
    // Only for Body: the steps after [BODY]; none means the body as text.
    JsonPath path;
    // len(...): the length of the value instead of the value.
    bool length = false;
    // Only for Header: the field name as typed.
    QString header;
};

enum class ConditionOperator {
    Equal,
    NotEqual,
    Less,
    LessOrEqual,
    Greater,
    GreaterOrEqual,
    Contains,
    NotContains,
    Matches,
    NotMatches,
};

struct ConditionOperatorSpelling
{
    std::string_view text;
    ConditionOperator op;
};

// Each operator as it is written, in the order a menu offers them; the
// parser and the window's menus both read this one list.
inline constexpr std::array<ConditionOperatorSpelling, 10> conditionOperatorSpellings{{
    {"==", ConditionOperator::Equal},
    {"!=", ConditionOperator::NotEqual},
    {"<", ConditionOperator::Less},
    {"<=", ConditionOperator::LessOrEqual},
    {">", ConditionOperator::Greater},
    {">=", ConditionOperator::GreaterOrEqual},
    {"contains", ConditionOperator::Contains},
    {"!contains", ConditionOperator::NotContains},
    {"matches", ConditionOperator::Matches},
    {"!matches", ConditionOperator::NotMatches},
}};

enum class OperandKind {
    Number,  // 200, -1.5
    Text,    // a word or a quoted text
    Boolean, // true, false
    Any,     // any(200, 204, "ok"): equal to one of the items
    Range,   // 200-299, both ends included
};

struct ConditionOperand
{
    OperandKind kind = OperandKind::Text;
    // The operand as text, for every scalar kind (a number as typed).
    QString text;
    double number = 0;
    bool boolean = false;
    double low = 0;
    double high = 0;
    // The items of any(...); each is a Number, Text or Boolean.
    std::vector<ConditionOperand> items;
};

struct Condition
{
    // The condition as typed, without surrounding blanks; failures name it so.
    QString text;
    ConditionValue value;
    ConditionOperator op = ConditionOperator::Equal;
    ConditionOperand operand;
};

// Whether the subject's value is a number (compared as one).
constexpr bool isNumericValue(const ConditionValue &value)
{
    return value.length || value.subject == ConditionSubject::Status || value.subject == ConditionSubject::ResponseTime
        || value.subject == ConditionSubject::CertificateExpiration;
}

} // namespace corvane
