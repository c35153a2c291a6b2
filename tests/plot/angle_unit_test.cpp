/*
 * Checks the conversion of angles from degrees into five units and back, and the text that shows a
 * figure with its unit. One table of cases serves both directions: forward it compares with the
 * expected figure, backward it starts from that figure. The entries of the unit table are checked
 * apart, for their lookup and for their limits.
 */
#include "angle_unit.h"

#include <gtest/gtest.h>

#include <cmath>

namespace varendal {
namespace {

struct ConversionCase {
  double degrees;
  AngleUnit unit;
  double expected;  // worked out apart, to 20 digits
};

constexpr auto kDeg = AngleUnit::Degree;
constexpr auto kMrad = AngleUnit::Milliradian;
constexpr auto kMm = AngleUnit::MillimetrePerMetre;
constexpr auto kPct = AngleUnit::Percent;
constexpr auto kSec = AngleUnit::ArcSecond;

// Milliradians and arc seconds grow in step with the angle, while mm/m and percent follow its
// tangent. At 45° the tangent is 1, hence 1000 and 100, against 785.398 mrad.
const ConversionCase kConversions[] = {
    {0.0, kDeg, 0.0},
    {0.0, kMrad, 0.0},
    {0.0, kMm, 0.0},
    {0.0, kPct, 0.0},
    {0.0, kSec, 0.0},
    // The sensor's step.
    {0.01, kDeg, 0.01},
    {0.01, kMrad, 0.17453292519943295769},
    {0.01, kMm, 0.17453292697162529069},
    {0.01, kPct, 0.017453292697162529069},
    {0.01, kSec, 36.0},
    {-0.01, kMm, -0.17453292697162529069},
    {-0.01, kSec, -36.0},
    {1.0, kMrad, 17.453292519943295769},
    {1.0, kMm, 17.455064928217585765},
    {1.0, kPct, 1.7455064928217585765},
    {1.0, kSec, 3600.0},
    {45.0, kDeg, 45.0},
    {45.0, kMrad, 785.39816339744830962},
    {45.0, kMm, 1000.0},
    {45.0, kPct, 100.0},
    {45.0, kSec, 162000.0},
    {-45.0, kMrad, -785.39816339744830962},
    {-45.0, kMm, -1000.0},
    {-45.0, kPct, -100.0},
    {-45.0, kSec, -162000.0},
    // Near the vertical the slope grows without bound; a small-angle rule would give 1570.6.
    {89.99, kMrad, 1570.6217938696971863},
    {89.99, kMm, 5729577.8931305902364},
    {89.99, kPct, 572957.78931305902364},
    {89.99, kSec, 323964.0},
    {-89.99, kMrad, -1570.6217938696971863},
    {-89.99, kMm, -5729577.8931305902364},
    {-89.99, kPct, -572957.78931305902364},
    {-89.99, kSec, -323964.0},
};

constexpr double kRelative = 1e-9;

// The tolerance scales with the figure, as the cases run from 0.017 to 5.7 million: 1000 may be
// off by 0.000001. Zero would leave no tolerance and is compared exactly.
void expectClose(double actual, double expected) {
  if (expected == 0.0) {
    EXPECT_EQ(actual, 0.0);
  } else {
    EXPECT_NEAR(actual, expected, std::abs(expected) * kRelative);
    EXPECT_EQ(std::signbit(actual), std::signbit(expected));
  }
}

TEST(AngleUnit, ExactConversionsFromDegrees) {
  for (const auto& c : kConversions) {
    SCOPED_TRACE(testing::Message() << c.degrees << "° in " << angleUnitInfo(c.unit).name);
    expectClose(fromDegrees(c.degrees, c.unit), c.expected);
  }
}

TEST(AngleUnit, ConversionsGoBackToTheAngle) {
  for (const auto& c : kConversions) {
    SCOPED_TRACE(testing::Message() << c.degrees << "° in " << angleUnitInfo(c.unit).name);
    // Back in degrees the figures stay within 90, so one fixed tolerance does for all of them.
    EXPECT_NEAR(toDegrees(c.expected, c.unit), c.degrees, 1e-9);
  }
}

TEST(AngleUnit, EveryUnitHasItsOwnEntry) {
  // For the two slope units the angle is 89.99, because the tangent has no value at 90. The others
  // use 327.68, which makes 1179648 arc seconds the least limit allowed.
  for (const AngleUnitInfo& info : kAngleUnits) {
    EXPECT_EQ(angleUnitInfo(info.unit).unit, info.unit);
    // The setting boxes reach beyond the sensor's range, or near the vertical for slopes.
    EXPECT_GE(info.limit, std::abs(fromDegrees(
                              info.unit == kMm || info.unit == kPct ? 89.99 : 327.68, info.unit)));
  }
}

struct FormatCase {
  double value;
  AngleUnit unit;
  int decimals;
  const char* text;
};

// Some units bring a space before their sign and some do not, so the expected texts fix that as
// well as the rounding: 0.0456 at three decimals becomes 0.046%.
const FormatCase kFormats[] = {
    {0.1234, kDeg, 3, "0.123°"},
    {-1.5, kMm, 2, "-1.50 mm/m"},
    {2.0, kMrad, 1, "2.0 mrad"},
    {0.0456, kPct, 3, "0.046%"},
    {-36.4, kSec, 0, "-36″"},
    // A value that rounds to zero has no sign.
    {-0.0004, kDeg, 3, "0.000°"},
    {-0.4, kSec, 0, "0″"},
};

TEST(AngleUnit, FiguresCarryTheUnitsSuffix) {
  for (const auto& c : kFormats) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(formatInUnit(c.value, c.unit, c.decimals), QString::fromUtf8(c.text));
  }
}

}  // namespace
}  // namespace varendal
