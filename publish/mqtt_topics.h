#pragma once

#include <QString>
#include <cstdint>
#include <string>

namespace varendal {

// The topics one station publishes under: "varendal/<station>/…". The station is taken as
// stationName gives it, so it never holds a topic's level separator or wildcards.
class MqttTopics {
 public:
  explicit MqttTopics(const QString& station);

  const std::string& station() const { return m_station; }
  // Retained "online" / "offline", and the last will.
  const std::string& status() const { return m_status; }
  std::string measurement(std::uint8_t address) const;
  std::string health(std::uint8_t address) const;
  std::string alarm(std::uint8_t address) const;

 private:
  std::string perAddress(std::uint8_t address, const char* leaf) const;

  std::string m_station;
  std::string m_status;
};

}  // namespace varendal
