/*
 * Turns the one-line text of alarm limits into hundredths of a degree, or into an error that names
 * the piece at fault. Items are taken from left to right and the first bad one ends the parse. The
 * hysteresis is compared with the limits only after the last item, because the keys may come in
 * any order. After an error the thresholds may be filled in part, so ok() has to be asked before
 * they are used.
 */
#include "alarm_thresholds.h"

#include <array>

namespace varendal {

namespace {

// Degrees as written ("0.5", "0.50", "12"), at most two decimals, no sign; in hundredths.
std::optional<std::int32_t> parseCenti(std::string_view text) {
  // Without a point this is npos, and substr then takes the whole text.
  const std::size_t point = text.find('.');
  const std::string_view whole = text.substr(0, point);
  const std::string_view fraction =
      point == std::string_view::npos ? std::string_view() : text.substr(point + 1);
  // Five whole digits and two decimals make at most 9999999, so the sums below cannot overflow 32
  // bits.
  if (whole.empty() || whole.size() > 5 || fraction.size() > 2) return std::nullopt;
  // A point must have digits after it: "5." is refused, while "5" is taken.
  if (point != std::string_view::npos && fraction.empty()) return std::nullopt;
  std::int32_t value = 0;
  for (const char c : whole) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  // Missing decimals count as zeros, so "0.5" grows from 0 to 5 to 50, and "12" becomes 1200.
  for (std::size_t i = 0; i < 2; ++i) {
    const char c = i < fraction.size() ? fraction[i] : '0';
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return value;
}

std::string quoted(std::string_view text) { return "\"" + std::string(text) + "\""; }

}  // namespace

AlarmThresholdsParse parseAlarmThresholds(std::string_view text) {
  AlarmThresholdsParse result;
  if (text.empty()) {
    result.error = "no alarm limits given (for example x=0.50,y=0.50,tilt=0.60,hyst=0.05)";
    return result;
  }
  // Kept as an optional, unlike the field it ends in, so that a second hyst is noticed even if the
  // first was 0.
  std::optional<std::int32_t> hysteresis;
  std::string_view rest = text;
  while (true) {
    const std::size_t comma = rest.find(',');
    const std::string_view item = rest.substr(0, comma);
    const std::size_t equals = item.find('=');
    // An empty item, such as the one after a trailing comma, is also refused here.
    if (equals == std::string_view::npos) {
      result.error = "alarm limit " + quoted(item) + " is not key=value (keys x, y, tilt, hyst)";
      return result;
    }
    const std::string_view key = item.substr(0, equals);
    const std::string_view valueText = item.substr(equals + 1);
    std::optional<std::int32_t>* slot = nullptr;
    if (key == "x") {
      slot = &result.thresholds.xCenti;
    } else if (key == "y") {
      slot = &result.thresholds.yCenti;
    } else if (key == "tilt") {
      slot = &result.thresholds.tiltCenti;
    } else if (key == "hyst") {
      slot = &hysteresis;
    } else {
      result.error = "unknown alarm key " + quoted(key) + " (use x, y, tilt, hyst)";
      return result;
    }
    if (slot->has_value()) {
      result.error = "alarm key " + quoted(key) + " is given twice";
      return result;
    }
    *slot = parseCenti(valueText);
    if (!slot->has_value()) {
      result.error = "alarm limit " + quoted(item) +
                     " is not a number of degrees like 0.50 (no sign, at most two decimals)";
      return result;
    }
    if (comma == std::string_view::npos) break;
    rest = rest.substr(comma + 1);
  }
  result.thresholds.hysteresisCenti = hysteresis.value_or(0);
  const std::array<std::pair<const char*, std::optional<std::int32_t>>, 3> limits = {
      {{"x", result.thresholds.xCenti},
       {"y", result.thresholds.yCenti},
       {"tilt", result.thresholds.tiltCenti}}};
  for (const auto& [name, limit] : limits) {
    // Keeps the clearing bound above zero, as no magnitude could fall below a bound of 0. A limit
    // of 0 is refused too, even without hyst, because 0 >= 0.
    if (limit && result.thresholds.hysteresisCenti >= *limit) {
      result.error = std::string("the hysteresis must be below the ") + name + " limit";
      return result;
    }
  }
  return result;
}

}  // namespace varendal
