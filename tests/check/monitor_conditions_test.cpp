// A monitor's conditions against answers from a scripted server: what the
// check reports, byte for byte as the server sent them.
#include "check/monitor.h"
#include "net/failure_kind.h"
#include "net/network_thread.h"
#include "tests/support/event_wait.h"
#include "tests/support/scripted_server.h"
#include "tests/support/temp_dir.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

#include <vector>

using namespace std::chrono_literals;
using Server = ScriptedServer;

namespace {

// Builds the raw bytes of an HTTP/1.1 answer. Content-Length counts bytes, not characters. For
// "Grüße ✓" it is 11, because ü and ß take 2 bytes each and ✓ takes 3, while the Utf8 row expects
// len([BODY]) to be 7. Each header in `headers` must end in \r\n, since Content-Length is appended
// right after it.
std::string answer(const std::string &headers, const std::string &body, const char *status = "200 OK")
{
    return "HTTP/1.1 " + std::string(status) + "\r\n" + headers + "Content-Length: " + std::to_string(body.size())
        + "\r\n\r\n" + body;
}

// A condition text that does not parse fails the current test with the parser's error. An empty
// set is then returned, so the check still runs and reports.
corvane::ConditionSet setOf(const QStringList &texts)
{
    QString error;
    const auto set = corvane::ConditionSet::fromTexts(texts, &error);
    EXPECT_TRUE(set) << error.toStdString();
    return set.value_or(corvane::ConditionSet());
}

// Wraps one Monitor on its own NetworkThread and records every checkFinished result and every
// notice, in the order they arrive.
class ConditionCheck
{
public:
    explicit ConditionCheck(const QString &settingsPath)
        : monitor(network, settingsPath, QCoreApplication::applicationFilePath())
    {
        // Turned off so that a failed check does not ask to stop checking. A test that needs
        // stopOnError sets it again itself.
        AlertSettings settings = monitor.alertSettings();
        settings.stopOnError = false;
        monitor.setAlertSettings(settings);
        // With the monitor as the context object, Qt runs these lambdas in the monitor's thread,
        // which is the one the vectors are read from.
        QObject::connect(&monitor, &Monitor::checkFinished, &monitor,
                         [this](const CheckResult &r) { results.push_back(r); });
        QObject::connect(&monitor, &Monitor::notice, &monitor, [this](const Notice &n) { notices.push_back(n); });
    }

    // Serves `bytes` once from a fresh scripted server, optionally after `delay`, and returns the
    // result of one check of /health. `up` and `slow` replace the monitor's conditions before the
    // check starts.
    CheckResult run(const std::string &bytes, const QStringList &up, const QStringList &slow = {},
                    std::chrono::milliseconds delay = 0ms)
    {
        // The server reads the whole request before doing anything else, so any stall counts
        // toward the response time.
        Server::Script script{Server::readRequest()};
        // The stall sits between the request and the answer. With 900 ms against "[RESPONSE_TIME]
        // > 500", the check comes out slow.
        if (delay > 0ms)
            script.push_back(Server::stall(delay));
        script.push_back(Server::send(bytes));
        Server web({script});
        monitor.setConditions(setOf(up), setOf(slow));
        // Results from earlier runs on the same fixture stay in the vector, so the wait below
        // looks for a new one past this count.
        const std::size_t before = results.size();
        EXPECT_TRUE(monitor.check(web.urlText(QStringLiteral("/health"))));
        EXPECT_TRUE(waitUntil([&] { return results.size() > before; }, 20s));
        // A default CheckResult stands in when nothing arrived, so back() is never called on an
        // empty vector.
        return results.empty() ? CheckResult() : results.back();
    }

