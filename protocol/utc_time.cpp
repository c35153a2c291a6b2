/*
 * Converts between milliseconds since 1970 and a fixed 24-character UTC text, without using the
 * locale or the local time zone. Parsing goes from layout to digits to calendar and clock ranges,
 * and each stage relies on the one before.
 */
#include "utc_time.h"

#include <chrono>
#include <cstdio>

namespace varendal {

namespace {

// Digits at text[at..at+count) as a number; nullopt when any is not a digit.
std::optional<int> digitsAt(std::string_view text, std::size_t at, std::size_t count) {
  // Does no bounds check of its own; the length test in parseUtcTime covers the positions asked
  // for.
  int value = 0;
  for (std::size_t i = at; i < at + count; ++i) {
    const char c = text[i];
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return value;
}

}  // namespace

std::string formatUtcTime(std::int64_t ms) {
  using namespace std::chrono;
  const sys_time<milliseconds> at{milliseconds(ms)};
  // floor goes to the earlier day, so times before 1970 keep a non-negative time of day: -1 gives
  // 1969-12-31T23:59:59.999Z.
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

std::optional<std::int64_t> parseUtcTime(std::string_view text) {
  using namespace std::chrono;
  // The length is tested first, so the indexing after it stays inside the text.
  if (text.size() != 24 || text[4] != '-' || text[7] != '-' || text[10] != 'T' || text[13] != ':' ||
      text[16] != ':' || text[19] != '.' || text[23] != 'Z') {
    return std::nullopt;
  }
  const auto y = digitsAt(text, 0, 4), mo = digitsAt(text, 5, 2), d = digitsAt(text, 8, 2);
  const auto h = digitsAt(text, 11, 2), mi = digitsAt(text, 14, 2), s = digitsAt(text, 17, 2);
  const auto frac = digitsAt(text, 20, 3);
  if (!y || !mo || !d || !h || !mi || !s || !frac) return std::nullopt;
  const year_month_day date{year(*y), month(unsigned(*mo)), day(unsigned(*d))};
  // ok() knows month lengths and leap years, so 2026-02-30 stops here and does not become a day in
  // March. A seconds value of 60 is refused too.
  if (!date.ok() || *h > 23 || *mi > 59 || *s > 59) return std::nullopt;
  const auto at = sys_days(date) + hours(*h) + minutes(*mi) + seconds(*s) + milliseconds(*frac);
  return duration_cast<milliseconds>(at.time_since_epoch()).count();
}

}  // namespace varendal
