#include "utc_time.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <string>

namespace varendal {
namespace {

// The form as printf writes it from the same calendar fields: what the record held before
// the time was written by hand.
std::string printedForm(std::int64_t ms) {
  using namespace std::chrono;
  const sys_time<milliseconds> at{milliseconds(ms)};
  const sys_days day = floor<days>(at);
  const year_month_day date{day};
  const hh_mm_ss time{at - day};
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02d.%03dZ", int(date.year()),
                unsigned(date.month()), unsigned(date.day()), int(time.hours().count()),
                int(time.minutes().count()), int(time.seconds().count()),
                int(time.subseconds().count()));
  return text;
}

constexpr std::int64_t kDay = 86'400'000;

TEST(UtcTime, WritesWhatPrintfWrote) {
  const std::int64_t cases[] = {
      0,                           // the epoch
      999,                         // ms 999
      -1,                          // the last ms before the epoch
      951'782'400'000,             // 2000-02-29, a leap day of a century
      951'782'400'000 + kDay - 1,  // its last ms
      1'709'164'800'000,           // 2024-02-29
      1'798'761'599'999,           // 2026-12-31T23:59:59.999
      1'798'761'600'000,           // 2027-01-01T00:00:00.000
      1'798'761'600'020,
      253'402'300'799'999,     // 9999-12-31T23:59:59.999, the last the parser takes
      253'402'300'800'000,     // year 10000
      -62'135'596'800'000,     // 0001-01-01
      -62'167'219'200'000,     // 0000-01-01
      -62'167'219'200'001,     // year -1
      971'890'963'199'999,     // 32767-12-31, the calendar's last year
      -1'096'193'865'600'000,  // the calendar's first day (-32767-01-01)
  };
  for (const std::int64_t ms : cases) {
    EXPECT_EQ(formatUtcTime(ms), printedForm(ms)) << ms;
    std::string appended = "x";
    appendUtcTime(appended, ms);
    EXPECT_EQ(appended, "x" + printedForm(ms)) << ms;
  }
  EXPECT_EQ(formatUtcTime(951'782'400'000), "2000-02-29T00:00:00.000Z");
  EXPECT_EQ(formatUtcTime(-1), "1969-12-31T23:59:59.999Z");
}

// Past the calendar's ends the day's arithmetic would overflow: such a time is written as
// the end it is beyond.
TEST(UtcTime, TimesBeyondTheCalendarAreItsEnds) {
  EXPECT_EQ(formatUtcTime(std::numeric_limits<std::int64_t>::max()), "32767-12-31T23:59:59.999Z");
  EXPECT_EQ(formatUtcTime(971'890'963'200'000), "32767-12-31T23:59:59.999Z");
  EXPECT_EQ(formatUtcTime(std::numeric_limits<std::int64_t>::min()),
            formatUtcTime(-1'096'193'865'600'000));
}

// Every ms of a day's turn and a spread over many years, each against printf.
TEST(UtcTime, WritesWhatPrintfWroteOverARange) {
  for (std::int64_t ms = 1'798'761'598'000; ms < 1'798'761'602'000; ++ms) {
    ASSERT_EQ(formatUtcTime(ms), printedForm(ms)) << ms;
  }
  for (std::int64_t ms = -70'000 * kDay; ms < 3'000'000 * kDay; ms += 7 * kDay + 3'601'001) {
    ASSERT_EQ(formatUtcTime(ms), printedForm(ms)) << ms;
  }
}

}  // namespace
}  // namespace varendal
