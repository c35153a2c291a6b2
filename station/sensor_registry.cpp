/*
 * Keeps a station's sensors and names each one when it is first looked up. A sensor's index is its
 * position in m_sensors, and m_index maps line and address to it, so a repeated find() returns the
 * same object.
 */
#include "sensor_registry.h"

#include <utility>

namespace varendal {

int SensorRegistry::addLine(LineNaming naming) {
  m_lines.push_back(std::move(naming));
  return int(m_lines.size()) - 1;
}

const StationSensor& SensorRegistry::find(int line, std::uint8_t address, bool* isNew) {
  const auto key = std::make_pair(line, address);
  if (const auto found = m_index.find(key); found != m_index.end()) {
    if (isNew) *isNew = false;
    return m_sensors[std::size_t(found->second)];
  }
  // at() throws for a line that addLine() never returned, before anything is stored.
  const LineNaming& naming = m_lines.at(std::size_t(line));
  StationSensor sensor;
  sensor.index = int(m_sensors.size());
  sensor.line = line;
  sensor.lineName = naming.line;
  sensor.address = address;
  const auto named = naming.names.find(address);
  sensor.name =
      named != naming.names.end() ? named->second : naming.prefix + QString::number(address);
  m_index.emplace(key, sensor.index);
  m_sensors.push_back(std::move(sensor));
  if (isNew) *isNew = true;
  return m_sensors.back();
}

}  // namespace varendal
