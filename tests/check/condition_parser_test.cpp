// Conditions are typed by hand and read from settings files, so the parser
// is shown a table of accepted strings with what they mean, and of refused
// ones with what it says and at which column.
#include "check/conditions/condition_parser.h"

#include <gtest/gtest.h>

using corvane::Condition;
using corvane::ConditionOperator;
using corvane::ConditionSubject;
using corvane::JsonPath;
using corvane::OperandKind;
using corvane::parseCondition;

namespace {

// One accepted text with the subject, operator and operand kind it must give, the path as
// jsonPathText renders it, and whether len() wraps the value.
struct Accepted
{
    const char *name;
    const char *text;
    ConditionSubject subject;
    ConditionOperator op;
    OperandKind operand;
    const char *path = ""; // jsonPathText of the value's path
    bool length = false;
};

// Lets gtest name a failing row by its condition text.
void PrintTo(const Accepted &row, std::ostream *out)
{
    *out << row.text;
}

class ParserAccepts : public testing::TestWithParam<Accepted>
{
};

// Each accepted text must parse. On failure the ASSERT shows the parser's error.
TEST_P(ParserAccepts, ReadsEachPart)
{
    const Accepted &row = GetParam();
    const auto parsed = parseCondition(QString::fromUtf8(row.text));
    ASSERT_TRUE(parsed.condition) << parsed.error.toStdString();
    const Condition &c = *parsed.condition;
    EXPECT_EQ(c.value.subject, row.subject);
    EXPECT_EQ(c.op, row.op);
    EXPECT_EQ(c.operand.kind, row.operand);
    EXPECT_EQ(corvane::jsonPathText(c.value.path).toStdString(), row.path);
    EXPECT_EQ(c.value.length, row.length);
    // The stored text is the input trimmed at both ends: the BodyQuoted row's surrounding blanks
    // go, and inner blanks stay.
    EXPECT_EQ(c.text, QString::fromUtf8(row.text).trimmed());
}

using S = ConditionSubject;
using O = ConditionOperator;
using K = OperandKind;

// Operand kinds are read from the text: "200-299" is a Range, "true" is a Boolean, a bare "UP" is
// Text, and "1" is a Number even after a body path. The value's name ignores letter case
// ("[status]"), and blanks around the operator are optional. A header's name is not a path, so the
// Header row's path stays empty.
INSTANTIATE_TEST_SUITE_P(
    Table, ParserAccepts,
    testing::Values(Accepted{"StatusNumber", "[STATUS] == 200", S::Status, O::Equal, K::Number},
                    Accepted{"NoBlanks", "[STATUS]==200", S::Status, O::Equal, K::Number},
                    Accepted{"LowerCaseName", "[status] != 500", S::Status, O::NotEqual, K::Number},
                    Accepted{"StatusRange", "[STATUS] == 200-299", S::Status, O::Equal, K::Range},
                    Accepted{"StatusAny", "[STATUS] == any(200, 204, 301)", S::Status, O::Equal, K::Any},
                    Accepted{"ResponseTime", "[RESPONSE_TIME] < 300", S::ResponseTime, O::Less, K::Number},
                    Accepted{"LessOrEqual", "[RESPONSE_TIME] <= 300", S::ResponseTime, O::LessOrEqual, K::Number},
                    Accepted{"Greater", "[RESPONSE_TIME] > 800", S::ResponseTime, O::Greater, K::Number},
                    Accepted{"GreaterOrEqualFraction", "[CERTIFICATE_EXPIRATION] >= 7.5", S::CertificateExpiration,
                             O::GreaterOrEqual, K::Number},
                    Accepted{"BodyWord", "[BODY] contains OK", S::Body, O::Contains, K::Text},
                    Accepted{"BodyQuoted", "  [BODY] !contains \"Database error\"  ", S::Body, O::NotContains, K::Text},
                    Accepted{"QuoteInQuote", R"([BODY] contains "say \"hi\"")", S::Body, O::Contains, K::Text},
                    Accepted{"JsonPath", "[BODY].status == UP", S::Body, O::Equal, K::Text, ".status"},
                    Accepted{"JsonArrayPath", "[BODY].a.b[0].c == 1", S::Body, O::Equal, K::Number, ".a.b[0].c"},
                    Accepted{"JsonRootArray", "[BODY][2].id == x", S::Body, O::Equal, K::Text, "[2].id"},
                    Accepted{"JsonBool", "[BODY].ok == true", S::Body, O::Equal, K::Boolean, ".ok"},
                    Accepted{"Length", "len([BODY].items) > 0", S::Body, O::Greater, K::Number, ".items", true},
                    Accepted{"LengthOfBody", "len([BODY]) >= 10", S::Body, O::GreaterOrEqual, K::Number, "", true},
                    Accepted{"Header", "[HEADER:Content-Type] contains json", S::Header, O::Contains, K::Text},
                    Accepted{"Matches", R"([BODY] matches "^\d+ items$")", S::Body, O::Matches, K::Text},
                    Accepted{"NotMatchesBare", "[BODY] !matches err(or)?", S::Body, O::NotMatches, K::Text},
                    Accepted{"Connected", "[CONNECTED] == true", S::Connected, O::Equal, K::Boolean},
                    Accepted{"Utf8Operand", "[BODY] contains \"Grüße ✓\"", S::Body, O::Contains, K::Text},
                    Accepted{"AnyOfWords", "[BODY].state == any(UP, \"fine now\")", S::Body, O::Equal, K::Any,
                             ".state"}),
    [](const testing::TestParamInfo<Accepted> &row) { return std::string(row.param.name); });

// One refused text: the 1-based column the error must point at, and a fragment its message must
// contain.
struct Refused
{
    const char *name;
    const char *text;
    int column;
    const char *says; // a part of the error's text
};

void PrintTo(const Refused &row, std::ostream *out)
{
    *out << row.text;
}

class ParserRefuses : public testing::TestWithParam<Refused>
{
};

// The error text must start with "Column N: ", where N equals parsed.column.
TEST_P(ParserRefuses, SaysWhatAndWhere)
{
    const Refused &row = GetParam();
    const auto parsed = parseCondition(QString::fromUtf8(row.text));
    ASSERT_FALSE(parsed.condition);
    EXPECT_EQ(parsed.column, row.column) << parsed.error.toStdString();
    EXPECT_TRUE(parsed.error.startsWith(QStringLiteral("Column %1: ").arg(row.column))) << parsed.error.toStdString();
    EXPECT_TRUE(parsed.error.contains(QString::fromUtf8(row.says))) << parsed.error.toStdString();
}

// Worked columns. "   " gives 4, one past its three blanks. In "[STATUS] 200", column 10 is the
// "2" after the 9 characters "[STATUS] ". "[STATUS] ==  " gives 14, past its end. In "[BODY]
// contains Database error", column 26 is the "e" of "error", after 25 characters. "[BODY]..x"
// points at column 7, its first dot. Errors in the value's own name point at column 1.
INSTANTIATE_TEST_SUITE_P(
    Table, ParserRefuses,
    testing::Values(Refused{"Empty", "   ", 4, "empty"}, Refused{"NoValue", "STATUS == 200", 1, "expected a value"},
                    Refused{"UnknownValue", "[STATE] == 200", 1, "unknown value \"[STATE]\""},
                    Refused{"UnclosedValue", "[STATUS == 200", 1, "not closed"},
                    Refused{"NoOperator", "[STATUS] 200", 10, "expected an operator"},
                    Refused{"SingleEquals", "[STATUS] = 200", 10, "expected an operator"},
                    Refused{"TripleEquals", "[STATUS] === 200", 10, "expected an operator"},
                    Refused{"GluedWordOperator", "[BODY] containsOK", 8, "expected an operator"},
                    Refused{"NoOperand", "[STATUS] ==  ", 14, "expected an operand"},
                    Refused{"UnclosedQuote", "[BODY] contains \"abc", 17, "quoted text"},
                    Refused{"BlanksUnquoted", "[BODY] contains Database error", 26, "quotes"},
                    Refused{"LessNeedsNumber", "[RESPONSE_TIME] < fast", 19, "compares numbers"},
                    Refused{"StatusNeedsNumber", "[STATUS] == OK", 13, "is a number"},
                    Refused{"BackwardRange", "[STATUS] == 299-200", 13, "low end"},
                    Refused{"UnclosedAny", "[STATUS] == any(200, 204", 13, "not closed"},
                    Refused{"EmptyAnyItem", "[STATUS] == any(200,,204)", 21, "between its commas"},
                    Refused{"ContainsRange", "[BODY] contains 1-2", 17, "needs a text"},
                    Refused{"PathOnStatus", "[STATUS].x == 1", 9, "only [BODY]"},
                    Refused{"EmptyPathStep", "[BODY]..x == 1", 7, "member name"},
                    Refused{"BadIndex", "[BODY].a[x] == 1", 9, "whole number"},
                    Refused{"HeaderWithoutName", "[HEADER:] == x", 1, "header name"},
                    Refused{"HeaderBadName", "[HEADER:a b] == x", 1, "header name"},
                    Refused{"LengthOfStatus", "len([STATUS]) > 1", 1, "len()"},
                    Refused{"LengthUnclosed", "len([BODY] > 1", 1, "len("},
                    Refused{"BadPattern", "[BODY] matches \"a(b\"", 20, "regular expression"},
                    Refused{"PatternRaisesLimit", "[BODY] matches \"(*LIMIT_MATCH=99999999)a\"", 17, "match limit"},
                    Refused{"ConnectedWithNumber", "[CONNECTED] == 1", 13, "true or false"},
                    Refused{"ExtraAfterQuoted", "[BODY] contains \"a\" b", 21, "unexpected text"}),
    [](const testing::TestParamInfo<Refused> &row) { return std::string(row.param.name); });

// 32 ".a" steps are accepted, and a 33rd step is refused. Its column is 6 + 32 * 2 + 1 = 71:
// "[BODY]" is 6 characters, the steps add 64, and the 33rd step's dot is character 71.
TEST(ConditionParser, PathLongerThan32StepsIsRefused)
{
    QString path32 = QStringLiteral("[BODY]");
    for (int i = 0; i < 32; ++i)
        path32 += QStringLiteral(".a");
    EXPECT_TRUE(parseCondition(path32 + QStringLiteral(" == 1")).condition);
    const auto parsed = parseCondition(path32 + QStringLiteral(".b == 1"));
    ASSERT_FALSE(parsed.condition);
    EXPECT_EQ(parsed.column, 6 + 32 * 2 + 1);
    EXPECT_TRUE(parsed.error.contains(QStringLiteral("at most 32 steps")));
}

// 16 characters of "[BODY] contains " plus 3000 operand characters make 3016, over the
// 2000-character cap.
TEST(ConditionParser, OverlongConditionIsRefused)
{
    const QString text = QStringLiteral("[BODY] contains ") + QString(3000, QLatin1Char('x'));
    const auto parsed = parseCondition(text);
    ASSERT_FALSE(parsed.condition);
    EXPECT_TRUE(parsed.error.contains(QStringLiteral("at most 2000 characters")));
}

// What each operand keeps. A range keeps its two ends. any() keeps its items, each with its own
// kind. Quoted text resolves only \" and leaves "\d" as typed. A header keeps its name in the case
// it was typed, even when the value's name itself is written in lower case.
TEST(ConditionParser, OperandsKeepTheirValues)
{
    const auto range = parseCondition(QStringLiteral("[STATUS] == 200-299"));
    ASSERT_TRUE(range.condition);
    EXPECT_EQ(range.condition->operand.low, 200);
    EXPECT_EQ(range.condition->operand.high, 299);

    const auto any = parseCondition(QStringLiteral("[BODY].s == any(200, \"a b\", true)"));
    ASSERT_TRUE(any.condition);
    ASSERT_EQ(any.condition->operand.items.size(), 3U);
    EXPECT_EQ(any.condition->operand.items[0].kind, OperandKind::Number);
    EXPECT_EQ(any.condition->operand.items[1].text, QStringLiteral("a b"));
    EXPECT_EQ(any.condition->operand.items[2].kind, OperandKind::Boolean);

    const auto quoted = parseCondition(QStringLiteral(R"([BODY] matches "\d+ \"x\"")"));
    ASSERT_TRUE(quoted.condition);
    EXPECT_EQ(quoted.condition->operand.text, QStringLiteral(R"(\d+ "x")"));

    const auto header = parseCondition(QStringLiteral("[header:x-Served-By] == a"));
    ASSERT_TRUE(header.condition);
    EXPECT_EQ(header.condition->value.header, QStringLiteral("x-Served-By"));
}

} // namespace
