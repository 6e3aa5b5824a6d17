// RecordUptime and outages as a table of check sequences, each written to a real
// record and read back by a new History, as after a restart.
#include "history/history.h"
#include "history_test_support.h"
#include "tests/support/event_wait.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <cctype>
#include <optional>
#include <string>

namespace {

// All times are milliseconds, and nowMs is the fixed instant that every clock in this file
// returns, so each `ago` below is subtracted from it.
constexpr qint64 second = 1000;
constexpr qint64 minute = 60 * second;
constexpr qint64 hour = 60 * minute;
constexpr qint64 day = 24 * hour;
constexpr qint64 nowMs = 1'800'000'000'000;

// One check, `ago` before now.
struct Step
{
    // Milliseconds before nowMs at which the check is dated.
    qint64 ago;
    bool ok;
    // Stored as the check's message. The expected outages take the message of their first failure.
    const char *message = "";
    // Failed while this computer was offline: counts nowhere.
    bool notChecked = false;
    // Up, but a slow condition held: counts as up.
    bool slow = false;
};

// Checks every `every` from `from` ago up to `to` ago, all with one outcome.
std::vector<Step> run(qint64 from, qint64 to, qint64 every, bool ok, const char *message = "")
{
    std::vector<Step> steps;
    // Counts down from `from` to `to` inclusive, so the entries run oldest first. For example,
    // run(100 * minute, 51 * minute, minute, ...) gives 50 checks. If `from` is less than `to`,
    // the result is empty.
    for (qint64 ago = from; ago >= to; ago -= every)
        steps.push_back({ago, ok, message});
    return steps;
}

// Gives failed checks with the message "refused", each flagged notChecked. The test marks them
// Offline, so they count in no uptime.
std::vector<Step> notCheckedRun(qint64 from, qint64 to, qint64 every)
{
    std::vector<Step> steps;
    for (qint64 ago = from; ago >= to; ago -= every)
        steps.push_back({ago, false, "refused", true});
    return steps;
}

// Gives successful checks flagged slow, which the cases expect to count as up.
std::vector<Step> slowRun(qint64 from, qint64 to, qint64 every)
{
    std::vector<Step> steps;
    for (qint64 ago = from; ago >= to; ago -= every)
        steps.push_back({ago, true, "", false, true});
    return steps;
}

// Appends b after a. `a` is taken by value, so sequences chain with + without changing their
// operands. The combined list stays oldest first when the parts are given oldest first.
std::vector<Step> operator+(std::vector<Step> a, const std::vector<Step> &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Start and end are in milliseconds before nowMs. An end of 0 with `ongoing` means the outage
// lasts until now. `endUnknown` marks an outage cut at its last failure because the record has a
// gap after it.
struct ExpectedOutage
{
    qint64 startAgo;
    qint64 endAgo;
    bool ongoing;
    bool endUnknown;
    const char *message;
};

struct Case
{
    // Used both for the test's name, through rowName, and by PrintTo.
    const char *name;
    // Oldest first. In "an outage that ended", 50 fine, 10 failed and 40 fine checks give 90 of
    // 100 up. The outage runs from the first failure, 50 minutes ago, to the first fine check, 40
    // minutes ago.
    std::vector<Step> checks;
    // Expected uptime percentages for the last day, the week, the 30 days and the whole record.
    // nullopt means no counted check lies in that span.
    std::optional<double> day, week, month, whole;
    std::vector<ExpectedOutage> outages; // over the last 30 days
};

// Worked example, "each period counts only its own checks": the 24 hours hold only the 7 fine
// checks of the last hour, so 100%. The week adds 2 failures and 8 fine checks about three days
// ago, giving 15 of 17. The 30 days add the 4 failures at 20 days, giving 15 of 21. The whole
// record adds the failure at 40 days, giving 15 of 22. That failure lies outside the 30 days, so
// only two outages are expected.
const std::vector<Case> cases{
    {"no checks", {}, std::nullopt, std::nullopt, std::nullopt, std::nullopt, {}},
    {"one successful check", {{minute, true}}, 100.0, 100.0, 100.0, 100.0, {}},
    {"one failed check, still going on",
     {{minute, false, "refused"}},
     0.0,
     0.0,
     0.0,
     0.0,
     {{minute, 0, true, false, "refused"}}},
    {"an outage that ended",
     run(100 * minute, 51 * minute, minute, true) + run(50 * minute, 41 * minute, minute, false, "timed out")
         + run(40 * minute, minute, minute, true),
     90.0,
     90.0,
     90.0,
     90.0,
     {{50 * minute, 40 * minute, false, false, "timed out"}}},
    {"the first failure's message is the outage's",
     run(10 * minute, 9 * minute, minute, true) + std::vector<Step>{{8 * minute, false, "refused"}}
         + std::vector<Step>{{7 * minute, false, "reset"}} + run(6 * minute, 5 * minute, minute, true),
     (4.0 / 6.0) * 100.0,
     (4.0 / 6.0) * 100.0,
     (4.0 / 6.0) * 100.0,
     (4.0 / 6.0) * 100.0,
     {{8 * minute, 6 * minute, false, false, "refused"}}},
    {"an outage still going on",
     run(30 * minute, 11 * minute, minute, true) + run(10 * minute, minute, minute, false, "HTTP/1.1 503"),
     (20.0 / 30.0) * 100.0,
     (20.0 / 30.0) * 100.0,
     (20.0 / 30.0) * 100.0,
     (20.0 / 30.0) * 100.0,
     {{10 * minute, 0, true, false, "HTTP/1.1 503"}}},
    {"a gap in the record cuts the outage at its last failure",
     run(6 * hour, 5 * hour, 30 * minute, true) + run(4 * hour, 3 * hour, 30 * minute, false, "no route")
         + run(hour, 0, 30 * minute, true),
     (6.0 / 9.0) * 100.0,
     (6.0 / 9.0) * 100.0,
     (6.0 / 9.0) * 100.0,
     (6.0 / 9.0) * 100.0,
     {{4 * hour, 3 * hour, false, true, "no route"}}},
    {"a failure long ago and nothing since is no longer going on",
     {{3 * hour, true}, {2 * hour, false, "refused"}},
     50.0,
     50.0,
     50.0,
     50.0,
     {{2 * hour, 2 * hour, false, true, "refused"}}},
    {"each period counts only its own checks",
     std::vector<Step>{{40 * day, false, "old"}} + run(20 * day, 20 * day - 3 * minute, minute, false, "month")
         + run(3 * day, 3 * day - minute, minute, false, "week")
         + run(3 * day - 2 * minute, 3 * day - 9 * minute, minute, true) + run(hour, 0, 10 * minute, true),
     100.0,
     (15.0 / 17.0) * 100.0,
     (15.0 / 21.0) * 100.0,
     (15.0 / 22.0) * 100.0,
     {{20 * day, 20 * day - 3 * minute, false, true, "month"}, {3 * day, 3 * day - 2 * minute, false, false, "week"}}},
    {"checks that did not count are in no uptime and start no outage",
     run(2 * hour, 61 * minute, minute, true) + notCheckedRun(60 * minute, minute, minute),
     100.0,
     100.0,
     100.0,
     100.0,
     {}},
    {"an outage goes on through checks that did not count",
     run(100 * minute, 51 * minute, minute, true) + run(50 * minute, 41 * minute, minute, false, "timed out")
         + notCheckedRun(40 * minute, 31 * minute, minute) + run(30 * minute, minute, minute, true),
     (80.0 / 90.0) * 100.0,
     (80.0 / 90.0) * 100.0,
     (80.0 / 90.0) * 100.0,
     (80.0 / 90.0) * 100.0,
     {{50 * minute, 30 * minute, false, false, "timed out"}}},
    {"slow checks are up and end an outage",
     run(100 * minute, 51 * minute, minute, true) + run(50 * minute, 41 * minute, minute, false, "timed out")
         + slowRun(40 * minute, minute, minute),
     (90.0 / 100.0) * 100.0,
     (90.0 / 100.0) * 100.0,
     (90.0 / 100.0) * 100.0,
     (90.0 / 100.0) * 100.0,
     {{50 * minute, 40 * minute, false, false, "timed out"}}},
    {"only checks that did not count: no uptime at all",
     notCheckedRun(10 * minute, minute, minute),
     std::nullopt,
     std::nullopt,
     std::nullopt,
     std::nullopt,
     {}},
};

// Asserts first that both values are present or both absent, so *actual is read only when a value
// exists. The 1e-9 tolerance absorbs rounding in fractions such as 4/6.
void expectPercent(const char *what, std::optional<double> actual, std::optional<double> expected)
{
    ASSERT_EQ(actual.has_value(), expected.has_value()) << what;
    if (expected) {
        EXPECT_NEAR(*actual, *expected, 1e-9) << what;
    }
}

// A test name from a case's sentence: letters and digits, the rest "_".
std::string rowName(const char *sentence)
{
    std::string name(sentence);
    for (char &ch : name) {
        // The cast keeps a negative char away from isalnum. For example, "one failed check, still
        // going on" becomes one_failed_check__still_going_on, which gtest accepts as a name.
        if (!std::isalnum(static_cast<unsigned char>(ch)))
            ch = '_';
    }
    return name;
}

// Lets gtest print a failing case by its name instead of its raw bytes.
void PrintTo(const Case &c, std::ostream *os)
{
    *os << c.name;
}

class UptimeAndOutages : public testing::TestWithParam<Case>
{
};

TEST_P(UptimeAndOutages, OfTheCheckSequence)
{
    const Case &c = GetParam();
    const auto clock = [] { return QDateTime::fromMSecsSinceEpoch(nowMs, Qt::UTC); };
    TestDir dir;
    const QString path = dir.file(QStringLiteral("corvane.history.sqlite"));
    {
        // The writer lives only in this block. Afterwards a second History opens the same file, so
        // every figure below is read back from the record, as after a restart.
        History writer(path, clock);
        for (const Step &step : c.checks) {
            CheckResult check = checkAt(nowMs - step.ago, step.ok, QString::fromUtf8(step.message));
            // The case tables expect Offline checks to count in no period and to start no outage,
            // though an outage already open goes on through them.
            if (step.notChecked)
                check.notChecked = corvane::NotCheckedReason::Offline;
            if (step.slow) {
                check.slow = true;
                check.slowCondition = QStringLiteral("[RESPONSE_TIME] > 500 (was 900 ms)");
            }
            writer.append(check);
        }
        // Waits until the writer has nothing pending, so its checks reach the file before it goes
        // out of scope.
        writer.waitForIdle();
    }
    History history(path, clock);
    history.waitForIdle();
    ASSERT_TRUE(history.isLoaded());
    EXPECT_EQ(history.problem(), QString());

    expectPercent("24 hours", history.uptimeOver(History::spanMs(History::Period::Day)).percent(), c.day);
    expectPercent("7 days", history.uptimeOver(History::spanMs(History::Period::Week)).percent(), c.week);
    expectPercent("30 days", history.uptimeOver(History::spanMs(History::Period::Month)).percent(), c.month);
    expectPercent("whole record", history.wholeRecord().percent(), c.whole);

    // Ends at nowMs + 1 so that checks dated exactly at nowMs, such as those at ago 0, lie before
    // the window's end. Starting 30 days back leaves out older failures, such as the one 40 days
    // ago.
    const auto outages = outagesOf(readRecordNow(history)->checks, nowMs - 30 * day, nowMs + 1, nowMs);
    ASSERT_EQ(outages.size(), c.outages.size());
    for (std::size_t i = 0; i < outages.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(outages[i].startMs, nowMs - c.outages[i].startAgo);
        EXPECT_EQ(outages[i].endMs, nowMs - c.outages[i].endAgo);
        EXPECT_EQ(outages[i].ongoing, c.outages[i].ongoing);
        EXPECT_EQ(outages[i].endUnknown, c.outages[i].endUnknown);
        EXPECT_EQ(outages[i].firstMessage, QString::fromUtf8(c.outages[i].message));
    }
}

// Names each instance from its case's sentence through rowName.
INSTANTIATE_TEST_SUITE_P(HistoryArithmetic, UptimeAndOutages, testing::ValuesIn(cases),
                         [](const testing::TestParamInfo<Case> &row) { return rowName(row.param.name); });

// Slots and pixel columns: each check lands in exactly one, by its time.
TEST(HistoryArithmetic, SlotsAndColumnsSplitThePeriodEvenly)
{
    CheckIndex index;
    // 0-9 min fine, 10-19 min: one failure, 20-29 min: all failed, 30-39: none.
    for (int m = 0; m < 30; ++m) {
        // Minutes 0-9 are fine, 10-19 are fine except 15, and 20-29 all fail. Latencies run 100 +
        // m.
        const bool ok = m < 10 || (m < 20 && m != 15);
        index.add(nowMs + m * minute, ok, 100 + m, false, ok ? QString() : QStringLiteral("refused"));
    }
    // Four slots over 40 minutes are 10 minutes each. parts[1] holding only one failure and
    // parts[2] being AllFailed shows that the check at minute 20 belongs to the slot that starts
    // there.
    const auto parts = slotsOf(index, nowMs, nowMs + 40 * minute, 4);
    ASSERT_EQ(parts.size(), 4u);
    EXPECT_EQ(parts[0].state(), SlotState::AllFine);
    EXPECT_EQ(parts[1].state(), SlotState::SomeFailed);
    EXPECT_EQ(parts[1].failed, 1);
    EXPECT_EQ(parts[2].state(), SlotState::AllFailed);
    EXPECT_EQ(parts[3].state(), SlotState::NoChecks);
    EXPECT_EQ(parts[3].fromMs, nowMs + 30 * minute);
    EXPECT_EQ(parts[3].toMs, nowMs + 40 * minute);

    const auto columns = latencyColumnsOf(index, nowMs, nowMs + 40 * minute, 2);
    ASSERT_EQ(columns.size(), 2u);
    // The first 20-minute column holds minutes 0-19: 19 fine checks and the failure at 15.
    EXPECT_EQ(columns[0].ok, 19);
    EXPECT_EQ(columns[0].failed, 1);
    EXPECT_EQ(columns[0].minMs, 100);
    EXPECT_EQ(columns[0].maxMs, 119);
    EXPECT_NEAR(columns[0].meanMs, (2190.0 - 115.0) / 19.0, 1e-9); // 100..119 without the failed 115
    EXPECT_EQ(columns[1].ok, 0);
    // The second column holds the 10 failures at minutes 20-29 and nothing from 30-39.
    EXPECT_EQ(columns[1].failed, 10);
}

// A slow check is stored as "slow", comes back marked with the condition
// that held, and is drawn amber wherever the record is drawn.
TEST(HistoryArithmetic, SlowChecksKeepTheirMarkThroughTheRecord)
{
    const auto clock = [] { return QDateTime::fromMSecsSinceEpoch(nowMs, Qt::UTC); };
    TestDir dir;
    const QString path = dir.file(QStringLiteral("corvane.history.sqlite"));
    // Stored as the message of each slow check and expected back unchanged.
    const QString held = QStringLiteral("[RESPONSE_TIME] > 500 (was 900 ms)");
    {
        History writer(path, clock);
        // 30-21 min ago fine, 20-11 min ago slow, 10-1 min ago one failure.
        for (qint64 m = 30; m >= 1; --m) {
            // The check fails only at m == 5. Latency is 100 ms up to 21 minutes ago and 900 ms
            // from 20 minutes ago on.
            CheckResult check = checkAt(nowMs - m * minute, m != 5, QStringLiteral("refused"), m > 20 ? 100 : 900);
            if (m <= 20 && m > 10) {
                check.slow = true;
                check.slowCondition = held;
            }
            writer.append(check);
        }
        writer.waitForIdle();
    }
    {
        OtherConnection look(path);
        // Slow checks are stored with outcome 'slow' and with the condition that held as their
        // message.
        EXPECT_EQ(look.value("SELECT count(*) FROM checks WHERE outcome = 'slow'"), "10");
        EXPECT_EQ(look.value("SELECT DISTINCT message FROM checks WHERE outcome = 'slow'"), held.toStdString());
    }
    History history(path, clock);
    history.waitForIdle();
    // Only the failure 5 minutes ago counts against uptime, giving 29 of 30, since slow checks
    // count as up.
    expectPercent("24 hours", history.uptimeOver(History::spanMs(History::Period::Day)).percent(),
                  (29.0 / 30.0) * 100.0);

    const auto &strip = history.summary(QString()).strip();
    ASSERT_EQ(strip.size(), 30u);
    EXPECT_EQ(std::count_if(strip.begin(), strip.end(), [](const StripCheck &c) { return c.slow; }), 10);
    EXPECT_TRUE(strip[15].slow && strip[15].ok);

    const auto record = readRecordNow(history);
    ASSERT_TRUE(record);
    const auto points = record->checks.all();
    ASSERT_EQ(points.size(), 30u);
    EXPECT_FALSE(points[5].slow);
    EXPECT_TRUE(points[15].slow && points[15].ok);
    EXPECT_EQ(record->checks.message(points[15]), held);

    // Three 10-minute slots cover 30-20, 20-10 and 10-0 minutes ago. The check at exactly 20
    // minutes ago falls in the middle, slow slot, which is why that slot holds exactly 10 slow
    // checks.
    const auto parts = slotsOf(record->checks, nowMs - 30 * minute, nowMs, 3);
    ASSERT_EQ(parts.size(), 3u);
    EXPECT_EQ(parts[0].state(), SlotState::AllFine);
    EXPECT_EQ(parts[1].state(), SlotState::Slow);
    EXPECT_EQ(parts[1].slow, 10);
    // A failure outweighs slowness.
    EXPECT_EQ(parts[2].state(), SlotState::SomeFailed);

    const auto columns = latencyColumnsOf(record->checks, nowMs - 30 * minute, nowMs, 3);
    EXPECT_EQ(columns[0].slow, 0);
    // Slow checks are counted both as slow and as ok, so the middle column shows 10 of each.
    EXPECT_EQ(columns[1].slow, 10);
    EXPECT_EQ(columns[1].ok, 10);
}

} // namespace
