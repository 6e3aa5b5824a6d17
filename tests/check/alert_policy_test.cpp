// The alert policy as a table of outcome sequences on a fake clock: which
// notice each check raises, and when a confirming re-check is asked for.
#include "check/alert_policy.h"

#include <QTimeZone>
#include <gtest/gtest.h>

#include <cctype>
#include <ostream>
#include <string>
#include <vector>

using namespace std::chrono_literals;

namespace {

// What one check's outcome leads to:
//   "-"  nothing          "c"  no notice yet, re-check soon (confirming)
//   "F"  failure notice   "F!" failure notice that stops the checking
//   "R"  reminder         "B"  recovery notice (the server is back)
//   "W"  slow warning     "N"  slow recovery (normal again); after a "+"
//                              when they come with one of the above
std::string slowToken(const AlertDecision &d)
{
    if (!d.slowNotice)
        return {};
    return *d.slowNotice == NoticeKind::SlowWarning ? "W" : *d.slowNotice == NoticeKind::SlowRecovery ? "N" : "?";
}

std::string failureToken(const AlertDecision &d);

std::string token(const AlertDecision &d)
{
    const std::string slow = slowToken(d);
    const std::string failure = failureToken(d);
    if (slow.empty())
        return failure;
    return failure == "-" ? slow : failure + "+" + slow;
}

std::string failureToken(const AlertDecision &d)
{
    if (!d.notice)
        return d.recheckAfter > 0ms ? "c" : "-";
    switch (*d.notice) {
    case NoticeKind::Failure:
        return d.stopChecking ? "F!" : "F";
    case NoticeKind::Reminder:
        return "R";
    case NoticeKind::Recovery:
        return "B";
    case NoticeKind::CertificateWarning: // advice on the certificate, never from the policy
    case NoticeKind::SlowWarning:        // in slowNotice, never here
    case NoticeKind::SlowRecovery:
        break;
    }
    return "?";
}

struct PolicyCase
{
    const char *name;
    AlertSettings settings;
    // One check per character, a step apart: s for success, f for failure,
    // n for not checked (this computer asleep, offline or cut off), w for
    // slow (up, but a slow condition held).
    std::string outcomes;
    std::chrono::minutes step;
    std::vector<std::string> expected;
};

void PrintTo(const PolicyCase &c, std::ostream *os)
{
    *os << c.name;
}

// Without "Notify on every failed check": one notice per outage.
AlertSettings settings(int failuresBeforeNotice, bool recovery, int remindHours, bool stop)
{
    AlertSettings s;
    s.failuresBeforeNotice = failuresBeforeNotice;
    s.noticeOnRecovery = recovery;
    s.remindEveryHours = remindHours;
    s.notifyEveryCheck = false;
    s.stopOnError = stop;
    return s;
}

AlertSettings everyCheck(AlertSettings s)
{
    s.notifyEveryCheck = true;
    return s;
}

AlertSettings withoutStop(AlertSettings s)
{
    s.stopOnError = false;
    return s;
}

const PolicyCase policyCases[] = {
    // N = 1 with the defaults: every failure is a notice and stops the
    // checking; a failed "Test" while stopped notices again (and starts it).
    {"defaults, as before", AlertSettings(), "sfsff", 10min, {"-", "F!", "-", "F!", "F!"}},
    {"N=1 without stop: one notice per outage", settings(1, false, 0, false), "ffsf", 10min, {"F", "-", "-", "F"}},
    {"N=3: a success in between starts the count again",
     settings(3, false, 0, false),
     "ffsfff",
     1min,
     {"c", "c", "-", "c", "c", "F"}},
    {"N=3 with stop on error", settings(3, false, 0, true), "fffff", 1min, {"c", "c", "F!", "c", "c"}},
    {"recovery on", settings(1, true, 0, false), "sffs", 10min, {"-", "F", "-", "B"}},
    {"recovery off", settings(1, false, 0, false), "sffs", 10min, {"-", "F", "-", "-"}},
    {"recovery on, N=3 never reached", settings(3, true, 0, false), "ffs", 1min, {"c", "c", "-"}},
    {"recovery on, N=3 reached", settings(3, true, 0, false), "fffs", 1min, {"c", "c", "F", "B"}},
    {"recovery on with stop on error", settings(1, true, 0, true), "fs", 10min, {"F!", "-"}},
    {"reminders at 1 h while failures continue",
     settings(1, false, 1, false),
     "ffffffffffffff",
     10min,
     {"F", "-", "-", "-", "-", "-", "R", "-", "-", "-", "-", "-", "R", "-"}},
    {"no reminders at 0",
     settings(1, false, 0, false),
     "fffffffff",
     10min,
     {"F", "-", "-", "-", "-", "-", "-", "-", "-"}},
    {"reminders then recovery",
     settings(2, true, 1, false),
     "fffffffffs",
     10min,
     {"c", "F", "-", "-", "-", "-", "-", "R", "-", "B"}},
    {"reminders with stop on error",
     settings(1, false, 1, true),
     "fffffff",
     30min,
     {"F!", "F!", "F!", "F!", "F!", "F!", "F!"}},
    {"recovery and reminders with stop on error",
     settings(3, true, 1, true),
     "ffffffffs",
     30min,
     {"c", "c", "F!", "c", "c", "F!", "c", "c", "-"}},
    // The defaults without "Stop on error": the check cycle as it always was,
    // a notice for every failed check while the failure lasts.
    {"defaults without stop: every failed check notices",
     withoutStop(AlertSettings()),
     "sfffsff",
     10min,
     {"-", "F", "F", "F", "-", "F", "F"}},
    {"every check, N=3: notices once confirmed, then at every failure",
     everyCheck(settings(3, false, 0, false)),
     "fffffsfff",
     1min,
     {"c", "c", "F", "F", "F", "-", "c", "c", "F"}},
    {"every check: a success in between starts the count again",
     everyCheck(settings(2, false, 0, false)),
     "fsffsf",
     1min,
     {"c", "-", "c", "F", "-", "c"}},
    {"every check with recovery", everyCheck(settings(1, true, 0, false)), "ffsfs", 10min, {"F", "F", "B", "F", "B"}},
    {"every check: no reminder on top of the notices",
     everyCheck(settings(1, false, 1, false)),
     "fffffffff",
     10min,
     {"F", "F", "F", "F", "F", "F", "F", "F", "F"}},
    {"every check with stop on error: the stop ends the run",
     everyCheck(settings(2, false, 0, true)),
     "ffff",
     1min,
     {"c", "F!", "c", "F!"}},
    // Not checked: the computer, not the server, could not tell. Such a
    // check neither confirms nor breaks a confirmation, and a confirmation
    // under way still asks for its re-check.
    {"not checked alone raises nothing", settings(1, true, 1, false), "nnnn", 10min, {"-", "-", "-", "-"}},
    {"N=2: not checked between failures does not confirm",
     settings(2, false, 0, false),
     "fnnf",
     1min,
     {"c", "c", "c", "F"}},
    {"N=3: not checked between failures does not break the count",
     settings(3, false, 0, false),
     "fnfnf",
     1min,
     {"c", "c", "c", "c", "F"}},
    {"not checked after a success starts no outage", settings(1, true, 0, false), "snns", 10min, {"-", "-", "-", "-"}},
    {"not checked ends no outage: no recovery after a resume",
     settings(1, true, 0, false),
     "fnnnf",
     10min,
     {"F", "-", "-", "-", "-"}},
    {"recovery after not checked comes with the real success",
     settings(1, true, 0, false),
     "fnns",
     10min,
     {"F", "-", "-", "B"}},
    {"every check: not checked gives no notice while the failure lasts",
     everyCheck(settings(1, false, 0, false)),
     "fnfnf",
     10min,
     {"F", "-", "F", "-", "F"}},
    {"reminders count the time, not the checks; not checked sends none",
     settings(1, false, 1, false),
     "fnnnnnnf",
     10min,
     {"F", "-", "-", "-", "-", "-", "-", "R"}},
    {"stop on error: not checked stops nothing", settings(1, false, 0, true), "nnf", 10min, {"-", "-", "F!"}},
    // Slow: up, and warned about after N in a row, once per slow run.
    {"slow: a warning at the N-th slow check, normal again with recovery on",
     settings(3, true, 0, false),
     "swwwwws",
     1min,
     {"-", "-", "-", "W", "-", "-", "N"}},
    {"slow: no slow recovery with recovery off",
     settings(2, false, 0, false),
     "wwsww",
     1min,
     {"-", "W", "-", "-", "W"}},
    {"slow: an ordinary check between starts the count again",
     settings(2, true, 0, false),
     "wsw",
     1min,
     {"-", "-", "-"}},
    {"slow never stops the checking", settings(1, false, 0, true), "www", 10min, {"W", "-", "-"}},
    {"slow: a failure ends the slow run without a word",
     settings(2, true, 0, false),
     "wwffs",
     1min,
     {"-", "W", "c", "F", "B"}},
    {"slow after a failure notice: the server is back, and slow",
     settings(1, true, 0, false),
     "fw",
     10min,
     {"F", "B+W"}},
    {"slow counts as up while failures are confirmed",
     settings(3, false, 0, false),
     "ffwff",
     1min,
     {"c", "c", "-", "c", "c"}},
    {"not checked neither breaks nor adds to a slow run",
     settings(2, true, 0, false),
     "wnws",
     1min,
     {"-", "-", "W", "N"}},
};

class Policy : public ::testing::TestWithParam<PolicyCase>
{
};

CheckOutcome outcomeOf(char c)
{
    switch (c) {
    case 's':
        return CheckOutcome::Success;
    case 'n':
        return CheckOutcome::NotChecked;
    case 'w':
        return CheckOutcome::Slow;
    default:
        return CheckOutcome::Failure;
    }
}

// A wall clock and a boot clock, moved together unless a test moves one.
struct Clocks
{
    QDateTime wall{QDate(2026, 12, 17), QTime(4, 0), Qt::UTC};
    BootClock::time_point real{std::chrono::hours(5000)};

