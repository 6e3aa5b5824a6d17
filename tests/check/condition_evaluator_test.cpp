// What each condition makes of an answer: a table of (answer, condition,
// holds, detail), where the detail is what the failure message would show.
#include "check/conditions/condition_evaluator.h"
#include "check/conditions/json_path.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>

using corvane::ConditionInput;
using corvane::ConditionResult;
using corvane::ConditionSet;

namespace {

// Builds the answer every table row is judged against: status 200, 2431 ms, a live connection, and
// three headers of which "X-Node" and "x-node" differ only in letter case, so the rows can show
// that header lookup ignores case and that repeated headers are joined.
ConditionInput jsonAnswer(const char *json)
{
    ConditionInput input;
    input.status = 200;
    input.responseTimeMs = 2431;
    input.body = QByteArray(json);
    // The HeaderRepeated row expects these two values back as "a, b", joined in the order they are
    // listed here.
    input.headers = {{"Content-Type", "application/json"}, {"X-Node", "a"}, {"x-node", "b"}};
    input.connected = true;
    return input;
}

// The default body. "count" is a number written as JSON text, "n" is a real number, "items[1].id"
// is two characters outside ASCII (len() of it gives 2, so length counts characters, not bytes),
// and "nothing" is null.
const char *const kHealth = R"({"status":"DOWN","count":"42","n":7,"ok":false,"items":[{"id":"a"},{"id":"ü✓"}],)"
                            R"("nested":{"deep":[1,2,3]},"nothing":null})";

// One table row: the condition text, whether it must hold, and the exact detail string. `body`
// replaces kHealth only for rows that need another answer, such as invalid JSON or HTML.
struct Row
{
    const char *name;
    const char *condition;
    bool holds;
    const char *detail;
    const char *body = kHealth;
};

// Lets gtest print a failing row as its condition text instead of the struct's raw bytes.
void PrintTo(const Row &row, std::ostream *out)
{
    *out << row.condition;
}

class Evaluates : public testing::TestWithParam<Row>
{
};

// Each condition text is parsed on its own into a set and must give exactly one result.
TEST_P(Evaluates, OneCondition)
{
    const Row &row = GetParam();
    QString error;
    // fromTexts returns an empty result and fills `error` when a text does not parse; the ASSERT
    // then shows that error.
    const auto set = ConditionSet::fromTexts({QString::fromUtf8(row.condition)}, &error);
    ASSERT_TRUE(set) << error.toStdString();
    const std::vector<ConditionResult> results = set->evaluate(jsonAnswer(row.body));
    ASSERT_EQ(results.size(), 1U);
    EXPECT_EQ(results[0].holds, row.holds);
    EXPECT_EQ(results[0].detail.toStdString(), row.detail);
}

// Detail formats pinned here: the response time keeps a thousands separator and its unit ("2,431
// ms"); JSON text is quoted while JSON numbers and booleans are bare; null compares as the text
// "null". A path that is absent fails even under != (MissingNeverPassesNegated). A member taken
// through an array without an index counts as absent.
INSTANTIATE_TEST_SUITE_P(
    Table, Evaluates,
    testing::Values(Row{"StatusEquals", "[STATUS] == 200", true, "was 200"},
                    Row{"StatusInRange", "[STATUS] == 200-299", true, "was 200"},
                    Row{"StatusOutOfAny", "[STATUS] == any(204, 301)", false, "was 200"},
                    Row{"StatusNotEqual", "[STATUS] != 200", false, "was 200"},
                    Row{"SlowPage", "[RESPONSE_TIME] > 800", true, "was 2,431 ms"},
                    Row{"FastEnough", "[RESPONSE_TIME] < 300", false, "was 2,431 ms"},
                    Row{"JsonText", "[BODY].status == UP", false, "was \"DOWN\""},
                    Row{"JsonTextHolds", "[BODY].status == DOWN", true, "was \"DOWN\""},
                    Row{"NumberAsText", "[BODY].count == 42", true, "was \"42\""},
                    Row{"NumberAsTextCompared", "[BODY].count > 41.5", true, "was \"42\""},
                    Row{"JsonNumber", "[BODY].n <= 7", true, "was 7"},
                    Row{"JsonBool", "[BODY].ok == false", true, "was false"},
                    Row{"JsonNull", "[BODY].nothing == null", true, "was \"null\""},
                    Row{"ArrayElement", "[BODY].items[1].id == \"ü✓\"", true, "was \"ü✓\""},
                    Row{"ArrayLength", "len([BODY].items) == 2", true, "was 2"},
                    Row{"StringLength", "len([BODY].items[1].id) == 2", true, "was 2"},
                    Row{"NestedArray", "[BODY].nested.deep[2] == 3", true, "was 3"},
                    Row{"IndexPastEnd", "[BODY].items[5].id == a", false, "the body has no [BODY].items[5].id"},
                    Row{"MissingField", "[BODY].version == 2", false, "the body has no [BODY].version"},
                    Row{"MissingNeverPassesNegated", "[BODY].error != yes", false, "the body has no [BODY].error"},
                    Row{"MemberOfArray", "[BODY].items.id == a", false, "the body has no [BODY].items.id"},
                    Row{"InvalidJson", "[BODY].status == UP", false, "the body is not JSON", "{\"status\":"},
                    Row{"HtmlBody", "[BODY] !contains \"Database error\"", false, "was \"<p>Database error</p>\"",
                        "<p>Database error</p>"},
                    Row{"BodyContains", "[BODY] contains \"\\\"n\\\":7\"", true,
                        R"(was "{"status":"DOWN","count":"42","n":7,)"
                        R"("ok":false,"items":[{"id":"a"},{"id":"ü✓"}],"nested":{"deep":[1,2,3]},"nothing":null}")"},
                    Row{"BodyLength", "len([BODY]) == 5", true, "was 5", "ab✓de"},
                    Row{"HeaderAnyCase", "[HEADER:content-type] contains json", true, "was \"application/json\""},
                    Row{"HeaderRepeated", "[HEADER:X-NODE] == \"a, b\"", true, "was \"a, b\""},
                    Row{"HeaderMissing", "[HEADER:Server] contains x", false, "no Server header"},
                    Row{"Matches", R"([BODY].items[0].id matches "^[a-z]$")", true, "was \"a\""},
                    Row{"NotMatches", "[BODY].status !matches ^UP$", true, "was \"DOWN\""},
                    Row{"Connected", "[CONNECTED] == true", true, "was true"},
                    Row{"NoCertificate", "[CERTIFICATE_EXPIRATION] > 7", false,
                        "no certificate: not an HTTPS or tls:// check"},
                    Row{"ControlCharactersCleaned", "[BODY] == x", false,
                        "was \"a\xEF\xBF\xBD"
                        "b\"",
                        "a\x1b"
                        "b"}),
    [](const testing::TestParamInfo<Row> &row) { return std::string(row.param.name); });

// failureMessage joins "Condition failed: ", the condition's own text and, in parentheses, the
// detail.
TEST(ConditionEvaluator, FailureMessageNamesTheCondition)
{
    const auto set = ConditionSet::fromTexts({QStringLiteral("[BODY].status == UP")});
    ASSERT_TRUE(set);
    const auto results = set->evaluate(jsonAnswer(kHealth));
    EXPECT_EQ(results[0].failureMessage(), QStringLiteral("Condition failed: [BODY].status == UP (was \"DOWN\")"));
}

// 5000 bytes of 'x'. `observed` keeps the first 200 characters inside quotes, followed by an
// ellipsis: 2 + 200 + 1 = 203 characters.
TEST(ConditionEvaluator, ObservedValueIsCutTo200Characters)
{
    ConditionInput input;
    input.body = QByteArray(5000, 'x');
    const auto set = ConditionSet::fromTexts({QStringLiteral("[BODY] contains y")});
    const auto results = set->evaluate(input);
    // The quotes around it, 200 characters and the ellipsis.
    EXPECT_EQ(results[0].observed.size(), 2 + 200 + 1);
    EXPECT_TRUE(results[0].observed.endsWith(QStringLiteral("…\"")));
}

// Here the certificate's days left are given directly. The detail adds " days", and 12 > 30 does
// not hold.
TEST(ConditionEvaluator, CertificateDaysLeft)
{
    ConditionInput input;
    input.certificateDaysLeft = 12;
    const auto set = ConditionSet::fromTexts({QStringLiteral("[CERTIFICATE_EXPIRATION] > 30")});
    const auto results = set->evaluate(input);
    EXPECT_FALSE(results[0].holds);
    EXPECT_EQ(results[0].detail, QStringLiteral("was 12 days"));
}

// The second text uses a single "=". `index` reports 1, the zero-based place of that text. The
// column is 10: "[STATUS] " takes 9 characters, so the "=" comes next.
TEST(ConditionEvaluator, FirstUnreadableTextIsNamed)
{
    QString error;
    qsizetype index = -1;
    EXPECT_FALSE(
        ConditionSet::fromTexts({QStringLiteral("[STATUS] == 200"), QStringLiteral("[STATUS] = 1")}, &error, &index));
    EXPECT_EQ(index, 1);
    EXPECT_TRUE(error.startsWith(QStringLiteral("Column 10: ")));
}

// needsBody is true as soon as any condition reads the body or a header, and false for a
// status-only set.
TEST(ConditionEvaluator, NeedsBodyOnlyForBodyAndHeaders)
{
    EXPECT_FALSE(ConditionSet::fromTexts({QStringLiteral("[STATUS] == 200")})->needsBody());
    EXPECT_TRUE(ConditionSet::fromTexts({QStringLiteral("len([BODY]) > 0")})->needsBody());
    EXPECT_TRUE(ConditionSet::fromTexts({QStringLiteral("[HEADER:A] == b")})->needsBody());
}

// The classic catastrophic pattern: without a limit PCRE2 would backtrack
// for longer than the universe has left. It must end, and as a failure
// for both matches and !matches.
TEST(ConditionEvaluator, CatastrophicPatternEndsCleanly)
{
    // A run of 100,000 'a' ending in 'b', so "$" can never match after the run and "(a+)+" has to
    // try every way of splitting it.
    ConditionInput input;
    input.body = QByteArray(100000, 'a') + 'b';
    const auto set
        = ConditionSet::fromTexts({QStringLiteral("[BODY] matches (a+)+$"), QStringLiteral("[BODY] !matches (a+)+$")});
    ASSERT_TRUE(set);
    QElapsedTimer timer;
    timer.start();
    // Both results are expected to carry the same give-up detail: hitting the match limit makes
    // neither the positive nor the negated form hold.
    const auto results = set->evaluate(input);
    // Only reports the time taken; no bound on it is asserted.
    std::printf("catastrophic pattern on 100,001 characters: %lld ms\n", static_cast<long long>(timer.elapsed()));
    ASSERT_EQ(results.size(), 2U);
    for (const ConditionResult &result : results) {
        EXPECT_FALSE(result.holds);
        EXPECT_EQ(result.detail, QStringLiteral("the pattern gave up at its match limit"));
    }
}

TEST(JsonBody, NestingDeeperThan64FailsBeforeParsing)
{
    // Exactly 64 levels of nesting are accepted, and 65 are refused as TooDeep before any parsing.
    const QByteArray deep64 = QByteArray(64, '[') + QByteArray(64, ']');
    const QByteArray deep65 = QByteArray(65, '[') + QByteArray(65, ']');
    EXPECT_EQ(corvane::JsonBody(deep64).state(), corvane::JsonBody::State::Ok);
    EXPECT_EQ(corvane::JsonBody(deep65).state(), corvane::JsonBody::State::TooDeep);
    // Brackets inside strings are text.
    EXPECT_EQ(corvane::jsonNestingDepth(R"({"a":"[[[[\"[[["})"), 1);
    // A million open brackets are counted only to the limit.
    EXPECT_EQ(corvane::jsonNestingDepth(QByteArray(1000000, '{')), corvane::kMaxJsonDepth + 1);

    ConditionInput input;
    input.body = deep65;
    // A path into the too-deep body reports the depth limit, not a parse error and not a missing
    // path.
    const auto results = ConditionSet::fromTexts({QStringLiteral("[BODY][0] == 1")})->evaluate(input);
    EXPECT_EQ(results[0].detail, QStringLiteral("the body's JSON is nested deeper than 64 levels"));
}

} // namespace
