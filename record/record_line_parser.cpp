#include "record_line_parser.h"

#include <charconv>
#include <cstdint>

#include "record_csv.h"

namespace varendal {

namespace {

template <typename T>
std::optional<T> wholeNumber(std::string_view text, T low, T high) {
  T value{};
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || value < low || value > high) {
    return std::nullopt;
  }
  return value;
}

// Digits only, within high; by hand, as these are most of a row's numbers.
std::optional<std::int32_t> countOf(std::string_view text, std::int32_t high) {
  if (text.empty()) return std::nullopt;
  std::int32_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
    if (value > high) return std::nullopt;
  }
  return value;
}

// "-327.68" -> -32768: the form formatAngle gives, with "." as mark.
std::optional<std::int32_t> centiOf(std::string_view text) {
  const bool negative = !text.empty() && text[0] == '-';
  if (negative) text.remove_prefix(1);
  const std::size_t dot = text.find('.');
  if (dot == 0 || dot == std::string_view::npos || text.size() - dot != 3) return std::nullopt;
  const auto whole = countOf(text.substr(0, dot), 327);
  const auto fraction = countOf(text.substr(dot + 1), 99);
  if (!whole || !fraction) return std::nullopt;
  const std::int32_t centi = (*whole * 100 + *fraction) * (negative ? -1 : 1);
  if (centi < -32768 || centi > 32767) return std::nullopt;
  return centi;
}

}  // namespace

std::optional<RecordRow> RecordLineParser::parse(std::string_view line) {
  if (line.ends_with('\r')) line.remove_suffix(1);
  if (!split(line)) return std::nullopt;
  const auto& f = m_fields;
  const auto ms = timeOf(f[0]);
  const auto address = countOf(f[2], 255);
  const auto x = centiOf(f[3]);
  const auto y = centiOf(f[4]);
  const auto xRaw = countOf(f[5], 65535);
  const auto yRaw = countOf(f[6], 65535);
  const auto n = wholeNumber<std::uint64_t>(f[8], 1, UINT64_MAX);
  const bool ok = f[7] == "ok";
  if (!ms || !address || !x || !y || !xRaw || !yRaw || !n || (!ok && f[7] != "bad")) {
    return std::nullopt;
  }
  RecordRow row;
  row.ms = *ms;
  row.port = portText(f[1]);
  row.measurement = {static_cast<std::uint8_t>(*address), *xRaw, *yRaw, *x, *y, ok};
  row.n = *n;
  return row;
}

// Rows come many to a minute: the minute of the last time is kept, and a time in it needs only
// its seconds read.
std::optional<qint64> RecordLineParser::timeOf(std::string_view text) {
  constexpr std::size_t kMinute = 17;  // "2026-12-24T10:00:"
  const auto rest = [&]() -> std::optional<qint64> {
    if (text.size() != 24 || text[19] != '.' || text[23] != 'Z') return std::nullopt;
    const auto seconds = countOf(text.substr(17, 2), 59);
    const auto ms = countOf(text.substr(20, 3), 999);
    if (!seconds || !ms) return std::nullopt;
    return qint64(*seconds) * 1000 + *ms;
  };
  if (!m_minute.empty() && text.substr(0, kMinute) == m_minute) {
    const auto within = rest();
    return within ? std::optional<qint64>(m_minuteMs + *within) : std::nullopt;
  }
  const auto ms = parseUtcTime(text);
  if (ms) {
    m_minute.assign(text.substr(0, kMinute));
    m_minuteMs = *ms - *rest();
  }
  return ms;
}

// Exactly kColumns fields, each within kMaxFieldBytes; a quoted one closes before its comma.
bool RecordLineParser::split(std::string_view line) {
  std::size_t column = 0;
  std::size_t at = 0;
  while (true) {
    if (column == kColumns) return false;
    std::size_t end;
    if (at < line.size() && line[at] == '"') {
      // The closing quote is one not doubled; what follows it must end the field.
      end = at + 1;
      while (true) {
        end = line.find('"', end);
        if (end == std::string_view::npos) return false;
        if (end + 1 < line.size() && line[end + 1] == '"') {
          end += 2;
          continue;
        }
        ++end;
        break;
      }
      if (end < line.size() && line[end] != ',') return false;
      if (end - at > kMaxFieldBytes) return false;
      unquote(line.substr(at, end - at), column);
    } else {
      // By hand: the fields are a few bytes each, shorter than a call to memchr pays for.
      end = at;
      while (end < line.size() && line[end] != ',') ++end;
      if (end - at > kMaxFieldBytes) return false;
      m_fields[column] = line.substr(at, end - at);
    }
    ++column;
    if (end >= line.size()) return column == kColumns;
    at = end + 1;
  }
}

void RecordLineParser::unquote(std::string_view raw, std::size_t column) {
  std::string& text = m_unquoted[column];
  text.clear();
  for (std::size_t i = 1; i + 1 < raw.size(); ++i) {
    text += raw[i];
    if (raw[i] == '"') ++i;  // the second of a doubled quote
  }
  m_fields[column] = text;
}

const QString& RecordLineParser::portText(std::string_view bytes) {
  if (bytes != m_portBytes) {
    m_portBytes.assign(bytes);
    m_portText = QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
  }
  return m_portText;
}

}  // namespace varendal
