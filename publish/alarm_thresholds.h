#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace varendal {

// Limits the alarms watch, in hundredths of a degree; an axis without a limit raises nothing.
struct AlarmThresholds {
  std::optional<std::int32_t> xCenti;
  std::optional<std::int32_t> yCenti;
  std::optional<std::int32_t> tiltCenti;  // on sqrt(x² + y²)
  std::int32_t hysteresisCenti = 0;       // a raised alarm clears below limit − hysteresis
  std::int64_t staleMs = 5000;            // no frame for this long while output is asked

  friend bool operator==(const AlarmThresholds&, const AlarmThresholds&) = default;
};

struct AlarmThresholdsParse {
  AlarmThresholds thresholds;
  std::string error;  // empty when the text was taken
  bool ok() const { return error.empty(); }
};

// "x=0.50,y=0.50,tilt=0.60,hyst=0.05", any subset in any order; degrees with at most two
// decimals. The hysteresis must stay below every limit given.
AlarmThresholdsParse parseAlarmThresholds(std::string_view text);

}  // namespace varendal
