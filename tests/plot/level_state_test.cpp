/*
 * Checks how a bubble position and a spread turn into a verdict, and where the bubble is placed on
 * the round view. Each table row sets the ring, the threshold, the bubble and the steadiness on a
 * fresh LevelState and then reads back the answers. The verdict needs a bubble first, then a place
 * inside the ring, then a spread below the threshold.
 */
#include "level_state.h"

#include <gtest/gtest.h>

#include <optional>

namespace varendal {
namespace {

struct LevelCase {
  const char* name;
  double x, y;
  std::optional<double> steadiness;
  double tolerance, threshold;
  bool inTolerance, green;
  LevelVerdict verdict;
};

constexpr double kTol = LevelState::kDefaultTolerance;
constexpr double kThr = LevelState::kDefaultSteadyThreshold;

// The two limits differ at equality. The point 0.06, -0.08 lies 0.10 from the centre, on the ring,
// and counts as inside, while a spread equal to the threshold is not steady. Distance is measured
// across both axes: 0.08, 0.07 is about 0.106 away and outside, though neither axis alone reaches
// 0.10.
const LevelCase kLevels[] = {
    {"level and steady", 0.0, 0.0, 0.005, kTol, kThr, true, true, LevelVerdict::Steady},
    {"level but moving", 0.0, 0.0, 0.03, kTol, kThr, true, false, LevelVerdict::Unsteady},
    {"spread exactly at the threshold is not steady", 0.02, -0.03, 0.02, kTol, kThr, true, false,
     LevelVerdict::Unsteady},
    {"no spread known yet", 0.01, 0.01, std::nullopt, kTol, kThr, true, false,
     LevelVerdict::Unsteady},
    {"on the ring counts as inside", 0.06, -0.08, 0.0, kTol, kThr, true, true,
     LevelVerdict::Steady},
    {"just outside the ring", 0.08, 0.07, 0.0, kTol, kThr, false, false, LevelVerdict::Outside},
    {"outside on one axis", -0.11, 0.0, 0.0, kTol, kThr, false, false, LevelVerdict::Outside},
    {"wider ring and looser threshold", 0.3, 0.3, 0.04, 0.5, 0.05, true, true,
     LevelVerdict::Steady},
};

TEST(LevelState, GreenOnlyInsideTheRingAndSteady) {
  for (const auto& c : kLevels) {
    SCOPED_TRACE(c.name);
    LevelState level;
    level.setToleranceRadius(c.tolerance);
    level.setSteadinessThreshold(c.threshold);
    level.setBubble(c.x, c.y);
    level.setSteadiness(c.steadiness);
    EXPECT_EQ(level.inTolerance(), c.inTolerance);
    EXPECT_EQ(level.isGreen(), c.green);
    EXPECT_EQ(level.verdict(), c.verdict);
  }
}

TEST(LevelState, NoBubbleBeforeTheFirstReading) {
  LevelState level;
  // A perfect spread must not give a verdict while there is no bubble.
  level.setSteadiness(0.0);
  EXPECT_FALSE(level.inTolerance());
  EXPECT_FALSE(level.isGreen());
  EXPECT_EQ(level.verdict(), LevelVerdict::NoData);
  level.setBubble(0, 0);
  level.clearBubble();
  EXPECT_EQ(level.verdict(), LevelVerdict::NoData);
}

TEST(LevelState, SettingsBelowZeroAreIgnored) {
  LevelState level;
  // Zero is refused for the radius too, so the earlier value stays in force.
  level.setToleranceRadius(0.0);
  level.setSteadinessThreshold(-1.0);
  EXPECT_EQ(level.toleranceRadius(), kTol);
  EXPECT_EQ(level.steadinessThreshold(), kThr);
}

// The expected fractions are of the view's radius. A bubble past the rim keeps its direction: -3,
// -4 is 5 long and is scaled to length one, -0.6, -0.8.
struct PlaceCase {
  double x, y;
  double fx, fy;
};
// The rim lies at three ring radii, 0.30° with the default ring.
const PlaceCase kPlaces[] = {{0.15, 0.0, 0.5, 0.0},
                             {-0.03, 0.06, -0.1, 0.2},
                             {10.0, 0.0, 1.0, 0.0},
                             {-3.0, -4.0, -0.6, -0.8}};

TEST(LevelState, BubbleIsPlacedOnTheViewAndHeldOnTheRim) {
  LevelState level;
  EXPECT_DOUBLE_EQ(level.ringFraction(), 1.0 / 3.0);
  for (const auto& c : kPlaces) {
    SCOPED_TRACE(testing::Message() << c.x << ", " << c.y);
    level.setBubble(c.x, c.y);
    EXPECT_NEAR(level.bubbleFraction().x(), c.fx, 1e-9);
    EXPECT_NEAR(level.bubbleFraction().y(), c.fy, 1e-9);
  }
}

}  // namespace
}  // namespace varendal