    void advance(std::chrono::seconds by)
    {
        wall = wall.addSecs(by.count());
        real += by;
    }
    AlertPolicy policy()
    {
        return AlertPolicy([this] { return wall; }, [this] { return real; });
    }
};

TEST_P(Policy, NoticesGoOutWhenTheyShould)
{
    const PolicyCase &c = GetParam();
    Clocks clocks;
    AlertPolicy policy = clocks.policy();
    std::vector<std::string> got;
    for (const char outcome : c.outcomes) {
        got.push_back(token(policy.onOutcome(outcomeOf(outcome), c.settings)));
        clocks.advance(c.step);
    }
    EXPECT_EQ(got, c.expected);
}

INSTANTIATE_TEST_SUITE_P(Sequences, Policy, ::testing::ValuesIn(policyCases), [](const auto &row) {
    std::string name;
    for (const char ch : std::string(row.param.name))
        name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
    return name;
});

TEST(PolicyDetails, RecoverySaysSinceWhenAndHowLong)
{
    Clocks clocks;
    AlertPolicy policy = clocks.policy();
    const AlertSettings s = settings(2, true, 0, false);
    policy.onOutcome(true, s);
    clocks.advance(60s);
    const QDateTime firstFailure = clocks.wall;
    policy.onOutcome(false, s);
    clocks.advance(20s);
    EXPECT_EQ(policy.onOutcome(false, s).notice, NoticeKind::Failure);
    EXPECT_EQ(policy.failuresInRow(), 2);
    clocks.advance(3900s);
    const AlertDecision back = policy.onOutcome(true, s);
    ASSERT_EQ(back.notice, NoticeKind::Recovery);
    EXPECT_EQ(back.downSince, firstFailure);
    EXPECT_EQ(back.downForMs, (20 + 3900) * 1000);
    EXPECT_EQ(policy.failuresInRow(), 0);
}

// The wall clock set back or forward while a server is down: the outage's
// length and the reminders follow the time that really passed; the wall
// clock only names when the outage began.
struct ClockMoveCase
{
    const char *name;
    std::chrono::seconds wallMove;
};

class PolicyUnderAMovedClock : public ::testing::TestWithParam<ClockMoveCase>
{
};

TEST_P(PolicyUnderAMovedClock, RecoveryMeasuresTheRealOutage)
{
    Clocks clocks;
    AlertPolicy policy = clocks.policy();
    const AlertSettings s = settings(1, true, 0, false);
    const QDateTime firstFailure = clocks.wall;
    ASSERT_EQ(policy.onOutcome(false, s).notice, NoticeKind::Failure);
    clocks.advance(30s);
    clocks.wall = clocks.wall.addSecs(GetParam().wallMove.count());
    clocks.advance(40s);
    const AlertDecision back = policy.onOutcome(true, s);
    ASSERT_EQ(back.notice, NoticeKind::Recovery);
    EXPECT_EQ(back.downSince, firstFailure);
    EXPECT_EQ(back.downForMs, 70 * 1000);
}

TEST_P(PolicyUnderAMovedClock, RemindersComeAfterTheRealHours)
{
    Clocks clocks;
    AlertPolicy policy = clocks.policy();
    const AlertSettings s = settings(1, false, 1, false);
    ASSERT_EQ(policy.onOutcome(false, s).notice, NoticeKind::Failure);
    clocks.advance(10min);
    clocks.wall = clocks.wall.addSecs(GetParam().wallMove.count());
    std::vector<std::string> got;
    for (int i = 0; i < 6; ++i) {
        clocks.advance(10min);
        got.push_back(token(policy.onOutcome(false, s)));
    }
    EXPECT_EQ(got, (std::vector<std::string>{"-", "-", "-", "-", "R", "-"}));
}

INSTANTIATE_TEST_SUITE_P(Moves, PolicyUnderAMovedClock,
                         ::testing::Values(ClockMoveCase{"BackTwoHours", -2h}, ClockMoveCase{"ForwardTwoHours", 2h},
                                           ClockMoveCase{"Forward400Days", 400 * 24h},
                                           ClockMoveCase{"BackTwoYears", -2 * 365 * 24h}),
                         [](const auto &row) { return std::string(row.param.name); });

TEST(PolicyDetails, ConfirmingRecheckIsTwentySecondsOrTheShorterInterval)
{
    AlertPolicy policy;
    AlertSettings s = settings(3, false, 0, false);
    s.interval = 600s;
    EXPECT_EQ(policy.onOutcome(false, s).recheckAfter, 20s);
    s.interval = 10s;
    EXPECT_EQ(policy.onOutcome(false, s).recheckAfter, 10s);
    EXPECT_EQ(policy.onOutcome(false, s).recheckAfter, 0s) << "the notice is out: the schedule stands";
}

} // namespace
