// The cap on checks under way: who starts, who waits, and in what order.
#include "check/check_gate.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(CheckGate, BeyondTheCapChecksWaitAndStartFirstComeFirstServed)
{
    CheckGate gate(2);
    std::vector<int> started;
    int keys[5] = {};
    for (int i = 0; i < 5; ++i)
        gate.request(&keys[i], [&started, i] { started.push_back(i); });
    EXPECT_EQ(started, (std::vector<int>{0, 1}));
    EXPECT_EQ(gate.underWay(), 2);
    EXPECT_EQ(gate.waiting(), 3);
    gate.release();
    EXPECT_EQ(started, (std::vector<int>{0, 1, 2}));
    // A request that leaves the queue gives its turn to the next.
    EXPECT_TRUE(gate.cancel(&keys[3]));
    EXPECT_FALSE(gate.cancel(&keys[3]));
    gate.release();
    gate.release();
    EXPECT_EQ(started, (std::vector<int>{0, 1, 2, 4}));
    EXPECT_EQ(gate.mostUnderWay(), 2);
}

TEST(CheckGate, ACancelledRequestAskedForAgainGoesToTheBackAndStartsOnce)
{
    CheckGate gate(1);
    std::vector<int> started;
    int keys[3] = {};
    for (int i = 0; i < 3; ++i)
        gate.request(&keys[i], [&started, i] { started.push_back(i); });
    // Stopped and started again while the queue stood still.
    ASSERT_TRUE(gate.cancel(&keys[1]));
    gate.request(&keys[1], [&started] { started.push_back(10); });
    EXPECT_EQ(gate.waiting(), 2);
    for (int i = 0; i < 3; ++i)
        gate.release();
    EXPECT_EQ(started, (std::vector<int>{0, 2, 10}));
    EXPECT_EQ(gate.waiting(), 0);
}

TEST(CheckGate, ThousandsCancelledWhileNoSlotFreesStartNothing)
{
    // "Stop all" during an outage: every waiting check goes, at once.
    CheckGate gate(1);
    int started = 0;
    std::vector<char> keys(20000);
    for (char &key : keys)
        gate.request(&key, [&] { ++started; });
    for (int round = 0; round < 3; ++round) {
        for (std::size_t i = 1; i < keys.size(); ++i)
            ASSERT_TRUE(gate.cancel(&keys[i]));
        for (std::size_t i = 1; i < keys.size(); ++i)
            gate.request(&keys[i], [&] { ++started; });
    }
    for (std::size_t i = 1; i < keys.size(); ++i)
        gate.cancel(&keys[i]);
    EXPECT_EQ(gate.waiting(), 0);
    gate.release();
    EXPECT_EQ(started, 1);
    EXPECT_EQ(gate.underWay(), 0);
}

TEST(CheckGate, ChecksThatEndAtOnceLetTheWholeQueueThroughWithoutRecursion)
{
    // Every check fails before it reaches the network and gives its slot
    // back inside its own start: 100,000 of them must neither recurse nor
    // exceed the cap.
    CheckGate gate(1);
    int started = 0;
    std::vector<char> keys(100000);
    gate.request(&keys[0], [&] { ++started; }); // holds the one slot
    for (std::size_t i = 1; i < keys.size(); ++i)
        gate.request(&keys[i], [&] {
            ++started;
            gate.release();
        });
    EXPECT_EQ(started, 1);
    gate.release();
    EXPECT_EQ(started, 100000);
    EXPECT_EQ(gate.underWay(), 0);
    EXPECT_EQ(gate.mostUnderWay(), 1);
}

TEST(CheckGate, AClosedGateStartsNothingMore)
{
    CheckGate gate(1);
    int started = 0;
    int a = 0;
    int b = 0;
    int c = 0;
    gate.request(&a, [&] { ++started; });
    gate.request(&b, [&] { ++started; });
    gate.close();
    gate.release();
    gate.request(&c, [&] { ++started; });
    EXPECT_EQ(started, 1);
    EXPECT_EQ(gate.waiting(), 0);
}

} // namespace
