#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "alarm_event.h"
#include "alarm_thresholds.h"
#include "measurement_frame.h"

namespace varendal {

// Watches the frames of each address against the limits and tells when an alarm is raised or
// cleared. Pure: the caller hands in the time with every call.
//
// An axis alarm is raised by the first frame whose |value| passes its limit and cleared only
// by a frame whose |value| is below limit − hysteresis. Frames that fail their check carry no
// trusted angles: they keep data flowing (stale) but are not held against the limits. The
// stale alarm is raised when output is asked and no frame came for staleMs; the next frame
// clears it, and so does the end of asking for output (the silence is then expected).
class AlarmMonitor {
 public:
  explicit AlarmMonitor(const AlarmThresholds& thresholds) : m_thresholds(thresholds) {}

  std::vector<AlarmEvent> onFrame(const Measurement& m, std::int64_t ms);
  // Output asked (continuous or single) from the device at this address, or no longer.
  std::vector<AlarmEvent> setOutputAsked(std::uint8_t address, bool asked, std::int64_t ms);
  // Looks for silent addresses; called from a timer.
  std::vector<AlarmEvent> onTime(std::int64_t ms);

  const AlarmThresholds& thresholds() const { return m_thresholds; }

 private:
  struct AddressState {
    bool outputAsked = false;
    std::int64_t lastFrameMs = 0;  // or when output was asked, if no frame since
    bool x = false, y = false, tilt = false, stale = false;
  };

  void checkAxis(AlarmKind kind, bool& raised, std::int32_t valueCenti, std::uint8_t address,
                 std::int64_t ms, std::vector<AlarmEvent>& events) const;
  void checkTilt(AddressState& state, const Measurement& m, std::int64_t ms,
                 std::vector<AlarmEvent>& events) const;

  AlarmThresholds m_thresholds;
  std::map<std::uint8_t, AddressState> m_addresses;
};

}  // namespace varendal
