/*
 * Tests a two-position measurement that separates the true tilt from the sensor's own offset. The
 * arithmetic is checked alone first, then the step sequence: start, record position A, record
 * position B, done. The text lines are compared at each stage because they tell the operator what
 * to do next. Readings are in degrees, and the scale passed to lines decides the unit shown.
 */
#include "reversal_measurement.h"

#include <gtest/gtest.h>

namespace varendal {
namespace {

struct ReversalCase {
  AxisPair a, b, tilt, offset;
};

// A = tilt + offset, B = -tilt + offset.
const ReversalCase kReversals[] = {
    {{1.30, -0.20}, {0.70, 0.40}, {0.30, -0.30}, {1.00, 0.10}},
    {{-0.05, 2.00}, {0.15, 1.00}, {-0.10, 0.50}, {0.05, 1.50}},
    {{0.25, 0.25}, {0.25, 0.25}, {0.0, 0.0}, {0.25, 0.25}},
    {{-12.5, 3.0}, {12.5, -3.0}, {-12.5, 3.0}, {0.0, 0.0}},
};

TEST(ReversalMeasurement, TiltAndOffsetFromTheTwoPositions) {
  for (const auto& c : kReversals) {
    SCOPED_TRACE(testing::Message() << c.a.x << ", " << c.a.y << " / " << c.b.x << ", " << c.b.y);
    // Half the difference is the tilt and half the sum is the offset: 1.30 and 0.70 give 0.30 and
    // 1.00.
    const ReversalResult r = ReversalResult::of(c.a, c.b);
    EXPECT_NEAR(r.tilt.x, c.tilt.x, 1e-12);
    EXPECT_NEAR(r.tilt.y, c.tilt.y, 1e-12);
    EXPECT_NEAR(r.offset.x, c.offset.x, 1e-12);
    EXPECT_NEAR(r.offset.y, c.offset.y, 1e-12);
  }
}

using Step = ReversalMeasurement::Step;

TEST(ReversalMeasurement, StepsSayWhatToDoNext) {
  ReversalMeasurement m;
  const ShownScale degrees;
  EXPECT_EQ(m.step(), Step::Off);
  EXPECT_FALSE(m.record(AxisPair{1.0, 1.0})) << "nothing waits for a reading";
  EXPECT_EQ(m.lines(degrees), QStringList{QStringLiteral("按“180°测量”开始")});

  m.start();
  EXPECT_EQ(m.lines(degrees), QStringList{QStringLiteral("第一步：记录位置A")});
  // A missing reading is refused and leaves the step where it is, so the operator can simply try
  // again.
  EXPECT_FALSE(m.record(std::nullopt)) << "no frames in the last second";
  EXPECT_EQ(m.step(), Step::PositionA);

  EXPECT_TRUE(m.record(AxisPair{1.30, -0.20}));
  EXPECT_EQ(m.step(), Step::PositionB);
  EXPECT_EQ(m.lines(degrees), (QStringList{QStringLiteral("位置A X 1.300°  Y -0.200°"),
                                           QStringLiteral("请将传感器旋转180°后记录位置B")}));
  // One position alone cannot tell tilt from offset, so there is no result until B is in.
  EXPECT_FALSE(m.result());

  EXPECT_TRUE(m.record(AxisPair{0.70, 0.40}));
  EXPECT_EQ(m.step(), Step::Done);
  ASSERT_TRUE(m.result());
  EXPECT_NEAR(m.result()->offset.x, 1.00, 1e-12);
  EXPECT_EQ(m.lines(degrees), (QStringList{QStringLiteral("真实倾斜 X 0.300°  Y -0.300°"),
                                           QStringLiteral("传感器零偏 X 1.000°  Y 0.100°")}));
  EXPECT_FALSE(m.record(AxisPair{5.0, 5.0})) << "done until started again";

  m.start();
  EXPECT_EQ(m.step(), Step::PositionA);
  // Starting again discards the earlier reading of A, so a new run cannot mix old and new
  // positions.
  EXPECT_FALSE(m.a());
  m.cancel();
  EXPECT_EQ(m.step(), Step::Off);
}

TEST(ReversalMeasurement, ResultsAreAnglesInTheUnitWithoutTheRelativeZero) {
  ReversalMeasurement m;
  m.start();
  ASSERT_TRUE(m.record(AxisPair{2.0, 0.0}));
  ASSERT_TRUE(m.record(AxisPair{0.0, 0.0}));
  // Tilt 1° = 17.455 mm/m, offset 1° too; the zero in use plays no part.
  const ShownScale mm(AngleUnit::MillimetrePerMetre, AxisPair{5.0, 5.0});
  // The slope is 1000 times the tangent of 1°, or 17.455; scaling the angle in radians would give
  // 17.453, so the last digit tells the two apart.
  EXPECT_EQ(m.lines(mm), (QStringList{QStringLiteral("真实倾斜 X 17.455 mm/m  Y 0.000 mm/m"),
                                      QStringLiteral("传感器零偏 X 17.455 mm/m  Y 0.000 mm/m")}));
}

struct SteadyCase {
  std::optional<double> steadiness;
  const char* line;
};

// A value of 0.02 already counts as not steady, while a missing value shows a dash and no verdict
// at all.
const SteadyCase kSteady[] = {
    {0.004, "稳定度 0.004°（稳定）"},
    {0.02, "稳定度 0.020°（未稳定，请稍候）"},
    {1.5, "稳定度 1.500°（未稳定，请稍候）"},
    {std::nullopt, "稳定度 —"},
};

TEST(ReversalMeasurement, SteadinessAsTheLevelJudgesIt) {
  for (const auto& c : kSteady) {
    SCOPED_TRACE(c.line);
    // Only the steadiness is set, so the verdict rests on the threshold a new LevelState starts
    // with.
    LevelState level;
    level.setSteadiness(c.steadiness);
    EXPECT_EQ(ReversalMeasurement::steadinessLine(level, ShownScale()), QString::fromUtf8(c.line));
  }
}

}  // namespace
}  // namespace varendal
