#include "replay_points.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <vector>

namespace varendal {
namespace {

constexpr qint64 kT0 = 1'798'106'400'000;  // 2026-12-24T10:00:00Z

// Angles that jump about, with a spike now and then, and raw counts that tell points apart.
PlotPoint pointAt(qint64 i) {
  // Index 1 gives 7919 % 2001 - 1000 = 916, and the plain values stay within -1000 to 1000.
  // Multiples of 997, 0 among them, give the spike of 32000.
  const qint32 x = i % 997 == 0 ? 32000 : qint32((i * 7919) % 2001) - 1000;
  const qint32 y = i % 1009 == 0 ? -32000 : qint32((i * 104729) % 3001) - 1500;
  // The two raw counts together spell the index: 70000 gives 4464 and 1. Equal points therefore
  // mean the same index, even where angles repeat.
  return {kT0 + 20 * i, x, y, qint32(i % 65536), qint32(i / 65536), 2, i % 3 != 0};
}

// Exactly as many points as the bound allows, which must not yet cause thinning.
TEST(ReplayPoints, EveryPointIsKeptWithinTheBound) {
  ReplayPoints points(1000);
  std::vector<PlotPoint> all;
  for (qint64 i = 0; i < 1000; ++i) {
    all.push_back(pointAt(i));
    points.add(all.back());
  }
  EXPECT_FALSE(points.thinned());
  EXPECT_EQ(points.points(), all);
}

using Buckets = std::map<qint64, std::vector<PlotPoint>>;
// Origin and bucket width are read from `by` when this is called, so both sequences have to be
// divided after the last add, on the same grid.
Buckets bucketsOf(const std::vector<PlotPoint>& points, const ReplayPoints& by) {
  Buckets out;
  for (const PlotPoint& p : points) out[(p.ms - by.originMs()) / by.bucketMs()].push_back(p);
  return out;
}

TEST(ReplayPoints, PastTheBoundEachBucketKeepsItsExtremesAndItsLast) {
  // One point past the bound as well as many times past it.
  const struct {
    std::size_t bound;
    qint64 count;
  } cases[] = {{64, 65}, {1000, 1001}, {1000, 100000}, {4096, 300000}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.count << " points within " << c.bound);
    ReplayPoints points(c.bound);
    std::vector<PlotPoint> all;
    for (qint64 i = 0; i < c.count; ++i) {
      all.push_back(pointAt(i));
      points.add(all.back());
    }
    ASSERT_TRUE(points.thinned());
    EXPECT_LE(points.points().size(), c.bound);
    EXPECT_LE(points.points().capacity(), c.bound) << "the storage stays within the bound too";
    EXPECT_EQ(points.points().back(), all.back());
    const Buckets whole = bucketsOf(all, points);
    const Buckets kept = bucketsOf(points.points(), points);
    ASSERT_EQ(kept.size(), whole.size()) << "every bucket keeps something";
    for (const auto& [bucket, every] : whole) {
      const std::vector<PlotPoint>& some = kept.at(bucket);
      ASSERT_LE(some.size(), ReplayPoints::kPerBucket);
      // In time order, each one of the bucket's own.
      auto from = every.begin();
      // The search resumes at the previous match, so a point kept out of time order is not found
      // and fails the test.
      for (const PlotPoint& p : some) {
        from = std::find(from, every.end(), p);
        ASSERT_NE(from, every.end()) << "bucket " << bucket;
      }
      // Extremes are compared by value, as several points of a bucket may share one.
      const auto byX = [](const PlotPoint& a, const PlotPoint& b) { return a.xCenti < b.xCenti; };
      const auto byY = [](const PlotPoint& a, const PlotPoint& b) { return a.yCenti < b.yCenti; };
      EXPECT_EQ(std::min_element(some.begin(), some.end(), byX)->xCenti,
                std::min_element(every.begin(), every.end(), byX)->xCenti);
      EXPECT_EQ(std::max_element(some.begin(), some.end(), byX)->xCenti,
                std::max_element(every.begin(), every.end(), byX)->xCenti);
      EXPECT_EQ(std::min_element(some.begin(), some.end(), byY)->yCenti,
                std::min_element(every.begin(), every.end(), byY)->yCenti);
      EXPECT_EQ(std::max_element(some.begin(), some.end(), byY)->yCenti,
                std::max_element(every.begin(), every.end(), byY)->yCenti);
      EXPECT_EQ(some.back(), every.back());
    }
  }
}

// The 3000 points fit the first bound; setBound itself must thin them and give up storage, with no
// further add.
TEST(ReplayPoints, ASmallerBoundThinsAtOnce) {
  ReplayPoints points(4096);
  for (qint64 i = 0; i < 3000; ++i) points.add(pointAt(i));
  ASSERT_FALSE(points.thinned());
  points.setBound(100);
  EXPECT_TRUE(points.thinned());
  EXPECT_LE(points.points().size(), 100u);
  EXPECT_LE(points.points().capacity(), 100u);
  EXPECT_EQ(points.points().back(), pointAt(2999));
}

TEST(ReplayPoints, TakingHandsOnTheKeptPointsAndFreesThem) {
  for (const qint64 count : {500, 5000}) {
    SCOPED_TRACE(count);
    ReplayPoints points(1000);
    for (qint64 i = 0; i < count; ++i) points.add(pointAt(i));
    const std::vector<PlotPoint> kept = points.points();
    const std::vector<PlotPoint> taken = points.take();
    EXPECT_EQ(taken, kept);
    // Thinned, they are copied to their size, so the storage they filled before is given back.
    if (points.thinned()) EXPECT_EQ(taken.capacity(), taken.size());
    EXPECT_TRUE(points.points().empty());
    EXPECT_EQ(points.points().capacity(), 0u);
  }
}

// Index 5 lies 100 ms before index 10. It is kept with its own angles but with the time of index
// 10, so times do not run backwards.
TEST(ReplayPoints, ATimeSteppedBackTakesTheLastTime) {
  ReplayPoints points(64);
  points.add(pointAt(10));
  points.add(pointAt(5));
  ASSERT_EQ(points.points().size(), 2u);
  EXPECT_EQ(points.points()[1].ms, pointAt(10).ms);
  EXPECT_EQ(points.points()[1].xCenti, pointAt(5).xCenti);
}

}  // namespace
}  // namespace varendal
