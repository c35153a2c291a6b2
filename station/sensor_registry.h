#pragma once

#include <QString>
#include <cstdint>
#include <deque>
#include <map>
#include <vector>

namespace varendal {

// One sensor of a station: a line and an address on it, and the name it goes by in topics.
struct StationSensor {
  int index = 0;  // 0, 1, … in the order the sensors became known
  int line = 0;
  QString lineName;
  std::uint8_t address = 0;
  QString name;
};

// How a line's sensors are named: a configured name, else prefix + address ("2" on a station
// of one line, "east-2" on a station of several), so two sensors never share a name.
struct LineNaming {
  QString line;
  QString prefix;
  std::map<std::uint8_t, QString> names;
};

// The sensors a station knows, each made once, on its first frame or when declared.
class SensorRegistry {
 public:
  int addLine(LineNaming naming);
  // The sensor at this address of the line, made when it is new; isNew tells which.
  const StationSensor& find(int line, std::uint8_t address, bool* isNew = nullptr);
  const StationSensor& at(int index) const { return m_sensors[std::size_t(index)]; }
  int count() const { return int(m_sensors.size()); }
  int lineCount() const { return int(m_lines.size()); }
  const LineNaming& line(int index) const { return m_lines[std::size_t(index)]; }

 private:
  std::vector<LineNaming> m_lines;
  std::deque<StationSensor> m_sensors;  // references stay valid as sensors are added
  std::map<std::pair<int, std::uint8_t>, int> m_index;
};

}  // namespace varendal
