#include "utc_time.h"

#include <algorithm>
#include <chrono>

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

// value as printf's "%0<width>d" writes it: the sign counts in the width, zeros after it.
char* putPadded(char* at, long long value, int width) {
  unsigned long long magnitude = value < 0 ? 0ull - static_cast<unsigned long long>(value)
                                           : static_cast<unsigned long long>(value);
  char digits[24];
  int count = 0;
  do {
    digits[count++] = char('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  if (value < 0) {
    *at++ = '-';
    --width;
  }
  for (int i = count; i < width; ++i) *at++ = '0';
  while (count > 0) *at++ = digits[--count];
  return at;
}

}  // namespace

void appendUtcTime(std::string& out, std::int64_t ms) {
  using namespace std::chrono;
  // The calendar's own years, -32767 to 32767: beyond them the day's arithmetic would
  // overflow, and no clock or record gives such a time.
  constexpr std::int64_t kFirstMs = -1'096'193'865'600'000;
  constexpr std::int64_t kLastMs = 971'890'963'199'999;
  const sys_time<milliseconds> at{milliseconds(std::clamp(ms, kFirstMs, kLastMs))};
  const sys_days day = floor<days>(at);
  const year_month_day date{day};
  const hh_mm_ss time{at - day};
  // Written by hand: a format parser per row was a large part of a row's cost.
  char text[48];
  char* end = putPadded(text, int(date.year()), 4);
  *end++ = '-';
  end = putPadded(end, unsigned(date.month()), 2);
  *end++ = '-';
  end = putPadded(end, unsigned(date.day()), 2);
  *end++ = 'T';
  end = putPadded(end, time.hours().count(), 2);
  *end++ = ':';
  end = putPadded(end, time.minutes().count(), 2);
  *end++ = ':';
  end = putPadded(end, time.seconds().count(), 2);
  *end++ = '.';
  end = putPadded(end, time.subseconds().count(), 3);
  *end++ = 'Z';
  out.append(text, end);
}

std::string formatUtcTime(std::int64_t ms) {
  std::string text;
  appendUtcTime(text, ms);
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
