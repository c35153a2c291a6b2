#include "record_csv.h"

#include <chrono>
#include <cstdio>

namespace varendal {

namespace {

// Digits at text[at..at+count) as a number; nullopt when any is not a digit.
std::optional<int> digitsAt(std::string_view text, std::size_t at, std::size_t count) {
  int value = 0;
  for (std::size_t i = at; i < at + count; ++i) {
    const char c = text[i];
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return value;
}

}  // namespace

std::string_view eventWord(RecordEvent kind) {
  switch (kind) {
    case RecordEvent::Start:
      return "start";
    case RecordEvent::End:
      return "end";
    case RecordEvent::Opened:
      return "opened";
    case RecordEvent::Closed:
      return "closed";
    case RecordEvent::Lost:
      return "lost";
    case RecordEvent::Reconnected:
      return "reconnected";
    case RecordEvent::Command:
      return "command";
    case RecordEvent::LogFailed:
      return "log_failed";
    case RecordEvent::RecordFailed:
      return "record_failed";
    case RecordEvent::RowsLost:
      return "rows_lost";
    case RecordEvent::Alarm:
      return "alarm";
    case RecordEvent::Reference:
      return "reference";
  }
  return "unknown";
}

std::string formatUtcTime(std::int64_t ms) {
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

std::optional<std::int64_t> parseUtcTime(std::string_view text) {
  using namespace std::chrono;
  if (text.size() != 24 || text[4] != '-' || text[7] != '-' || text[10] != 'T' || text[13] != ':' ||
      text[16] != ':' || text[19] != '.' || text[23] != 'Z') {
    return std::nullopt;
  }
  const auto y = digitsAt(text, 0, 4), mo = digitsAt(text, 5, 2), d = digitsAt(text, 8, 2);
  const auto h = digitsAt(text, 11, 2), mi = digitsAt(text, 14, 2), s = digitsAt(text, 17, 2);
  const auto frac = digitsAt(text, 20, 3);
  if (!y || !mo || !d || !h || !mi || !s || !frac) return std::nullopt;
  const year_month_day date{year(*y), month(unsigned(*mo)), day(unsigned(*d))};
  if (!date.ok() || *h > 23 || *mi > 59 || *s > 59) return std::nullopt;
  const auto at = sys_days(date) + hours(*h) + minutes(*mi) + seconds(*s) + milliseconds(*frac);
  return duration_cast<milliseconds>(at.time_since_epoch()).count();
}

std::string csvField(std::string_view text) {
  if (text.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(text);
  std::string quoted = "\"";
  for (const char c : text) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  quoted += '"';
  return quoted;
}

std::string formatRecordRow(std::int64_t ms, std::string_view port, const Measurement& m,
                            std::uint64_t n) {
  std::string row = formatUtcTime(ms);
  row.reserve(row.size() + port.size() + 48);
  row += ',';
  row += csvField(port);
  row += ',';
  row += std::to_string(m.address);
  row += ',';
  row += formatAngle(m.xCenti, ".");
  row += ',';
  row += formatAngle(m.yCenti, ".");
  row += ',';
  row += std::to_string(m.xRaw);
  row += ',';
  row += std::to_string(m.yRaw);
  row += m.checkOk ? ",ok," : ",bad,";
  row += std::to_string(n);
  row += '\n';
  return row;
}

std::string formatEventRow(std::int64_t ms, RecordEvent kind, std::string_view detail) {
  std::string row = formatUtcTime(ms);
  row += ',';
  row += eventWord(kind);
  row += ',';
  row += csvField(detail);
  row += '\n';
  return row;
}

std::string commandDetail(std::uint8_t code) {
  char text[3];
  std::snprintf(text, sizeof text, "%02X", unsigned(code));
  return text;
}

}  // namespace varendal
