#pragma once

#include <cstdint>
#include <string_view>

namespace varendal {

enum class AlarmKind { X, Y, Tilt, Stale };
enum class AlarmState { Raised, Cleared };

// One change of an alarm: the value that caused it (degrees for x, y and tilt, seconds without
// a frame for stale), in hundredths.
struct AlarmEvent {
  std::uint8_t address = 0;
  AlarmKind kind = AlarmKind::X;
  AlarmState state = AlarmState::Raised;
  std::int32_t valueCenti = 0;
  std::int64_t ms = 0;  // UTC milliseconds

  friend bool operator==(const AlarmEvent&, const AlarmEvent&) = default;
};

// "x", "y", "tilt", "stale"; "raised", "cleared".
std::string_view alarmKindWord(AlarmKind kind);
std::string_view alarmStateWord(AlarmState state);

}  // namespace varendal
