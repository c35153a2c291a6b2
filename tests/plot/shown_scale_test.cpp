/*
 * Holds ShownScale to worked values. A point's angles have the reference subtracted on each axis,
 * and the difference is converted to the unit by x() and y(). angle(), pairText() and text() are
 * tested apart because they leave the reference out.
 */
#include "shown_scale.h"

#include <gtest/gtest.h>

#include <cmath>

namespace varendal {
namespace {

struct RelativeCase {
  const char* name;
  AngleUnit unit;
  std::optional<AxisPair> reference;
  PlotPoint point;
  double x, y;  // worked out apart
};

// Angles are hundredths of a degree: at(123, -5) is 1.23° and -0.05°.
PlotPoint at(qint32 xCenti, qint32 yCenti) { return {0, xCenti, yCenti, 0, 0, 2, true}; }

const RelativeCase kRelative[] = {
    {"no reference shows the angle", AngleUnit::Degree, std::nullopt, at(123, -5), 1.23, -0.05},
    {"the reference is taken off each axis", AngleUnit::Degree, AxisPair{0.12, -0.05}, at(123, -5),
     1.11, 0.0},
    {"a reading below the reference is negative", AngleUnit::Degree, AxisPair{1.0, 1.0},
     at(-100, 50), -2.0, -0.5},
    // The difference is converted, not the two angles: tan(2°), not tan(3°) - tan(1°).
    {"slopes convert the difference", AngleUnit::MillimetrePerMetre, AxisPair{1.0, -1.0},
     at(300, -300), 34.9207694917477305, -34.9207694917477305},
    {"arc seconds of the difference", AngleUnit::ArcSecond, AxisPair{0.5, 0.0}, at(51, 0), 36.0,
     0.0},
    {"at the reference every unit shows zero", AngleUnit::Percent, AxisPair{-3.27, 2.5},
     at(-327, 250), 0.0, 0.0},
};

TEST(ShownScale, RelativeValuesInTheUnit) {
  for (const auto& c : kRelative) {
    SCOPED_TRACE(c.name);
    const ShownScale scale(c.unit, c.reference);
    // Relative tolerance for large values, with a floor of 1e-9 so that an expected 0.0 still
    // allows for rounding.
    EXPECT_NEAR(scale.x(c.point), c.x, std::max(std::abs(c.x), 1.0) * 1e-9);
    EXPECT_NEAR(scale.y(c.point), c.y, std::max(std::abs(c.y), 1.0) * 1e-9);
  }
}

// With a reference of 10°, 45° must still give 1000 mm/m. The texts take values already in the
// unit: three decimals in a pair, two alone, and -0.0004 rounds to 0.000 without a minus sign.
TEST(ShownScale, AnAngleOfItsOwnIsNotMadeRelative) {
  const ShownScale scale(AngleUnit::MillimetrePerMetre, AxisPair{10.0, 10.0});
  EXPECT_NEAR(scale.angle(45.0), 1000.0, 1e-9);
  EXPECT_EQ(scale.pairText({1.7455, -0.0004}), QStringLiteral("X 1.746 mm/m  Y 0.000 mm/m"));
  EXPECT_EQ(scale.text(1.7455), QStringLiteral("1.75 mm/m"));
}

}  // namespace
}  // namespace varendal
