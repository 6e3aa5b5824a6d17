#pragma once
// Reads one condition string: `<value> <operator> <operand>`.
//
//   value    [STATUS] | [RESPONSE_TIME] | [BODY] | [BODY].a.b[0].c
//            | len([BODY]...) | [HEADER:Name] | [CERTIFICATE_EXPIRATION]
//            | [CONNECTED]                        (names in any letter case)
//   operator == | != | < | <= | > | >= | contains | !contains
//            | matches | !matches
//   operand  a number | a word | "a quoted text" | true | false
//            | any(item, item, ...) | a range low-high
//
// Inside quotes, \" is a quote; every other backslash stays as it is, so a
// regular expression's \d needs no doubling. A text with blanks needs
// quotes. A condition that cannot be read says what is wrong and at which
// column, counted from 1 in the text as given.
#include "check/conditions/condition.h"

#include <QString>

#include <optional>

namespace corvane {

// The longest condition read, in characters, and the most items in any().
constexpr qsizetype kMaxConditionLength = 2000;
constexpr int kMaxAnyItems = 64;

struct ConditionParse
{
    std::optional<Condition> condition;
    // When condition is empty: what is wrong ("Column 12: ...").
    QString error;
    qsizetype column = 0;
};

ConditionParse parseCondition(const QString &text);

} // namespace corvane
