/*
 * Tests PointRing as a bounded store of numbered points: which ones survive an overrun, how a time
 * window is counted, and whether one thread can read while another writes. Points are numbered
 * from 1 in the order of the pushes.
 */
#include "point_ring.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace varendal {
namespace {

TEST(PointRing, KeepsTheNewestPointsInOrder) {
  PointRing ring(4);
  EXPECT_FALSE(ring.last());
  EXPECT_TRUE(ring.after(0).empty());
  // Six points into four places: 1 and 2 are overwritten and 3 to 6 stay, while count() still
  // tells all six.
  for (int i = 1; i <= 6; ++i) ring.push(1000 * i, i, -i);

  EXPECT_EQ(ring.count(), 6u);
  ASSERT_TRUE(ring.last());
  EXPECT_EQ(ring.last()->n, 6u);
  EXPECT_EQ(ring.last()->ms, 6000);
  EXPECT_EQ(ring.last()->y, -6);

  const auto kept = ring.after(0);
  ASSERT_EQ(kept.size(), 4u);
  for (std::size_t i = 0; i < kept.size(); ++i) {
    EXPECT_EQ(kept[i].n, i + 3);
    EXPECT_EQ(kept[i].x, double(i + 3));
  }
  ASSERT_EQ(ring.after(5).size(), 1u);
  EXPECT_EQ(ring.after(5)[0].n, 6u);
  EXPECT_TRUE(ring.after(6).empty());
}

struct WindowCase {
  qint64 fromMs, toMs;
  quint64 count;
};

TEST(PointRing, CountsAWindowFromTheNewest) {
  PointRing ring(100);
  for (int i = 1; i <= 50; ++i) ring.push(100 * i, 0, 0);  // 100 .. 5000 ms
  // The start of a window is left out and its end is included: 4000 to 5000 holds 4100, 4200 and
  // so on up to 5000, which makes 10 and not 11.
  const WindowCase cases[] = {
      {4000, 5000, 10}, {0, 5000, 50}, {4950, 5000, 1}, {5000, 6000, 0}, {4000, 4500, 5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.fromMs << ".." << c.toMs);
    EXPECT_EQ(ring.countWithin(c.fromMs, c.toMs), c.count);
  }
}

// A reader copying while the writer laps the ring sees only whole points, in order.
TEST(PointRing, AReaderNeverSeesATornPoint) {
  PointRing ring(64);
  std::atomic<bool> done{false};
  std::thread writer([&] {
    // All three values come from the same i, so a point mixed from two writes breaks an equality
    // below. 200000 pushes go round the 64 places 3125 times.
    for (int i = 1; i <= 200000; ++i) ring.push(i, i, -i);
    done = true;
  });
  quint64 copies = 0;
  // The second condition forces at least one copy even when the writer finishes before this loop
  // starts.
  while (!done || copies == 0) {
    const auto points = ring.after(0);
    for (std::size_t i = 0; i < points.size(); ++i) {
      const RecentPoint& p = points[i];
      ASSERT_EQ(p.ms, qint64(p.n));
      ASSERT_EQ(p.x, double(p.n));
      ASSERT_EQ(p.y, -double(p.n));
      if (i > 0) {
        ASSERT_EQ(p.n, points[i - 1].n + 1);
      }
    }
    ++copies;
  }
  writer.join();
  EXPECT_EQ(ring.after(0).back().n, 200000u);
}

}  // namespace
}  // namespace varendal
