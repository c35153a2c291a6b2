#include "point_ring.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace varendal {
namespace {

// The n are the measurements' own: the other sensors of the station take the ones between.
TEST(PointRing, KeepsTheNewestPointsInOrder) {
  PointRing ring(4);
  EXPECT_FALSE(ring.last());
  EXPECT_TRUE(ring.after(0).empty());
  for (int i = 1; i <= 6; ++i) ring.push(1000 * i, i, -i, quint64(10 * i + 3));

  EXPECT_EQ(ring.count(), 6u);
  ASSERT_TRUE(ring.last());
  EXPECT_EQ(ring.last()->n, 63u);
  EXPECT_EQ(ring.last()->ms, 6000);
  EXPECT_EQ(ring.last()->y, -6);

  const auto kept = ring.after(0);
  ASSERT_EQ(kept.size(), 4u);
  for (std::size_t i = 0; i < kept.size(); ++i) {
    EXPECT_EQ(kept[i].n, 10 * (i + 3) + 3);
    EXPECT_EQ(kept[i].x, double(i + 3));
  }
}

struct AfterCase {
  quint64 afterN;
  std::vector<quint64> n;  // what comes back
};

TEST(PointRing, AfterGivesThePointsPastANumberInAGap) {
  PointRing ring(4);
  for (int i = 1; i <= 6; ++i) ring.push(1000 * i, i, -i, quint64(10 * i + 3));
  const AfterCase cases[] = {
      {0, {33, 43, 53, 63}},  {40, {43, 53, 63}}, {43, {53, 63}}, {62, {63}}, {63, {}}, {1000, {}},
      {13, {33, 43, 53, 63}},  // older than the ring: what it still holds
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.afterN);
    std::vector<quint64> got;
    for (const RecentPoint& p : ring.after(c.afterN)) got.push_back(p.n);
    EXPECT_EQ(got, c.n);
  }
}

struct WindowCase {
  qint64 fromMs, toMs;
  quint64 count;
};

TEST(PointRing, CountsAWindowFromTheNewest) {
  PointRing ring(100);
  for (int i = 1; i <= 50; ++i) ring.push(100 * i, 0, 0, quint64(i));  // 100 .. 5000 ms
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
    for (int i = 1; i <= 200000; ++i) ring.push(i, i, -i, quint64(i));
    done = true;
  });
  quint64 copies = 0;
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
