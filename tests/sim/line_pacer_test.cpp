#include "line_pacer.h"

#include <gtest/gtest.h>

#include <vector>

namespace varendal {
namespace {

constexpr std::int64_t kByteUs = 1042;  // 9600 baud

Emission emission(std::int64_t atUs, std::size_t size, int outputs = 1) {
  return {atUs, ByteBlock(size, 0x55), outputs};
}

// A writer that wakes at uneven times and writes whatever is due; records each byte's time.
std::vector<std::int64_t> drain(LinePacer& pacer, std::int64_t fromUs, int* outputs = nullptr) {
  std::vector<std::int64_t> times;
  const std::int64_t steps[] = {300, 2700, 1100, 9000, 50, 1800};
  std::int64_t now = fromUs;
  for (int i = 0; !pacer.empty() && i < 100000; ++i) {
    const ByteBlock due = pacer.due(now, kByteUs);
    const int done = pacer.consume(due.size(), now, kByteUs);
    if (outputs) *outputs += done;
    times.insert(times.end(), due.size(), now);
    now += steps[i % 6];
  }
  return times;
}

TEST(LinePacer, NeverOutrunsTheLine) {
  LinePacer pacer;
  for (int i = 0; i < 10; ++i) ASSERT_TRUE(pacer.push(emission(0, 15)));
  const auto times = drain(pacer, 0);
  ASSERT_EQ(times.size(), 150u);
  // Each byte goes at most one chunk ahead of the time the line frees up for it.
  for (std::size_t k = 0; k < times.size(); ++k)
    EXPECT_GE(times[k], static_cast<std::int64_t>(k) * kByteUs - LinePacer::kChunkUs) << k;
}

TEST(LinePacer, WaitsForAnEmissionsStartTime) {
  LinePacer pacer;
  pacer.push(emission(50'000, 3));
  EXPECT_TRUE(pacer.due(0, kByteUs).empty());
  EXPECT_EQ(pacer.nextDueUs(kByteUs), 50'000);
  EXPECT_EQ(pacer.due(49'000, kByteUs).size(), 1u);
  const auto times = drain(pacer, 40'000);
  ASSERT_EQ(times.size(), 3u);
  EXPECT_GE(times[0], 50'000 - LinePacer::kChunkUs);
}

TEST(LinePacer, CountsAnOutputWhenItsLastByteIsWritten) {
  LinePacer pacer;
  pacer.push(emission(0, 4, 0));
  pacer.push(emission(0, 11, 1));
  pacer.push(emission(0, 30, 2));
  int outputs = 0;
  EXPECT_EQ(pacer.consume(14, 1'000'000, kByteUs), 0);
  EXPECT_EQ(pacer.consume(1, 1'000'000, kByteUs), 1);
  drain(pacer, 2'000'000, &outputs);
  EXPECT_EQ(outputs, 2);
}

TEST(LinePacer, PartialWriteLeavesTheRestDueNext) {
  LinePacer pacer;
  pacer.push({0, {1, 2, 3}, 1});
  ASSERT_EQ(pacer.due(10'000, kByteUs), (ByteBlock{1, 2}));
  pacer.consume(1, 10'000, kByteUs);
  EXPECT_EQ(pacer.due(10'000, kByteUs), (ByteBlock{2}));
}

TEST(LinePacer, FullQueueDropsWholeEmissions) {
  LinePacer pacer;
  ASSERT_TRUE(pacer.push(emission(0, LinePacer::kMaxPendingBytes - 10)));
  EXPECT_FALSE(pacer.push(emission(0, 15)));
  EXPECT_TRUE(pacer.push(emission(0, 10)));
  EXPECT_EQ(pacer.pendingBytes(), LinePacer::kMaxPendingBytes);
}

}  // namespace
}  // namespace varendal

namespace varendal {
namespace {

TEST(LinePacer, WholeEmissionsWaitForTheirLastByte) {
  LinePacer pacer;
  pacer.push({0, {1, 2, 3, 4, 5}, 1});
  pacer.push({0, {6, 7}, 1});
  pacer.setWholeEmissions(true);
  // At 9600 baud the fifth byte starts at 4.2 ms: nothing goes out before it is due.
  EXPECT_EQ(pacer.due(2'000, kByteUs), ByteBlock{});
  EXPECT_EQ(pacer.nextDueUs(kByteUs), 4 * kByteUs);
  EXPECT_EQ(pacer.due(4 * kByteUs, kByteUs), (ByteBlock{1, 2, 3, 4, 5}));
  EXPECT_EQ(pacer.due(100'000, kByteUs), (ByteBlock{1, 2, 3, 4, 5, 6, 7}));
  // Written at once, the bytes still leave the line free only when a real line would.
  pacer.consume(5, 4 * kByteUs, kByteUs);
  EXPECT_EQ(pacer.nextDueUs(kByteUs), 6 * kByteUs);
}

}  // namespace
}  // namespace varendal
