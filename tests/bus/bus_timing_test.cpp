#include "bus_timing.h"

#include <gtest/gtest.h>

namespace varendal {
namespace {

struct TimingCase {
  std::uint32_t baud;
  std::int64_t turnaroundUs;
  std::int64_t timeoutUs;  // 24 byte times + turnaround + 5 ms
  double pollLimit;        // 1 / (22 byte times + turnaround)
};
const TimingCase kTimings[] = {
    {9600, 1000, 31000, 41.81},
    {38400, 1000, 12250, 148.61},
    {9600, 0, 30000, 43.64},
    {1200, 1000, 206000, 5.43},
};

TEST(BusTiming, TimeOutAndPollLimitFollowTheLine) {
  for (const auto& c : kTimings) {
    SCOPED_TRACE(c.baud);
    EXPECT_EQ(answerTimeoutUs(c.baud, c.turnaroundUs), c.timeoutUs);
    EXPECT_NEAR(busPollLimit(c.baud, c.turnaroundUs), c.pollLimit, 0.01);
  }
}

}  // namespace
}  // namespace varendal
