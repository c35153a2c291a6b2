#pragma once

#include <cstddef>
#include <string_view>

namespace varendal {

// What a station's name may be: it stands in file names and as one level of a topic, so
// nothing that would add a level, a wildcard or a character a file system or a broker treats
// apart. Sensor names follow the same rule.
inline constexpr int kStationNameMaxChars = 64;
inline constexpr std::string_view kStationNameRule =
    "1 to 64 characters, each an ASCII letter, a digit, \"-\" or \"_\"";

// True when name (UTF-8) keeps kStationNameRule.
constexpr bool isValidStationName(std::string_view name) {
  if (name.empty() || name.size() > std::size_t(kStationNameMaxChars)) return false;
  for (const char c : name) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '-' || c == '_';
    if (!ok) return false;
  }
  return true;
}

}  // namespace varendal