    NetworkThread network;
    Monitor monitor;
    std::vector<CheckResult> results;
    std::vector<Notice> notices;
};

struct Row
{
    const char *name;
    std::string answer;
    QStringList conditions;
    bool ok;
    const char *message; // the failure's message; empty for a success
};

// gtest prints a parameter through this overload, so failure output names the row instead of
// dumping its bytes.
void PrintTo(const Row &row, std::ostream *out)
{
    *out << row.name;
}

// "status" is DOWN, and "checks" has exactly two entries, so index 2 is missing. The second
// entry's size is the JSON string "1024", which NumberAsText expects to compare as at least 1000.
const std::string kHealth = R"({"status":"DOWN","checks":[{"name":"db","state":"UP"},{"name":"disk","size":"1024"}]})";
const std::string kJson = "Content-Type: application/json\r\n";

// Each row gets its own temporary directory and settings file, so no monitor state carries over
// between rows.
class ConditionsOnTheWire : public testing::TestWithParam<Row>
{
protected:
    TestDir dir;
    ConditionCheck check{dir.file(QStringLiteral("corvane.ini"))};
};

// The message is compared byte for byte with the row's text. A successful row expects an empty
// message. No slow conditions are given, so no result may be slow.
TEST_P(ConditionsOnTheWire, ReportsTheFirstFailedCondition)
{
    const Row &row = GetParam();
    const CheckResult result = check.run(row.answer, row.conditions);
    EXPECT_EQ(result.ok, row.ok);
    EXPECT_EQ(result.message.toStdString(), row.message);
    // The kind is checked only for condition failures. StatusRuleFirst fails on the status rule
    // before any condition, and its message is the status line itself.
    if (!row.ok && QString::fromUtf8(row.message).startsWith(QStringLiteral("Condition failed"))) {
        EXPECT_EQ(result.kind, make_error_code(corvane::FailureKind::ConditionFailed));
    }
    EXPECT_FALSE(result.slow);
}

// The name generator uses each row's name as the test name, so names must stay unique and made of
// letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Table, ConditionsOnTheWire,
    testing::Values(
        Row{"NoConditionsAny2xx", answer("", "Database error"), {}, true, ""},
        Row{"JsonHealthDown",
            answer(kJson, kHealth),
            {QStringLiteral("[BODY].status == UP")},
            false,
            R"(Condition failed: [BODY].status == UP (was "DOWN"))"},
        Row{"JsonArrayPath",
            answer(kJson, kHealth),
            {QStringLiteral("[BODY].checks[0].state == UP"), QStringLiteral("len([BODY].checks) == 2")},
            true,
            ""},
        Row{"NumberAsText", answer(kJson, kHealth), {QStringLiteral("[BODY].checks[1].size >= 1000")}, true, ""},
        Row{"MissingField",
            answer(kJson, kHealth),
            {QStringLiteral("[BODY].checks[2].state == UP")},
            false,
            "Condition failed: [BODY].checks[2].state == UP (the body has no [BODY].checks[2].state)"},
        Row{"InvalidJson",
            answer(kJson, "{\"status\": UP}"),
            {QStringLiteral("[BODY].status == UP")},
            false,
            "Condition failed: [BODY].status == UP (the body is not JSON)"},
        Row{"Keyword",
            answer("", "<h1>Database error</h1>"),
            {QStringLiteral("[BODY] !contains \"Database error\"")},
            false,
            R"(Condition failed: [BODY] !contains "Database error" (was "<h1>Database error</h1>"))"},
        Row{"Utf8",
            answer("Content-Type: text/plain; charset=utf-8\r\n", "Grüße ✓"),
            {QStringLiteral("[BODY] == \"Grüße ✓\""), QStringLiteral("len([BODY]) == 7")},
            true,
            ""},
        Row{"StatusRange", answer("", "", "204 No Content"), {QStringLiteral("[STATUS] == 200-299")}, true, ""},
        Row{"StatusAny",
            answer("", "x", "202 Accepted"),
            {QStringLiteral("[STATUS] == any(200, 204)")},
            false,
            "Condition failed: [STATUS] == any(200, 204) (was 202)"},
        // The status rule comes first: conditions never turn a 404 into a success.
        Row{"StatusRuleFirst",
            answer("", "", "404 Not Found"),
            {QStringLiteral("[STATUS] == 404")},
            false,
            "HTTP/1.1 404 Not Found"},
        Row{"HeadersRepeatedAnyCase",
            answer("X-Node: a\r\nx-NODE: b\r\n", "ok"),
            {QStringLiteral("[HEADER:X-Node] == \"a, b\""), QStringLiteral("[header:x-node] contains b")},
            true,
            ""},
        Row{"HeaderMissing",
            answer("", "ok"),
            {QStringLiteral("[HEADER:Content-Type] contains json")},
            false,
            "Condition failed: [HEADER:Content-Type] contains json (no Content-Type header)"},
        Row{"ControlCharactersInObservedValue",
            answer(kJson, "{\"status\":\"\\u001b[31mDOWN\"}"),
            {QStringLiteral("[BODY].status == UP")},
            false,
            "Condition failed: [BODY].status == UP (was \"\xEF\xBF\xBD[31mDOWN\")"},
        Row{"NoCertificateOverHttp",
            answer("", "ok"),
            {QStringLiteral("[CERTIFICATE_EXPIRATION] > 7")},
            false,
            "Condition failed: [CERTIFICATE_EXPIRATION] > 7 (no certificate: not an HTTPS or tls:// check)"}),
    [](const testing::TestParamInfo<Row> &row) { return std::string(row.param.name); });

// Checks that oversized or hostile bodies and patterns fail with a message instead of hanging.
// Also covers the slow conditions and the notices they bring.
class ConditionLimits : public testing::Test
{
protected:
    TestDir dir;
    ConditionCheck check{dir.file(QStringLiteral("corvane.ini"))};
};

// Only the first 1 MiB is kept for the conditions; the scratch file takes
// the whole body as before.
TEST_F(ConditionLimits, BodyOverOneMebibyteIsCut)
{
    // 1048576 'x' bytes plus "TAIL" makes 1048580 bytes. If only the first 1048576 reach the
    // conditions, the length matches exactly and TAIL is gone.
    const std::string body = std::string(1024 * 1024, 'x') + "TAIL";
    const CheckResult result = check.run(
        answer("", body), {QStringLiteral("len([BODY]) == 1048576"), QStringLiteral("[BODY] !contains TAIL")});
    EXPECT_TRUE(result.ok) << result.message.toStdString();
}

