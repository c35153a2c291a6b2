#include "plot_thinning.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace varendal {
namespace {

constexpr qint64 kPoints = 10'000;
constexpr qint64 kSpikeAt = 4321;
constexpr qint64 kDipAt = 7777;

// One point a millisecond: a slow wave on X, its mirror on Y, one spike and one dip.
PointBuffer wavyBuffer() {
  PointBuffer buffer(kPoints);
  for (qint64 ms = 0; ms < kPoints; ++ms) {
    qint32 x = static_cast<qint32>(std::lround(100 * std::sin(ms / 500.0)));
    // Both outliers are one point wide and 50 times the wave's height, so thinning by taking every
    // nth point would most likely miss them.
    if (ms == kSpikeAt) x = 5000;
    if (ms == kDipAt) x = -5000;
    buffer.push({ms, x, -x, 0, 0, 2, true});
  }
  return buffer;
}

bool contains(const std::vector<ThinPoint>& points, ThinPoint wanted) {
  return std::find(points.begin(), points.end(), wanted) != points.end();
}

// Every pixel column's lowest and highest value must be among the kept points. Column s holds
// the times t with t * slices / kPoints == s.
void expectEverySliceExtreme(const PointBuffer& buffer, const std::vector<ThinPoint>& kept,
                             qint16 PlotPoint::*field, int slices) {
  const auto sliceOf = [&](qint64 ms) { return ms * slices / kPoints; };
  std::vector<qint32> low(slices, INT32_MAX), high(slices, INT32_MIN);
  for (qint64 ms = 0; ms < kPoints; ++ms) {
    const qint32 v = buffer.at(ms).*field;
    low[sliceOf(ms)] = std::min(low[sliceOf(ms)], v);
    high[sliceOf(ms)] = std::max(high[sliceOf(ms)], v);
  }
  std::vector<qint32> keptLow(slices, INT32_MAX), keptHigh(slices, INT32_MIN);
  for (const ThinPoint& p : kept) {
    keptLow[sliceOf(p.ms)] = std::min(keptLow[sliceOf(p.ms)], p.centi);
    keptHigh[sliceOf(p.ms)] = std::max(keptHigh[sliceOf(p.ms)], p.centi);
  }
  EXPECT_EQ(keptLow, low);
  EXPECT_EQ(keptHigh, high);
}

TEST(PlotThinning, KeepsEveryPointWhenTheyFit) {
  PointBuffer buffer(16);
  for (qint64 ms = 0; ms < 10; ++ms) buffer.push({ms, qint32(ms), qint32(-ms), 0, 0, 2, true});
  const ThinSeries series = PlotThinning::thin(buffer, 0, 9, 5);
  ASSERT_EQ(series.x.size(), 10u);
  for (std::size_t i = 0; i < 10; ++i) {
    EXPECT_EQ(series.x[i], (ThinPoint{qint64(i), qint32(i)}));
    EXPECT_EQ(series.y[i], (ThinPoint{qint64(i), -qint32(i)}));
  }
}

// From one slice for everything to about two points a slice; 7, 640 and 4999 don't divide 10,000
// evenly, so slices differ in size and rounding at their borders is tested.
const int kSlices[] = {1, 7, 100, 640, 4999};

TEST(PlotThinning, BoundsTheCountAndKeepsEachSlicesExtremesInOrder) {
  const PointBuffer buffer = wavyBuffer();
  for (const int slices : kSlices) {
    SCOPED_TRACE(slices);
    const ThinSeries series = PlotThinning::thin(buffer, 0, kPoints - 1, slices);
    for (const auto* kept : {&series.x, &series.y}) {
      EXPECT_LE(kept->size(), PlotThinning::bound(slices));
      EXPECT_TRUE(
          std::is_sorted(kept->begin(), kept->end(),
                         [](const ThinPoint& a, const ThinPoint& b) { return a.ms < b.ms; }));
    }
    EXPECT_TRUE(contains(series.x, {kSpikeAt, 5000}));
    EXPECT_TRUE(contains(series.x, {kDipAt, -5000}));
    // Y mirrors X, so the spike is a lowest value here, and each series has to be thinned by its
    // own extremes.
    EXPECT_TRUE(contains(series.y, {kSpikeAt, -5000}));
    expectEverySliceExtreme(buffer, series.x, &PlotPoint::xCenti, slices);
    expectEverySliceExtreme(buffer, series.y, &PlotPoint::yCenti, slices);
  }
}

TEST(PlotThinning, TakesOnlyThePointsOfTheRange) {
  const PointBuffer buffer = wavyBuffer();
  const ThinSeries series = PlotThinning::thin(buffer, 2000, 2999, 50);
  ASSERT_FALSE(series.x.empty());
  for (const ThinPoint& p : series.x) {
    EXPECT_GE(p.ms, 2000);
    EXPECT_LE(p.ms, 2999);
  }
  EXPECT_LE(series.x.size(), PlotThinning::bound(50));
  // A range past the last point and a buffer without points both give empty series.
  EXPECT_TRUE(PlotThinning::thin(buffer, 20'000, 30'000, 50).x.empty());
  EXPECT_TRUE(PlotThinning::thin(PointBuffer(4), 0, 100, 50).y.empty());
}

}  // namespace
}  // namespace varendal
