// The click timing on the tray icon, as sequences of mouse events and the
// double-click wait's end, each with what it must raise.
#include "tray/click_sequence.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace {

// Events: P press, R release, D double-click (the second press), E the wait
// ends. Outputs, one per event: '.' nothing, 'C' OnClick, 'D' OnDblClick.
struct ClickCase
{
    // The name under which gtest lists the case.
    const char *name;
    // One letter per event, fed in order to a fresh sequence.
    std::string events;
    // The expected output, exactly one character per event.
    std::string raised;
};

// Keeps the parameter out of the test's listed name.
void PrintTo(const ClickCase &c, std::ostream *out)
{
    *out << c.events;
}

// Replays the events on a new ClickSequence and collects one output character per step, so "PRDRE"
// yields "..D..": the press, release and wait end raise nothing, and the second press raises the
// double-click.
std::string run(const std::string &events)
{
    ClickSequence sequence;
    std::string raised;
    for (char event : events) {
        ClickStep step;
        switch (event) {
        case 'P':
            step = sequence.press();
            break;
        case 'R':
            step = sequence.release();
            break;
        case 'D':
            step = sequence.doubleClick();
            break;
        case 'E':
            step = sequence.waitEnded();
            break;
        default:
            // An unexpected letter fails the test but still adds an output character, so the
            // lengths of the two strings stay aligned.
            ADD_FAILURE() << "unknown event " << event;
        }
        // A single event never raises both, which is what lets the output be one character per
        // event.
        EXPECT_FALSE(step.click && step.doubleClick);
        raised += step.click ? 'C' : step.doubleClick ? 'D' : '.';
    }
    return raised;
}

class ClickTiming : public ::testing::TestWithParam<ClickCase>
{
};

TEST_P(ClickTiming, RaisesAtTheRightMoment)
{
    EXPECT_EQ(run(GetParam().events), GetParam().raised) << GetParam().events;
}

// In "LongPressThenDoubleClick", "PERDR" gives "..CD.": the wait ends while the button is held, so
// the click comes at the release, and the later second press is still taken as a double-click.
INSTANTIATE_TEST_SUITE_P(Cases, ClickTiming,
                         ::testing::Values(ClickCase{"SingleClickWaitsForTheDoubleClickTime", "PRE", "..C"},
                                           ClickCase{"LongPressClicksAtRelease", "PER", "..C"},
                                           ClickCase{"PressNeverReleasedRaisesNothing", "PE", ".."},
                                           ClickCase{"DoubleClickFiresAtSecondPressAndDropsTheClick", "PRDRE", "..D.."},
                                           ClickCase{"DoubleClickHeldLongStillOnlyOnce", "PRDER", "..D.."},
                                           ClickCase{"ReleaseWithoutPressIsIgnored", "RE", ".."},
                                           ClickCase{"WaitEndingAloneRaisesNothing", "E", "."},
                                           ClickCase{"TripleClickIsDoubleThenSingle", "PRDRPRE", "..D...C"},
                                           ClickCase{"TwoPressesInOneWaitGiveOneClick", "PRPRE", "....C"},
                                           ClickCase{"TwoSeparateClicksGiveTwo", "PREPRE", "..C..C"},
                                           ClickCase{"LongPressThenDoubleClick", "PERDR", "..CD."}),
                         [](const auto &row) { return std::string(row.param.name); });

// Of the four events, only press asks the caller to restart the double-click timer. The wait's end
// clears waiting, so a later release or double-click cannot extend it.
TEST(ClickSequence, OnlyAPressStartsTheWaitAfresh)
{
    ClickSequence sequence;
    EXPECT_TRUE(sequence.press().restartWait);
    EXPECT_TRUE(sequence.waiting());
    EXPECT_FALSE(sequence.release().restartWait);
    EXPECT_FALSE(sequence.doubleClick().restartWait);
    EXPECT_FALSE(sequence.waitEnded().restartWait);
    EXPECT_FALSE(sequence.waiting());
}

} // namespace