TEST_F(ConditionLimits, CatastrophicPatternFailsCleanly)
{
    // Against 100000 'a' bytes ending in 'b', the nested quantifier in (a+)+$ backtracks
    // explosively. The expected message reports the match limit, not a timeout.
    const std::string body = std::string(100000, 'a') + "b";
    const CheckResult result = check.run(answer("", body), {QStringLiteral("[BODY] matches (a+)+$")});
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.message,
              QStringLiteral("Condition failed: [BODY] matches (a+)+$ (the pattern gave up at its "
                             "match limit)"));
}

TEST_F(ConditionLimits, DeepJsonFailsCleanly)
{
    // 100000 nested arrays, far past the 64 levels the expected message names.
    const std::string body = std::string(100000, '[') + std::string(100000, ']');
    const CheckResult result = check.run(answer(kJson, body), {QStringLiteral("[BODY][0] == 1")});
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.message,
              QStringLiteral("Condition failed: [BODY][0] == 1 (the body's JSON is nested deeper "
                             "than 64 levels)"));
}

// A server that answers after 900 ms with a slow condition of 500 ms: up,
// but slow, and the condition is named with what was seen.
TEST_F(ConditionLimits, SlowAnswerIsUpButSlow)
{
    // The measured time varies from run to run, so only the prefix and the " ms)" suffix of
    // slowCondition are checked.
    const CheckResult slow = check.run(answer("", "ok"), {QStringLiteral("[STATUS] == 200")},
                                       {QStringLiteral("[RESPONSE_TIME] > 500")}, 900ms);
    EXPECT_TRUE(slow.ok);
    EXPECT_TRUE(slow.slow);
    EXPECT_TRUE(slow.slowCondition.startsWith(QStringLiteral("[RESPONSE_TIME] > 500 (was ")))
        << slow.slowCondition.toStdString();
    EXPECT_TRUE(slow.slowCondition.endsWith(QStringLiteral(" ms)")));

    // No stall this time, so the same slow condition does not hold.
    const CheckResult fast = check.run(answer("", "ok"), {}, {QStringLiteral("[RESPONSE_TIME] > 500")});
    EXPECT_TRUE(fast.ok);
    EXPECT_FALSE(fast.slow);

    // A failed check is never slow: it is down.
    const CheckResult down
        = check.run(answer("", "", "500 Oops"), {}, {QStringLiteral("[RESPONSE_TIME] > 500")}, 900ms);
    // The stall of 900 ms would make it slow, but the 500 status fails the check first, and a
    // failed result is never marked slow.
    EXPECT_FALSE(down.ok);
    EXPECT_FALSE(down.slow);
}

// Slow checks in a row give one warning after FailuresBeforeNotice of them,
// with the warning's kind (never the flag or a stop), and the first ordinary
// check after them a slow recovery.
TEST_F(ConditionLimits, SlowChecksWarnAfterNAndRecover)
{
    // With failuresBeforeNotice at 2, the warning comes on the second slow check in a row.
    // stopOnError is on to show that a slow warning never asks to stop.
    AlertSettings alerts;
    alerts.failuresBeforeNotice = 2;
    alerts.noticeOnRecovery = true;
    alerts.stopOnError = true;
    check.monitor.setAlertSettings(alerts);
    check.monitor.setName(QStringLiteral("Shop"));
    const QStringList slow{QStringLiteral("[RESPONSE_TIME] > 500")};

    // First slow check: one of two, so no notice yet.
    check.run(answer("", "ok"), {}, slow, 900ms);
    EXPECT_TRUE(check.notices.empty());
    const CheckResult second = check.run(answer("", "ok"), {}, slow, 900ms);
    ASSERT_EQ(check.notices.size(), 1U);
    EXPECT_EQ(check.notices[0].kind, NoticeKind::SlowWarning);
    EXPECT_FALSE(check.notices[0].stopChecking);
    EXPECT_TRUE(check.notices[0].text.startsWith(QStringLiteral("Shop is slow: [RESPONSE_TIME] > 500 (was ")))
        << check.notices[0].text.toStdString();
    EXPECT_TRUE(second.noticeSent);

    // Still slow: no second warning for the same slow run.
    check.run(answer("", "ok"), {}, slow, 900ms);
    EXPECT_EQ(check.notices.size(), 1U);

    // The first check without a stall ends the slow run and brings the recovery notice as the
    // second entry.
    check.run(answer("", "ok"), {}, slow);
    ASSERT_EQ(check.notices.size(), 2U);
    EXPECT_EQ(check.notices[1].kind, NoticeKind::SlowRecovery);
    EXPECT_EQ(check.notices[1].text, QStringLiteral("Shop is no longer slow."));
    // Slow checks are not failures, so the failure count stays at zero.
    EXPECT_EQ(check.monitor.failuresInRow(), 0);
    // Slow counts as up in the uptime.
    ASSERT_TRUE(check.monitor.uptime());
    // All four checks were up, the three slow ones included, so the share is exactly 1.0.
    EXPECT_EQ(check.monitor.uptime()->share, 1.0);
}

} // namespace
