#include "search_timing.h"

#include <gtest/gtest.h>

namespace varendal {
namespace {

struct TimingCase {
  int baud;
  long long frameUs;
  long long probeMs;
  long long listenMs;
};

// A frame is 15 bytes of 10 bits; times round up to whole milliseconds.
const TimingCase kCases[] = {
    {1200, 125000, 520, 450}, {2400, 62500, 270, 325}, {4800, 31250, 145, 263},
    {9600, 15625, 83, 232},   {19200, 7813, 52, 216},  {38400, 3907, 36, 208},
};

TEST(SearchTiming, WaitsAFewFrameTimesAtEachSpeed) {
  for (const TimingCase& c : kCases) {
    SCOPED_TRACE(c.baud);
    EXPECT_EQ(frameTime(c.baud).count(), c.frameUs);
    EXPECT_EQ(probeTimeout(c.baud).count(), c.probeMs);
    EXPECT_EQ(listenTime(c.baud).count(), c.listenMs);
    EXPECT_GT(confirmTimeout(c.baud), probeTimeout(c.baud));
  }
}

}  // namespace
}  // namespace varendal
