#include "point_buffer.h"

#include <gtest/gtest.h>

#include <vector>

namespace varendal {
namespace {

// Spreads x over four fields with its own sign or offset in each, so equality catches swapped
// fields: x = 20 gives 20, -20, 120, 220.
PlotPoint pointAt(qint64 ms, qint32 x = 0) { return {ms, x, -x, 100 + x, 200 + x, 2, true}; }

std::vector<qint64> timesOf(const PointBuffer& buffer) {
  std::vector<qint64> times;
  for (std::size_t i = 0; i < buffer.size(); ++i) times.push_back(buffer.at(i).ms);
  return times;
}

TEST(PointBuffer, KeepsPointsOldestFirstUntilFull) {
  PointBuffer buffer(4);
  EXPECT_TRUE(buffer.empty());
  for (qint64 ms : {10, 20, 30}) buffer.push(pointAt(ms, static_cast<qint32>(ms)));
  EXPECT_EQ(timesOf(buffer), (std::vector<qint64>{10, 20, 30}));
  EXPECT_EQ(buffer.at(1), pointAt(20, 20));
  EXPECT_EQ(buffer.newest(), pointAt(30, 30));
}

TEST(PointBuffer, WrapsDroppingTheOldest) {
  PointBuffer buffer(3);
  for (qint64 ms = 1; ms <= 8; ++ms) buffer.push(pointAt(ms));
  EXPECT_EQ(buffer.size(), 3u);
  EXPECT_EQ(buffer.capacity(), 3u);
  EXPECT_EQ(buffer.pushedCount(), 8u);
  EXPECT_EQ(timesOf(buffer), (std::vector<qint64>{6, 7, 8}));
  EXPECT_EQ(buffer.newest().ms, 8);
}

TEST(PointBuffer, HoldsOneHourAtFiftyFramesPerSecond) {
  PointBuffer buffer;
  const qint64 hour = 3600 * 50;
  // The inclusive bound pushes 180001 points, one more than fits, so the point at 0 ms drops out
  // and 20 ms becomes the oldest.
  for (qint64 i = 0; i <= hour; ++i) buffer.push(pointAt(i * 20));
  EXPECT_EQ(buffer.size(), static_cast<std::size_t>(hour));
  EXPECT_EQ(buffer.at(0).ms, 20);
  EXPECT_EQ(buffer.newest().ms, hour * 20);
  EXPECT_EQ(PointBuffer::kMemoryBytes, buffer.capacity() * sizeof(PlotPoint));
}

TEST(PointBuffer, ClockSteppingBackDoesNotReorderTimes) {
  PointBuffer buffer(4);
  buffer.push(pointAt(1000, 1));
  buffer.push(pointAt(400, 2));
  // The second point keeps its values but takes the time of the one before it.
  EXPECT_EQ(timesOf(buffer), (std::vector<qint64>{1000, 1000}));
  EXPECT_EQ(buffer.newest().xCenti, 2);
}

TEST(PointBuffer, MadeOfPointsIsAFullRingOfThem) {
  const std::vector<PlotPoint> points = {pointAt(10, 1), pointAt(20, 2), pointAt(20, 3)};
  PointBuffer buffer = PointBuffer::of(points);
  EXPECT_EQ(buffer.size(), 3u);
  EXPECT_EQ(buffer.capacity(), 3u);
  EXPECT_EQ(buffer.pushedCount(), 3u);
  for (std::size_t i = 0; i < points.size(); ++i) EXPECT_EQ(buffer.at(i), points[i]);
  EXPECT_EQ(buffer.firstAtOrAfter(20), 1u);
  buffer.push(pointAt(15, 4));
  EXPECT_EQ(timesOf(buffer), (std::vector<qint64>{20, 20, 20}));
  EXPECT_EQ(buffer.newest().xCenti, 4);

  const PointBuffer none = PointBuffer::of({});
  EXPECT_TRUE(none.empty());
  EXPECT_EQ(none.capacity(), 1u);
}

struct FindCase {
  qint64 ms;
  std::size_t index;
};
// With times 10, 20, 20, 30, asking for 20 gives the first of the equal pair, and 31 lies past the
// end and gives the size, 4.
const FindCase kFinds[] = {{5, 0}, {10, 0}, {11, 1}, {20, 1}, {21, 3}, {30, 3}, {31, 4}};

TEST(PointBuffer, FindsFirstPointAtOrAfterATimeAcrossTheWrap) {
  PointBuffer buffer(4);
  for (qint64 ms : {1, 2, 10, 20, 20, 30}) buffer.push(pointAt(ms));
  ASSERT_EQ(timesOf(buffer), (std::vector<qint64>{10, 20, 20, 30}));
  for (const auto& c : kFinds) {
    SCOPED_TRACE(c.ms);
    EXPECT_EQ(buffer.firstAtOrAfter(c.ms), c.index);
  }
  EXPECT_EQ(PointBuffer(4).firstAtOrAfter(0), 0u);
}

}  // namespace
}  // namespace varendal
