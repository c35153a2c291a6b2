/*
 * Turns measurement frames, requests for output and timer calls into raised and cleared alarm
 * events, with one set of flags kept per address. A frame first ends a silence and is then held
 * against the limits. A request for output starts or ends the watch for silence, and the timer
 * call finds addresses that have gone quiet. Each call returns only the changes it caused, so an
 * event not taken from the result is not told again. Times are subtracted from one another, so
 * every call must use the same clock.
 */
#include "alarm_monitor.h"

#include <cmath>
#include <cstdlib>

namespace varendal {

namespace {

// A silence is told in hundredths of a second, to match the hundredths used for angles: 5000 ms
// becomes 500.
std::int32_t staleCenti(std::int64_t silentMs) { return std::int32_t(silentMs / 10); }

}  // namespace

std::vector<AlarmEvent> AlarmMonitor::onFrame(const Measurement& m, std::int64_t ms) {
  std::vector<AlarmEvent> events;
  AddressState& state = m_addresses[m.address];
  // This comes before the checkOk test because a damaged frame still shows that the device is
  // sending.
  if (state.stale) {
    state.stale = false;
    events.push_back(
        {m.address, AlarmKind::Stale, AlarmState::Cleared, staleCenti(ms - state.lastFrameMs), ms});
  }
  // Set only after the event above, which needs the old time to tell how long the silence lasted.
  state.lastFrameMs = ms;
  if (!m.checkOk) return events;
  if (m_thresholds.xCenti) {
    checkAxis(AlarmKind::X, state.x, m.xCenti, m.address, ms, events);
  }
  if (m_thresholds.yCenti) {
    checkAxis(AlarmKind::Y, state.y, m.yCenti, m.address, ms, events);
  }
  if (m_thresholds.tiltCenti) checkTilt(state, m, ms, events);
  return events;
}

void AlarmMonitor::checkAxis(AlarmKind kind, bool& raised, std::int32_t valueCenti,
                             std::uint8_t address, std::int64_t ms,
                             std::vector<AlarmEvent>& events) const {
  // The limit is read without a test, so a caller must first make sure that the axis has one, as
  // onFrame does.
  const std::int32_t limit = kind == AlarmKind::X ? *m_thresholds.xCenti : *m_thresholds.yCenti;
  const std::int32_t magnitude = std::abs(valueCenti);
  // Between the two bounds nothing changes, so a value near the limit does not flicker. With limit
  // 50 and hysteresis 5, 51 raises, 50 down to 45 keeps the alarm, and 44 clears it.
  if (!raised && magnitude > limit) {
    raised = true;
    events.push_back({address, kind, AlarmState::Raised, valueCenti, ms});
  } else if (raised && magnitude < limit - m_thresholds.hysteresisCenti) {
    raised = false;
    events.push_back({address, kind, AlarmState::Cleared, valueCenti, ms});
  }
}

void AlarmMonitor::checkTilt(AddressState& state, const Measurement& m, std::int64_t ms,
                             std::vector<AlarmEvent>& events) const {
  // Squares in whole hundredths compare exactly; the root is only for the value told.
  const std::int64_t x = m.xCenti, y = m.yCenti;
  const std::int64_t squared = x * x + y * y;
  const std::int64_t limit = *m_thresholds.tiltCenti;
  // Must not be negative, since squaring would hide the sign. Limits from parseAlarmThresholds
  // keep it at 1 or more.
  const std::int64_t clearBelow = limit - m_thresholds.hysteresisCenti;
  const auto value = std::int32_t(std::lround(std::sqrt(double(squared))));
  // With x 30 and y 40 the sum is 2500, so a limit of 50 is met but not passed and nothing is
  // raised.
  if (!state.tilt && squared > limit * limit) {
    state.tilt = true;
    events.push_back({m.address, AlarmKind::Tilt, AlarmState::Raised, value, ms});
  } else if (state.tilt && squared < clearBelow * clearBelow) {
    state.tilt = false;
    events.push_back({m.address, AlarmKind::Tilt, AlarmState::Cleared, value, ms});
  }
}

std::vector<AlarmEvent> AlarmMonitor::setOutputAsked(std::uint8_t address, bool asked,
                                                     std::int64_t ms) {
  std::vector<AlarmEvent> events;
  AddressState& state = m_addresses[address];
  // Asking again while output is already asked does not restart the count.
  if (asked && !state.outputAsked) {
    // Silence is counted from the asking, not from a frame long ago.
    state.lastFrameMs = ms;
  } else if (!asked && state.stale) {
    state.stale = false;
    events.push_back(
        {address, AlarmKind::Stale, AlarmState::Cleared, staleCenti(ms - state.lastFrameMs), ms});
  }
  state.outputAsked = asked;
  return events;
}

std::vector<AlarmEvent> AlarmMonitor::onTime(std::int64_t ms) {
  std::vector<AlarmEvent> events;
  for (auto& [address, state] : m_addresses) {
    // The stale flag keeps later timer calls from raising the same silence again.
    if (state.outputAsked && !state.stale && ms - state.lastFrameMs >= m_thresholds.staleMs) {
      state.stale = true;
      events.push_back(
          {address, AlarmKind::Stale, AlarmState::Raised, staleCenti(ms - state.lastFrameMs), ms});
    }
  }
  return events;
}

}  // namespace varendal
