/*
 * Checks the figures SpanStatistics draws from a buffer of timed points: count, mean, spread,
 * extremes and frame rate over a span, and the steadiness of the last second. Samples go in as
 * hundredths of a degree and figures come out in degrees, or in the unit of a ShownScale when one
 * is passed. The small tables go through bufferOf(); longer runs fill their own buffer.
 */
#include "span_statistics.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <vector>

namespace varendal {
namespace {

struct Sample {
  qint64 ms;
  qint32 x, y;
};

PointBuffer bufferOf(const std::vector<Sample>& samples) {
  PointBuffer buffer(64);
  for (const auto& s : samples) buffer.push({s.ms, s.x, s.y, 0, 0, 2, true});
  return buffer;
}

// AxisFigures are written as mean, standard deviation, minimum, maximum. An empty fps means that
// no rate can be given.
struct StatisticsCase {
  const char* name;
  std::vector<Sample> samples;
  qint64 spanMs;
  std::size_t count;
  AxisFigures x, y;
  std::optional<double> fps;
};

// The deviation divides by n, not n - 1: 10, 20, 30, 40 lie 15, 5, 5, 15 from their mean, so the
// variance is 500 / 4 = 125 and the deviation 11.18 hundredths. The rate counts intervals: four
// points over 3 s give 3 / 3 = 1.0. The start of the span is excluded: with the newest point at
// 15,000 ms, the one at exactly 5000 is left out.
const StatisticsCase kStatistics[] = {
    {"all points in the span",
     {{1000, 10, -5}, {2000, 20, -5}, {3000, 30, -5}, {4000, 40, -5}},
     10'000,
     4,
     {0.25, 0.1118034, 0.10, 0.40},
     {-0.05, 0.0, -0.05, -0.05},
     1.0},
    {"the span ends at the newest point and leaves older ones out",
     {{0, 1000, 7}, {5000, 0, 7}, {10'000, 2, 1}, {15'000, 4, 3}},
     10'000,
     2,
     {0.03, 0.01, 0.02, 0.04},
     {0.02, 0.01, 0.01, 0.03},
     0.2},
    {"negative angles",
     {{0, -32768, 32767}, {500, -32766, 32765}},
     10'000,
     2,
     {-327.67, 0.01, -327.68, -327.66},
     {327.66, 0.01, 327.65, 327.67},
     2.0},
    {"one point has no rate",
     {{100, 50, 60}},
     10'000,
     1,
     {0.5, 0, 0.5, 0.5},
     {0.6, 0, 0.6, 0.6},
     std::nullopt},
    {"points at one instant have no rate",
     {{100, 0, 0}, {100, 2, 0}},
     10'000,
     2,
     {0.01, 0.01, 0.0, 0.02},
     {0, 0, 0, 0},
     std::nullopt},
};

// Mean and deviation get the wider tolerance because a table value such as 0.1118034 is itself
// rounded.
void expectAxis(const AxisFigures& actual, const AxisFigures& expected) {
  EXPECT_NEAR(actual.mean, expected.mean, 1e-6);
  EXPECT_NEAR(actual.stdDev, expected.stdDev, 1e-6);
  EXPECT_NEAR(actual.min, expected.min, 1e-9);
  EXPECT_NEAR(actual.max, expected.max, 1e-9);
}

TEST(SpanStatistics, FiguresOfKnownData) {
  for (const auto& c : kStatistics) {
    SCOPED_TRACE(c.name);
    const SpanStatistics s = SpanStatistics::of(bufferOf(c.samples), c.spanMs);
    EXPECT_EQ(s.count, c.count);
    expectAxis(s.x, c.x);
    expectAxis(s.y, c.y);
    // Must be an ASSERT: the loop body reads *s.framesPerSecond next, which needs a value.
    ASSERT_EQ(s.framesPerSecond.has_value(), c.fps.has_value());
    if (c.fps) {
      EXPECT_NEAR(*s.framesPerSecond, *c.fps, 1e-9);
    }
  }
}

TEST(SpanStatistics, EmptyBufferHasNoFigures) {
  const SpanStatistics s = SpanStatistics::of(PointBuffer(4), 10'000);
  EXPECT_EQ(s.count, 0u);
  EXPECT_FALSE(s.framesPerSecond);
  EXPECT_FALSE(SpanStatistics::steadiness(PointBuffer(4)));
}

// Pins both the edge of the span and the rate. The newest point is at 19,980 ms, so the span
// starts after 9980 and holds 10,000 to 19,980: 500 points, where an included edge would give 501.
// The rate is 499 intervals / 9.98 s = 50.
TEST(SpanStatistics, FiftyFramesPerSecondOverTenSeconds) {
  PointBuffer buffer(2000);
  for (qint64 i = 0; i < 1000; ++i) buffer.push({i * 20, 0, 0, 0, 0, 2, true});
  const SpanStatistics s = SpanStatistics::of(buffer, 10'000);
  EXPECT_EQ(s.count, 500u);
  EXPECT_NEAR(*s.framesPerSecond, 50.0, 1e-9);
}

struct SteadyCase {
  const char* name;
  std::vector<Sample> samples;
  std::optional<double> steadiness;
};

// Steadiness is the root of the two variances added: x values 0 and 6 deviate by 3, y values 0 and
// 8 by 4, which gives 5 hundredths, or 0.05°. In the swings row the last second begins at 1100 ms,
// so only 0, 2, 0, 2 count. When that second holds a single point, the one before it is taken in
// as well.
const SteadyCase kSteady[] = {
    {"still reading", {{0, 5, 5}, {500, 5, 5}, {1000, 5, 5}}, 0.0},
    {"older swings are outside the last second",
     {{0, 900, -900}, {100, 0, 0}, {1200, 0, 0}, {1600, 2, 0}, {2000, 0, 0}, {2100, 2, 0}},
     0.01},
    {"both axes add up as a spread", {{5000, 0, 0}, {5100, 6, 8}}, 0.05},
    {"at slow speeds the last two points count", {{0, 0, 0}, {1500, 4, 0}}, 0.02},
    {"one point is not enough", {{0, 0, 0}}, std::nullopt},
};

TEST(SpanStatistics, SteadinessIsTheSpreadOfTheLastSecond) {
  for (const auto& c : kSteady) {
    SCOPED_TRACE(c.name);
    const std::optional<double> s = SpanStatistics::steadiness(bufferOf(c.samples));
    ASSERT_EQ(s.has_value(), c.steadiness.has_value());
    if (c.steadiness) {
      EXPECT_NEAR(*s, *c.steadiness, 1e-9);
    }
  }
}

TEST(SpanStatistics, FiguresOfTheShownValues) {
  // 1° and 3° against a zero of 1°: 0 and tan 2°, each point converted before the figures.
  const PointBuffer buffer = bufferOf({{0, 100, -100}, {1000, 300, 100}});
  // The order matters because the tangent is not linear: converting the mean difference of 1°
  // would give 17.455, while the mean of 0 and 34.921 is 17.460, far outside the tolerance.
  const ShownScale scale(AngleUnit::MillimetrePerMetre, AxisPair{1.0, -1.0});
  const SpanStatistics s = SpanStatistics::of(buffer, 10'000, scale);
  constexpr double kTan2 = 34.9207694917477305;
  expectAxis(s.x, {kTan2 / 2, kTan2 / 2, 0.0, kTan2});
  expectAxis(s.y, {kTan2 / 2, kTan2 / 2, 0.0, kTan2});
  EXPECT_NEAR(*SpanStatistics::steadiness(buffer, scale), std::hypot(kTan2, kTan2) / 2, 1e-9);
  // Arc seconds scale every figure by 3600.
  const SpanStatistics seconds =
      SpanStatistics::of(buffer, 10'000, ShownScale(AngleUnit::ArcSecond, std::nullopt));
  // Without a reference 1° and 3° are 3600 and 10,800 arc seconds, so their mean is 7200 and the
  // deviation 3600.
  expectAxis(seconds.x, {7200.0, 3600.0, 3600.0, 10800.0});
}

// Readings alternate between 320.00 and 320.01, so the variance is only 0.000025. Taken as the
// mean of squares minus the squared mean, it would be the difference of two numbers near 102,403,
// and rounding there could exceed the tolerance.
TEST(SpanStatistics, LargeOffsetsLoseNoDigits) {
  PointBuffer buffer(64);
  for (qint64 i = 0; i < 40; ++i)
    buffer.push({i, 32000 + static_cast<qint32>(i % 2), 0, 0, 0, 2, true});
  const SpanStatistics s = SpanStatistics::of(buffer, 10'000);
  EXPECT_NEAR(s.x.mean, 320.005, 1e-9);
  EXPECT_NEAR(s.x.stdDev, 0.005, 1e-9);
}

}  // namespace
}  // namespace varendal
