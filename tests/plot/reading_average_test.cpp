/*
 * Checks the averaged reading against values worked out by hand, for no averaging, a moving window
 * and an exponential average. Each test fills a PointBuffer in time order and hands it to
 * ReadingAverage::of with one group of settings. Samples go in as hundredths of a degree and
 * results come out in degrees, so an expected 4.0 stems from a stored 400.
 */
#include "reading_average.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace varendal {
namespace {

struct Sample {
  qint64 ms;
  qint32 x, y;
};

PointBuffer bufferOf(const std::vector<Sample>& samples) {
  PointBuffer buffer(256);
  for (const auto& s : samples) buffer.push({s.ms, s.x, s.y, 0, 0, 2, true});
  return buffer;
}

// Each helper also has to fill the field that belongs to the other kind; the expected results do
// not depend on that filler.
AverageSettings moving(int frames) { return {AverageKind::Moving, frames, 1.0}; }
AverageSettings exponential(double seconds) { return {AverageKind::Exponential, 10, seconds}; }

const std::vector<Sample> kRamp = {
    {0, 0, 0}, {100, 100, -100}, {200, 200, -200}, {300, 300, -300}, {400, 400, -400}};

struct AverageCase {
  const char* name;
  std::vector<Sample> samples;
  AverageSettings settings;
  AxisPair expected;
};

// The moving average of three takes 200, 300 and 400, whose mean 300 reads 3.0. In the last case
// the cutoff lies ten seconds before the newest frame, so the 90° frame is left out entirely;
// blended in, it would still add about 1.8e-7, far above the 1e-12 tolerance.
const AverageCase kAverages[] = {
    {"none shows the newest frame", kRamp, {}, {4.0, -4.0}},
    {"moving average of the last three", kRamp, moving(3), {3.0, -3.0}},
    {"moving average of two", kRamp, moving(2), {3.5, -3.5}},
    {"a window wider than the kept frames takes them all", kRamp, moving(10), {2.0, -2.0}},
    {"a window of one is held at two", kRamp, moving(1), {3.5, -3.5}},
    {"one frame", {{0, 123, -5}}, moving(5), {1.23, -0.05}},
    // 1 - e^-1 of the way to the new value after one time constant.
    {"exponential after one time constant",
     {{0, 0, 0}, {1000, 100, -100}},
     exponential(1.0),
     {0.6321205588285576784, -0.6321205588285576784}},
    // Uneven times: 1 - e^-1 - ... = 1 - e^-1.5 after 1 s and 0.5 s more.
    {"exponential weighs by time, not by count",
     {{0, 0, 0}, {1000, 100, 100}, {1500, 100, 100}},
     exponential(1.0),
     {0.77686983985157017107, 0.77686983985157017107}},
    {"exponential with a time constant of two seconds",
     {{0, 0, 0}, {2000, 100, 0}},
     exponential(2.0),
     {0.6321205588285576784, 0.0}},
    {"exponential starts ten time constants back",
     {{0, 9000, 9000}, {20'000, 50, 0}},
     exponential(1.0),
     {0.5, 0.0}},
};

TEST(ReadingAverage, KnownSequences) {
  for (const auto& c : kAverages) {
    SCOPED_TRACE(c.name);
    const std::optional<AxisPair> a = ReadingAverage::of(bufferOf(c.samples), c.settings);
    // Must stop the test here, since the lines below dereference the optional.
    ASSERT_TRUE(a);
    EXPECT_NEAR(a->x, c.expected.x, 1e-12);
    EXPECT_NEAR(a->y, c.expected.y, 1e-12);
  }
}

TEST(ReadingAverage, MovingWindowSlidesWithEachFrame) {
  PointBuffer buffer(256);
  // 0, 0, 0 then a step to 3°: a window of three reaches it on the third frame after.
  const std::vector<double> expected = {1.0, 2.0, 3.0, 3.0, 3.0};
  for (qint64 i = 0; i < 3; ++i) buffer.push({i * 20, 0, 0, 0, 0, 2, true});
  for (std::size_t k = 0; k < expected.size(); ++k) {
    SCOPED_TRACE(k);
    // Times carry on from the three zeros at 0, 20 and 40 ms. The first step frame averages 0, 0
    // and 300, which gives 1.0.
    buffer.push({static_cast<qint64>(60 + k * 20), 300, 0, 0, 0, 2, true});
    EXPECT_NEAR(ReadingAverage::of(buffer, moving(3))->x, expected[k], 1e-12);
  }
}

TEST(ReadingAverage, NothingWithoutFrames) {
  // An empty buffer gives no value for any kind, so a missing reading cannot be mistaken for an
  // angle of zero.
  for (const AverageSettings& s : {AverageSettings{}, moving(5), exponential(1.0)}) {
    EXPECT_FALSE(ReadingAverage::of(PointBuffer(4), s));
  }
}

}  // namespace
}  // namespace varendal
