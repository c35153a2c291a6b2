/*
 * Checks the time-out for a missing answer and the highest poll rate a line can carry, both built
 * on 22 byte times.
 */
#include "bus_timing.h"

#include <gtest/gtest.h>

namespace varendal {
namespace {

struct TimeoutCase {
  std::uint32_t baud;
  std::int64_t waitUs;
  std::int64_t timeoutUs;  // 22 byte times + the wait
};
// At 9600 baud 22 bytes of 10 bits take 22916.7 us, rounded up to 22917; a wait of 12000 makes
// 34917.
const TimeoutCase kTimeouts[] = {
    {9600, kBusWaitDefaultMs * 1000, 92917},
    {38400, kBusWaitDefaultMs * 1000, 75730},
    {9600, 12000, 34917},
    {1200, 50000, 233334},
    {9600, 0, 23917},            // at least kBusWaitMinMs
    {9600, 5'000'000, 1022917},  // at most kBusWaitMaxMs
};

TEST(BusTiming, TimeOutIsTheLineTimeAndTheWait) {
  for (const auto& c : kTimeouts) {
    SCOPED_TRACE(testing::Message() << c.baud << " baud, wait " << c.waitUs);
    EXPECT_EQ(answerTimeoutUs(c.baud, c.waitUs), c.timeoutUs);
  }
}

struct LimitCase {
  std::uint32_t baud;
  std::int64_t turnaroundUs;
  double pollLimit;  // 1 / (22 byte times + turnaround)
};
// At 9600 baud, 22.917 ms on the line and 1 ms of turnaround allow 1 / 0.023917 s = 41.81 polls
// per second.
const LimitCase kLimits[] = {
    {9600, 1000, 41.81},
    {38400, 1000, 148.61},
    {9600, 0, 43.64},
    {1200, 1000, 5.43},
};

TEST(BusTiming, PollLimitFollowsTheLineAndTheTurnaround) {
  for (const auto& c : kLimits) {
    SCOPED_TRACE(c.baud);
    EXPECT_NEAR(busPollLimit(c.baud, c.turnaroundUs), c.pollLimit, 0.01);
  }
}

}  // namespace
}  // namespace varendal
