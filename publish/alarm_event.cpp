/*
 * Maps alarm kinds and states to fixed lower-case words. The returned views point at string
 * literals, so they stay valid for the whole run.
 */
#include "alarm_event.h"

namespace varendal {

std::string_view alarmKindWord(AlarmKind kind) {
  switch (kind) {
    case AlarmKind::X:
      return "x";
    case AlarmKind::Y:
      return "y";
    case AlarmKind::Tilt:
      return "tilt";
    case AlarmKind::Stale:
      return "stale";
  }
  return "unknown";
}

std::string_view alarmStateWord(AlarmState state) {
  return state == AlarmState::Raised ? "raised" : "cleared";
}

}  // namespace varendal
