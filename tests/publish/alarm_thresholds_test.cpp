/*
 * Checks how a limits text such as x=0.50,hyst=0.05 becomes AlarmThresholds, and the exact message
 * for each kind of bad text. Degrees are turned into whole hundredths, a limit not named stays
 * empty, and the hysteresis is 0 unless given. The messages are compared word for word, so
 * rewording one means changing its row here.
 */
#include "alarm_thresholds.h"

#include <gtest/gtest.h>

namespace varendal {
namespace {

struct GoodCase {
  const char* text;
  std::optional<std::int32_t> x, y, tilt;
  std::int32_t hyst;
};

// One decimal counts as tenths: 0.5 is 50 hundredths, not 5. A whole number works as well, so
// tilt=2 is 200.
const GoodCase kGood[] = {
    {"x=0.50,y=0.50,tilt=0.60,hyst=0.05", 50, 50, 60, 5},
    {"x=0.5", 50, std::nullopt, std::nullopt, 0},
    {"tilt=2,hyst=0.1", std::nullopt, std::nullopt, 200, 10},
    {"hyst=0.05,y=12.34", std::nullopt, 1234, std::nullopt, 5},
    {"x=0.01", 1, std::nullopt, std::nullopt, 0},
};

TEST(AlarmThresholds, AnySubsetInAnyOrder) {
  for (const auto& c : kGood) {
    SCOPED_TRACE(c.text);
    const auto parsed = parseAlarmThresholds(c.text);
    ASSERT_TRUE(parsed.ok()) << parsed.error;
    EXPECT_EQ(parsed.thresholds.xCenti, c.x);
    EXPECT_EQ(parsed.thresholds.yCenti, c.y);
    EXPECT_EQ(parsed.thresholds.tiltCenti, c.tilt);
    EXPECT_EQ(parsed.thresholds.hysteresisCenti, c.hyst);
    // No key of the text sets the stale time, so the default of 5 s has to come through parsing
    // unchanged.
    EXPECT_EQ(parsed.thresholds.staleMs, 5000);
  }
}

struct BadCase {
  const char* text;
  const char* error;
};

// The text is split at commas first, so a decimal comma in "x=0,50" leaves "50" as a piece of its
// own, and a trailing comma leaves an empty piece. A third decimal is refused, not rounded.
// Hysteresis equal to a limit is refused too: the alarm clears only below limit minus hysteresis,
// here 0, and no magnitude is below 0.
const BadCase kBad[] = {
    {"", "no alarm limits given (for example x=0.50,y=0.50,tilt=0.60,hyst=0.05)"},
    {"z=0.50", "unknown alarm key \"z\" (use x, y, tilt, hyst)"},
    {"x", "alarm limit \"x\" is not key=value (keys x, y, tilt, hyst)"},
    {"x=0.50,", "alarm limit \"\" is not key=value (keys x, y, tilt, hyst)"},
    {"x=abc",
     "alarm limit \"x=abc\" is not a number of degrees like 0.50 (no sign, at most two "
     "decimals)"},
    {"x=-0.50",
     "alarm limit \"x=-0.50\" is not a number of degrees like 0.50 (no sign, at most "
     "two decimals)"},
    {"x=0,50", "alarm limit \"50\" is not key=value (keys x, y, tilt, hyst)"},
    {"x=0.505",
     "alarm limit \"x=0.505\" is not a number of degrees like 0.50 (no sign, at most "
     "two decimals)"},
    {"x=.5",
     "alarm limit \"x=.5\" is not a number of degrees like 0.50 (no sign, at most two "
     "decimals)"},
    {"x=1.",
     "alarm limit \"x=1.\" is not a number of degrees like 0.50 (no sign, at most two "
     "decimals)"},
    {"x=",
     "alarm limit \"x=\" is not a number of degrees like 0.50 (no sign, at most two "
     "decimals)"},
    {"x=0.50,x=0.60", "alarm key \"x\" is given twice"},
    {"x=0.50,hyst=0.50", "the hysteresis must be below the x limit"},
    {"x=0.50,tilt=0.05,hyst=0.05", "the hysteresis must be below the tilt limit"},
};

TEST(AlarmThresholds, BadTextIsToldClearly) {
  for (const auto& c : kBad) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parseAlarmThresholds(c.text).error, c.error);
  }
}

}  // namespace
}  // namespace varendal
