#pragma once

#include <QString>
#include <cstdint>
#include <string>
#include <string_view>

#include "alarm_event.h"

namespace varendal {

// The topics one station publishes under: "varendal/<station>/…", per sensor
// "varendal/<station>/<sensor>/measurement", "…/health" and "…/alarm/<kind>". The station and
// the sensor names are taken as given: keeping them to isValidStationName (station_name.h) is
// the caller's part, so that neither adds a topic level nor a wildcard.
class MqttTopics {
 public:
  explicit MqttTopics(const QString& station);

  const std::string& station() const { return m_station; }
  // Retained "online" / "offline", and the last will.
  const std::string& status() const { return m_status; }
  std::string measurement(std::string_view sensor) const;
  std::string health(std::string_view sensor) const;
  // Retained, one per kind: "…/alarm/x", "…/alarm/y", "…/alarm/tilt", "…/alarm/stale".
  std::string alarm(std::string_view sensor, AlarmKind kind) const;

 private:
  std::string perSensor(std::string_view sensor, std::string_view leaf) const;

  std::string m_station;
  std::string m_status;
};

}  // namespace varendal
